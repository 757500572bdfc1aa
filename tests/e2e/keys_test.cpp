// Columns written under keys of the user's choice (--key COLUMN=KEY) and
// the list of columns written (--columns A,B,...): the lines and their
// order, the warnings about missing columns, and the command-line errors.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected.h"
#include "layer_writer.h"
#include "program_run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// An OpenStreetMap-style point layer in UTF-8 (declared by its .cpg): the
// label column before the type column, then address columns.
const std::vector<Field> kPoiFields = {
    {"osm_id", FTString, 10, 0}, {"name", FTString, 30, 0},     {"fclass", FTString, 8, 0},
    {"city", FTString, 20, 0},   {"street", FTString, 30, 0},   {"housenr", FTString, 6, 0},
    {"postcode", FTString, 6, 0}, {"phone", FTString, 20, 0},   {"name_en", FTString, 30, 0}};

const std::vector<std::vector<std::string>> kPoiRecords = {
    {"101", "Kavárna Slavia", "0x2a0e", "Brno", "Solniční", "15", "60200", "+420 542 211 232",
     "Cafe Slavia\r\nBrno"},
    {"102", "Lékárna", "0x2e05", "", "", "", "", "", ""}};

fs::path poiLayer(const std::string& name) {
    const fs::path dir = scratchFolder("Keys." + name);
    Layer layer;
    layer.shapes = {point(16.6081, 49.1951), point(16.6, 49.2)};
    layer.fields = kPoiFields;
    layer.records = kPoiRecords;
    writeLayer(dir / "pois", layer);
    writeFile(dir / "pois.cpg", "UTF-8\n");
    return dir;
}

// The two sections of poiLayer with their attribute lines.
std::string poiMap(const std::string& first, const std::string& second) {
    return crlf(std::string(kDefaultHeader) + "[POI]\nData0=(49.195100,16.608100)\n" + first + "[END]\n\n" +
                "[POI]\nData0=(49.200000,16.600000)\n" + second + "[END]\n\n");
}

std::string poiRun(const std::string& warnings = "") {
    return convertedRun("pois.shp", "Point", progress({0, 50}), "",
                        std::string(kNoDictionary) + "[INF] Text is converted from UTF-8 to code page 1250.\n" +
                            warnings);
}

std::vector<std::string> withLayer(std::vector<std::string> options, const std::vector<std::string>& arguments) {
    options.push_back("pois.shp");
    options.insert(options.end(), arguments.begin(), arguments.end());
    return options;
}

const std::vector<std::string> kAddressKeys = {"--key", "city=CityName", "--key", "housenr=HouseNumber",
                                               "--key=phone=Phone", "--key", "name_en=Label2"};

