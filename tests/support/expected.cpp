/*
 * Holds the exact texts the tests expect the program to print and write: the banner, the usage
 * lines, the built-in map header and the no-dictionary notice. progress() and convertedRun() build
 * larger expected outputs from these pieces. convertedRun() puts them in the order of a successful
 * run, and its final running-time line reads "<T>", the form maskRunningTime() gives to real
 * output. kDefaultHeader uses "\n" line ends; tests pass it through crlf() before comparing it
 * with file bytes.
 */
#include "expected.h"

namespace testsupport {

// Printed first on every run the tests show, refused runs included.
const char* const kBanner =
    "----------------------------------------------------------------------\n"
    "| Welcome to Orlavane tessel                                         |\n"
    "| This was modified from Dremmick's tessel                           |\n"
    "| Version: 0.9.8  (20160229)                                         |\n"
    "| Licenses: GPLv3, LGPLv2                                            |\n"
    "| Updates/info: https://example.org/orvtessel                        |\n"
    "|                                                                    |\n"
    "|                          ---USAGE---                               |\n"
    "|                                                                    |\n"
    "| Inputs: shapefile.shp type label (include all y/n) (dictionary.mp) |\n"
    "| (MapID) (MapName)                                                  |\n"
    "| Type must be the column with type information and label the column |\n"
    "| with name information. Include all should be n for only output the |\n"
    "| geographic data, name, and type code. Map ID & name can only be    |\n"
    "| used with a custom dictionary.                                     |\n"
    "----------------------------------------------------------------------\n"
    "\n";

const char* const kUsageLine =
    "[INF] Usage: Orvtessel <selected shape layer> <type column> <label column> "
    "(<include all columns (default yes)>) (<dictionary file>) (<mapid>) (<MapName>)\n"
    "[INF] All options: orvtessel --help\n";

// The same two usage lines as kUsageLine, preceded by the generic parameter error.
const char* const kUsageError =
    "[ERR] Incorrect parameter! Exiting...\n"
    "[INF] Usage: Orvtessel <selected shape layer> <type column> <label column> "
    "(<include all columns (default yes)>) (<dictionary file>) (<mapid>) (<MapName>)\n"
    "[INF] All options: orvtessel --help\n";

// Levels=4 with Level0 to Level3 is what the end-level tests rely on when they call 3 the widest
// level.
const char* const kDefaultHeader =
    ";#################\n"
    ";Created by Orlavane tessel\n"
    ";#################\n"
    ";\n"
    "[IMG ID]\n"
    "ID=99999999\n"
    "Name=test_map\n"
    "Elevation=M\n"
    "LBLcoding=9\n"
    "Codepage=1250\n"
    "Marine=N\n"
    "Copyright=Check the Copyright details for the source file!\n"
    "Preprocess=F\n"
    ";TreSize=3000\n"
    "POIIndex=N\n"
    "Transparent=Y\n"
    "Levels=4\n"
    "Level0=24\n"
    "Level1=22\n"
    "Level2=20\n"
    "Level3=18\n"
    "Zoom0=1\n"
    "Zoom1=2\n"
    "Zoom2=3\n"
    "Zoom3=4\n"
    "[END-IMG ID]\n"
    "\n";

const char* const kNoDictionary = "[INF] No dictionary file provided, using default\n";

// Each step starts with "\r" so a console overwrites the previous one. For example, {0, 50} gives
// "\r[INF] Processing: 0%\r[INF] Processing: 50%".
std::string progress(const std::vector<int>& percents) {
    std::string text;
    for (int p : percents) text += "\r[INF] Processing: " + std::to_string(p) + "%";
    return text;
}

std::string convertedRun(const std::string& layer, const std::string& kind,
                         const std::string& progressText, const std::string& afterLoop,
                         const std::string& headerMessages) {
    // A newline always follows afterLoop, so text in afterLoop that should stand on its own line
    // must itself start with "\n", as the tests' warnings do.
    return std::string(kBanner) + headerMessages + "[INF] The " + layer + " file contains " +
           kind + " elements.\n" + progressText + afterLoop + "\n[INF] " + layer +
           ".mp file has been written out.\n[INF] Running time was: <T>\n";
}

}  // namespace testsupport