TEST(Keys, AddressesOfAPointLayer) {
    // Keyed columns in their column places, converted to code page 1250 and
    // cleaned of line breaks like every value; an empty value keeps its key.
    const fs::path dir = poiLayer("Addresses");
    const RunResult run = runProgram(dir, withLayer(kAddressKeys, {"fclass", "name"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(maskRunningTime(run.out), poiRun());
    EXPECT_EQ(readFile(dir / "pois.shp.mp"),
              poiMap("osm_id=101\nLabel=Kav\xE1rna Slavia\nType=0x2a0e\nCityName=Brno\nstreet=Solni\xE8n\xED\n"
                     "HouseNumber=15\npostcode=60200\nPhone=+420 542 211 232\nLabel2=Cafe Slavia  Brno\n",
                     "osm_id=102\nLabel=L\xE9k\xE1rna\nType=0x2e05\nCityName=\nstreet=\nHouseNumber=\n"
                     "postcode=\nPhone=\nLabel2=\n"));

    // With include all off, the keyed columns still; the others not.
    const RunResult off = runProgram(dir, withLayer(kAddressKeys, {"fclass", "name", "n"}));
    EXPECT_EQ(maskRunningTime(off.out), poiRun());
    EXPECT_EQ(readFile(dir / "pois.shp.mp"),
              poiMap("Label=Kav\xE1rna Slavia\nType=0x2a0e\nCityName=Brno\nHouseNumber=15\n"
                     "Phone=+420 542 211 232\nLabel2=Cafe Slavia  Brno\n",
                     "Label=L\xE9k\xE1rna\nType=0x2e05\nCityName=\nHouseNumber=\nPhone=\nLabel2=\n"));
}

TEST(Keys, ColumnListsAndTheirOrder) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> arguments;
        std::string first;  // the attribute lines of the first section
        std::string messages = "";  // after the header's
    } cases[] = {
        // Exactly the listed columns, in the list's order, after the Label
        // and Type lines (in their column order), whatever include all says.
        {"ListOrder", {"--columns", "postcode,street,osm_id"}, {"fclass", "name"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\npostcode=60200\nstreet=Solni\xE8n\xED\nosm_id=101\n"},
        {"ListWithIncludeAllOff", {"--columns=postcode,street,osm_id"}, {"fclass", "name", "n"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\npostcode=60200\nstreet=Solni\xE8n\xED\nosm_id=101\n"},
        // Listed keyed columns under their keys, in the list; keyed ones not
        // listed after the list, in column order.
        {"ListAndKeys",
         {"--key", "name_en=Label2", "--columns", "phone,street", "--key", "housenr=HouseNumber", "--key",
          "city=CityName"},
         {"fclass", "name"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\nphone=+420 542 211 232\nstreet=Solni\xE8n\xED\n"
         "CityName=Brno\nHouseNumber=15\nLabel2=Cafe Slavia  Brno\n"},
        {"ListedKey", {"--columns", "housenr,street", "--key", "housenr=HouseNumber"}, {"fclass", "name", "n"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\nHouseNumber=15\nstreet=Solni\xE8n\xED\n"},
        // The type and label columns are not written again when listed.
        {"TypeAndLabelListed", {"--columns", "name,street,fclass"}, {"fclass", "name"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\nstreet=Solni\xE8n\xED\n"},
        // The last --columns counts.
        {"LastListCounts", {"--columns", "phone", "--columns", "city"}, {"fclass", "name"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\ncity=Brno\n"},
        // The label column under a key too: its Label line stays, and the
        // key's line is written in the key's place.
        {"LabelColumnKeyed", {"--key", "name=CityName"}, {"fclass", "name", "n"},
         "Label=Kav\xE1rna Slavia\nCityName=Kav\xE1rna Slavia\nType=0x2a0e\n"},
        {"LabelColumnKeyedAndListed", {"--columns", "street,name", "--key", "name=Label3"}, {"fclass", "name"},
         "Label=Kav\xE1rna Slavia\nType=0x2a0e\nstreet=Solni\xE8n\xED\nLabel3=Kav\xE1rna Slavia\n"},
        // A one-class layer whose type map reads no column: the type column
        // under a key is still read, as stored.
        {"TypeColumnKeyedWithTypeMap", {"--type-map", "fixed.types", "--key", "fclass=SubClass"},
         {"fclass", "name", "n"}, "Label=Kav\xE1rna Slavia\nType=0x2f06\nSubClass=0x2a0e\n",
         "[INF] Types are taken from the type map fixed.types (1 rules).\n"},
        // Nothing listed exists: only the Type and Label lines.
        {"OnlyTypeAndLabel", {"--columns", "name"}, {"fclass", "name"}, "Label=Kav\xE1rna Slavia\nType=0x2a0e\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = poiLayer(std::string("Lists.") + c.name);
        writeFile(dir / "fixed.types", "* = 0x2f06\n");
        const RunResult run = runProgram(dir, withLayer(c.options, c.arguments));
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(maskRunningTime(run.out), poiRun(c.messages)) << c.name;
        const std::string file = readFile(dir / "pois.shp.mp");
        const std::string head =
            crlf(std::string(kDefaultHeader) + "[POI]\nData0=(49.195100,16.608100)\n" + c.first + "[END]\n\n");
        EXPECT_EQ(file.substr(0, head.size()), head) << c.name;
    }
}

TEST(Keys, KeyThatDiffersFromTheColumnOnlyInCase) {
    // A column named label2: written under its own name by include all, it
    // draws the warning about keys map compilers read; under the key Label2
    // it is written as such, without the warning.
    const fs::path dir = scratchFolder("Keys.CaseOnly");
    Layer layer;
    layer.shapes = {point(1, 2)};
    layer.fields = {{"KIND", FTString, 8, 0}, {"NAME", FTString, 12, 0}, {"label2", FTString, 12, 0}};
    layer.records = {{"0x2f06", "Kostel", "Church"}};
    writeLayer(dir / "pois", layer);
    const std::string section = "[POI]\nData0=(2.000000,1.000000)\nType=0x2f06\nLabel=Kostel\n";

    const RunResult plain = runProgram(dir, {"pois.shp", "KIND", "NAME"});
    EXPECT_EQ(maskRunningTime(plain.out),
              convertedRun("pois.shp", "Point", progress({0}), "",
                           std::string(kNoDictionary) +
                               "[WRN] The column label2 is written as a key that map compilers read and may "
                               "override the section's own; give n as include all, or rename the column.\n"));
    EXPECT_EQ(readFile(dir / "pois.shp.mp"),
              crlf(std::string(kDefaultHeader) + section + "label2=Church\n[END]\n\n"));

    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--key", "label2=Label2"}, std::vector<std::string>{"--columns", "label2"}}) {
        const RunResult keyed = runProgram(dir, withLayer(options, {"KIND", "NAME"}));
        EXPECT_EQ(keyed.status, 0) << options[0];
        const bool isKey = options[0] == "--key";
        EXPECT_EQ(maskRunningTime(keyed.out), convertedRun("pois.shp", "Point", progress({0}))) << options[0];
        const std::string expected = crlf(std::string(kDefaultHeader) + section + (isKey ? "Label2" : "label2") +
                                    "=Church\n[END]\n\n");
        EXPECT_EQ(readFile(dir / "pois.shp.mp"), expected) << options[0];
    }
    // The column compared exactly: LABEL2 is none of the table's.
    const RunResult wrongCase = runProgram(dir, {"-q", "--key", "LABEL2=Label2", "pois.shp", "KIND", "NAME", "n"});
    EXPECT_EQ(wrongCase.out,
              "[WRN] The table has no column LABEL2; sections get no Label2 line. Did you mean label2?\n");
    EXPECT_EQ(readFile(dir / "pois.shp.mp"), crlf(std::string(kDefaultHeader) + section + "[END]\n\n"));
}

TEST(Keys, MissingColumnsAreReported) {
    // After the type and label columns' warnings: the keys' columns in
    // option order, then the listed columns in list order; a listed keyed
    // column is reported once, under its key.
    const fs::path dir = poiLayer("Missing");
    const RunResult run = runProgram(dir, withLayer({"--key", "town=CityName", "--columns", "postcode,PHONE,Street,zip",
                                                     "--key", "PHONE=Phone"},
                                                    {"fclass", "Name"}));
    EXPECT_EQ(maskRunningTime(run.out),
              poiRun("[WRN] The table has no column Name; sections get no Label line. Did you mean name?\n"
                     "[WRN] The table has no column town; sections get no CityName line.\n"
                     "[WRN] The table has no column PHONE; sections get no Phone line. Did you mean phone?\n"
                     "[WRN] The table has no column Street; sections get no such line. Did you mean street?\n"
                     "[WRN] The table has no column zip; sections get no such line.\n"));
    EXPECT_EQ(readFile(dir / "pois.shp.mp"), poiMap("Type=0x2a0e\npostcode=60200\n", "Type=0x2e05\npostcode=\n"));
}

TEST(Keys, CommandLineErrors) {
    const std::string longest(31, 'K');
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--key", "city"}, "[ERR] Option --key needs COLUMN=KEY, not city. Exiting...\n"},
        {{"--key=city="}, "[ERR] Option --key needs COLUMN=KEY, not city=. Exiting...\n"},
        {{"--key", "=CityName"}, "[ERR] Option --key needs COLUMN=KEY, not =CityName. Exiting...\n"},
        {{"--key", "city=City Name"}, "[ERR] Option --key needs COLUMN=KEY, not city=City Name. Exiting...\n"},
        {{"--key", "city=2nd"}, "[ERR] Option --key needs COLUMN=KEY, not city=2nd. Exiting...\n"},
        {{"--key", "city=Cit\xC3\xA9"}, "[ERR] Option --key needs COLUMN=KEY, not city=Cit\xC3\xA9. Exiting...\n"},
        {{"--key", "city=" + longest + "K"},
         "[ERR] Option --key needs COLUMN=KEY, not city=" + longest + "K. Exiting...\n"},
        {{"--key="}, "[ERR] Option --key needs a value. Exiting...\n"},
        // The program's own keys, in any case.
        {{"--key", "city=Type"}, "[ERR] Key Type is written by the program itself. Exiting...\n"},
        {{"--key", "city=label"}, "[ERR] Key label is written by the program itself. Exiting...\n"},
        {{"--key", "city=DATA3"}, "[ERR] Key DATA3 is written by the program itself. Exiting...\n"},
        {{"--key", "city=Data0"}, "[ERR] Key Data0 is written by the program itself. Exiting...\n"},
        {{"--key", "city=endlevel"}, "[ERR] Key endlevel is written by the program itself. Exiting...\n"},
        {{"--key", "city=RoadID"}, "[ERR] Key RoadID is written by the program itself. Exiting...\n"},
        {{"--key", "city=RouteParam"}, "[ERR] Key RouteParam is written by the program itself. Exiting...\n"},
        {{"--key", "city=Nod1"}, "[ERR] Key Nod1 is written by the program itself. Exiting...\n"},
        {{"--key", "city=NODES"}, "[ERR] Key NODES is written by the program itself. Exiting...\n"},
        {{"--key", "city=Nod"}, "[ERR] Key Nod is written by the program itself. Exiting...\n"},
        {{"--key", "city=MPID"}, "[ERR] Key MPID is written by the program itself. Exiting...\n"},
        // One column, or one key in any case, twice.
        {{"--key", "city=CityName", "--key", "city=Label2"}, "[ERR] Option --key gives city twice. Exiting...\n"},
        {{"--key", "city=CityName", "--key", "town=cityname"},
         "[ERR] Option --key gives cityname twice. Exiting...\n"},
        {{"--columns", "city,,street"}, "[ERR] Option --columns has an empty name. Exiting...\n"},
        {{"--columns", "city,"}, "[ERR] Option --columns has an empty name. Exiting...\n"},
        {{"--columns", ",city"}, "[ERR] Option --columns has an empty name. Exiting...\n"},
        {{"--columns", "city,street,city"}, "[ERR] Option --columns lists city twice. Exiting...\n"},
        {{"--columns="}, "[ERR] Option --columns needs a value. Exiting...\n"},
        // The first error decides: a later valid option does not help.
        {{"--columns", "a,a", "--columns", "a"}, "[ERR] Option --columns lists a twice. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = poiLayer("Errors");
        const RunResult run = runProgram(dir, withLayer(c.options, {"fclass", "name"}));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, std::string(kBanner) + c.message + kUsageLine);
        EXPECT_EQ(run.err, "") << c.message;
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"pois.cpg", "pois.dbf", "pois.shp", "pois.shx"}))
            << c.message;
    }
    // The longest key is one, and keys beyond the reserved ones are free:
    // Data10, Node_less ... are no keys of the program.
    const fs::path dir = poiLayer("Errors.Accepted");
    const RunResult accepted = runProgram(
        dir, withLayer({"-q", "--key", "city=" + longest, "--key", "street=Data10", "--key", "phone=_Nx",
                        "--key", "postcode=No_d"},
                       {"fclass", "name", "n"}));
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(accepted.out, "");
    EXPECT_EQ(readFile(dir / "pois.shp.mp"),
              poiMap("Label=Kav\xE1rna Slavia\nType=0x2a0e\n" + longest +
                         "=Brno\nData10=Solni\xE8n\xED\nNo_d=60200\n_Nx=+420 542 211 232\n",
                     "Label=L\xE9k\xE1rna\nType=0x2e05\n" + longest + "=\nData10=\nNo_d=\n_Nx=\n"));
    // After -q the banner is left out.
    const RunResult quiet = runProgram(dir, withLayer({"-q", "--key", "city"}, {"fclass", "name"}));
    EXPECT_EQ(quiet.out, std::string("[ERR] Option --key needs COLUMN=KEY, not city. Exiting...\n") + kUsageLine);
}

TEST(Keys, HelpNamesTheOptions) {
    const RunResult run = runProgram(scratchFolder("Keys.Help"), {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\n  --key COLUMN=KEY "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  --columns A,B,... "), std::string::npos) << run.out;
}

}  // namespace
