// Options before the positional arguments, the exit status of every kind
// of ending, and the console forms of -q and -o -.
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

// The map expected from twoPoints, with its line ends passed through crlf. Data0 gives the point
// as (y,x), each to six decimals, so the x of -0.1234567 is written rounded as -0.123457.
const std::string kMap = crlf(std::string(kDefaultHeader) +
                              "[POI]\nData0=(52.250000,13.500000)\nType=0x2f06\nLabel=Alpha\n[END]\n\n"
                              "[POI]\nData0=(51.500000,-0.123457)\nType=0x2f07\nLabel=Beta\n[END]\n\n");

// Builds a fresh layer on each call, so a case can change its own copy (a shape type, a null
// shape) without touching the others. Records pair with shapes by position.
Layer twoPoints() {
    Layer layer;
    layer.shapes = {point(13.5, 52.25), point(-0.1234567, 51.5)};
    layer.fields = {{"KIND", FTString, 10, 0}, {"NAME", FTString, 20, 0}};
    layer.records = {{"0x2f06", "Alpha"}, {"0x2f07", "Beta"}};
    return layer;
}

// Gives each test or case its own scratch folder holding roads.dbf, roads.shp and roads.shx. Later
// checks of folderEntries expect exactly these three entries.
fs::path layerFolder(const std::string& name) {
    const fs::path dir = scratchFolder("Options." + name);
    writeLayer(dir / "roads", twoPoints());
    return dir;
}

// Pins the exit status for each kind of ending. A finished conversion gives 0, even with warnings;
// a failure on the files gives 1; a command-line error gives 2. Help and version end with 0. Only
// the status is checked here; the messages are checked by the other tests.
TEST(Options, ExitStatus) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        // An optional hook that runs on the new folder before the program starts; nullptr keeps
        // the layer as written.
        void (*prepare)(const fs::path&);
    } cases[] = {
        {"Converted", {"roads.shp", "KIND", "NAME"}, 0, nullptr},
        {"ConvertedWithWarnings", {"roads.shp", "NOSUCH", "NAME"}, 0, nullptr},
        {"NoDbf", {"nope.shp", "KIND", "NAME"}, 1, nullptr},
        {"NoShp", {"roads.shp", "KIND", "NAME"}, 1, [](const fs::path& d) { fs::remove(d / "roads.shx"); }},
        {"NoDictionary", {"roads.shp", "KIND", "NAME", "y", "missing.txt"}, 1, nullptr},
        {"RefusedKind", {"roads.shp", "KIND", "NAME"}, 1,
         [](const fs::path& d) {
             // Both the layer's declared shape type and every shape are set to multipoint, so the
             // file stays consistent and the refusal comes from the kind itself.
             Layer layer = twoPoints();
             layer.shapeType = SHPT_MULTIPOINT;
             for (Shape& shape : layer.shapes) shape.type = SHPT_MULTIPOINT;
             writeLayer(d / "roads", layer);
         }},
        {"CannotCreate", {"roads.shp", "KIND", "NAME"}, 1,
         [](const fs::path& d) { fs::create_directories(d / "roads.shp.mp"); }},
        {"TooFewArguments", {"roads.shp", "KIND"}, 2, nullptr},
        {"TooManyArguments", {"roads.shp", "K", "N", "y", "d", "1", "M", "x"}, 2, nullptr},
        {"UnknownOption", {"--frobnicate", "roads.shp", "KIND", "NAME"}, 2, nullptr},
        // An option after the layer is refused; after "--" it is an argument.
        {"OptionAfterArguments", {"roads.shp", "KIND", "NAME", "-o"}, 2, nullptr},
        {"OptionAfterDoubleDash", {"--", "roads.shp", "KIND", "NAME", "-o"}, 0, nullptr},
        {"MissingValueAtEnd", {"-o"}, 2, nullptr},
        {"FlagWithValue", {"--quiet=yes", "roads.shp", "KIND", "NAME"}, 2, nullptr},
        {"Help", {"--help"}, 0, nullptr},
        {"Version", {"-V"}, 0, nullptr},
    };
    for (const auto& c : cases) {
        const fs::path dir = layerFolder(std::string("Status.") + c.name);
        // The hook runs after layerFolder, so any file it removes or replaces is the one the
        // program will see.
        if (c.prepare != nullptr) c.prepare(dir);
        const RunResult run = runProgram(dir, c.args);
        // The program's output is added to a failure message so an unexpected status can be
        // traced.
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
    }
}

// Every case must exit with 2 and print its message followed by the usage line on standard output.
// Standard error stays empty and nothing new appears in the folder.
TEST(Options, CommandLineErrors) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        bool banner;
    } cases[] = {
        {"Unknown", {"--frobnicate", "roads.shp", "KIND", "NAME"},
         "[ERR] Unknown option --frobnicate. Exiting...\n", true},
        // The argument as typed, value and all.
        {"UnknownWithValue", {"--frob=1", "roads.shp", "KIND", "NAME"},
         "[ERR] Unknown option --frob=1. Exiting...\n", true},
        // Short options are not clustered.
        {"Clustered", {"-qo", "x.mp", "roads.shp", "KIND", "NAME"},
         "[ERR] Unknown option -qo. Exiting...\n", true},
        {"NeedsValue", {"-o"}, "[ERR] Option -o needs a value. Exiting...\n", true},
        {"NeedsValueLong", {"--output"}, "[ERR] Option --output needs a value. Exiting...\n", true},
        {"EmptyValue", {"--output=", "roads.shp", "KIND", "NAME"},
         "[ERR] Option --output needs a value. Exiting...\n", true},
        {"FlagTakesNoValue", {"--quiet=yes", "roads.shp", "KIND", "NAME"},
         "[ERR] Option --quiet does not take the value yes. Exiting...\n", true},
        // The first option that ends the run decides: help after an error
        // does not count, an error after help is never read.
        {"ErrorBeforeHelp", {"--bad", "--help"}, "[ERR] Unknown option --bad. Exiting...\n", true},
        // After -q the banner is left out; the error and the usage line stay.
        {"QuietThenError", {"-q", "--bad", "roads.shp", "KIND", "NAME"},
         "[ERR] Unknown option --bad. Exiting...\n", false},
        {"QuietWrongCount", {"-q", "roads.shp"}, "[ERR] Incorrect parameter! Exiting...\n", false},
        // Options end at the first positional argument: one of their
        // spellings after it is refused, whatever the number of arguments,
        // and named as typed.
        {"OptionAfterArguments", {"roads.shp", "KIND", "NAME", "y", "d.mp", "1", "M", "-q"},
         "[ERR] Option -q comes after the layer; options go before it. Exiting...\n", true},
        {"OutputAfterLayer", {"-o", "map.mp", "roads.shp", "KIND", "NAME", "--output=other.mp"},
         "[ERR] Option --output=other.mp comes after the layer; options go before it. Exiting...\n", true},
        {"FlagAfterLayer", {"roads.shp", "--strict", "KIND", "NAME"},
         "[ERR] Option --strict comes after the layer; options go before it. Exiting...\n", true},
        {"QuietAfterLayer", {"roads.shp", "KIND", "NAME", "--quiet"},
         "[ERR] Option --quiet comes after the layer; options go before it. Exiting...\n", true},
        // Not a spelling of an option: an argument as before (a type column
        // named "-", a map name "--quietly", too many arguments here).
        {"NoSpellingAfterLayer", {"roads.shp", "KIND", "NAME", "y", "d.mp", "1", "--quietly", "-"},
         "[ERR] Incorrect parameter! Exiting...\n", true},
    };
    for (const auto& c : cases) {
        const fs::path dir = layerFolder(std::string("Errors.") + c.name);
        const RunResult run = runProgram(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.name;
        // The banner is left out only when -q came before the error. The usage line is always
        // there.
        EXPECT_EQ(run.out, (c.banner ? std::string(kBanner) : std::string()) + c.message + kUsageLine)
            << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        // Only the three layer files remain: a command-line error never creates or truncates the
        // map file.
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"roads.dbf", "roads.shp", "roads.shx"}))
            << c.name;
    }
}

// Once -o - is seen, standard output may be carrying the map, so the banner, the error and the
// usage line all go to standard error and standard output stays empty.
TEST(Options, ErrorAfterStandardOutputGoesToStandardError) {
    // Also when a later -o names a file: the map may already be expected on
    // standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "-", "--bad", "roads.shp", "KIND", "NAME"},
          std::vector<std::string>{"-o", "-", "-o", "x.mp", "--bad", "roads.shp", "KIND", "NAME"}}) {
        const fs::path dir = layerFolder("ErrorAfterDash");
        const RunResult run = runProgram(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(kBanner) + "[ERR] Unknown option --bad. Exiting...\n" + kUsageLine);
    }
}

TEST(Options, HelpAndVersion) {
    const fs::path dir = layerFolder("HelpVersion");
    for (const char* option : {"-h", "--help"}) {
        // Help ends the run before anything is looked at, the rest unread.
        const RunResult run = runProgram(dir, {option, "--bad", "x"});
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err, "") << option;
        // The text Welcome must not appear in help output.
        EXPECT_EQ(run.out.find("Welcome"), std::string::npos) << option;
        // Help must name every positional argument and the long and short form of each option.
        for (const char* named : {"<layer>", "<type column>", "<label column>", "<include all>",
                                  "<dictionary>", "<map ID>", "<map name>", "-o, --output FILE",
                                  "-q, --quiet", "-h, --help", "-V, --version"}) {
            EXPECT_NE(run.out.find(named), std::string::npos) << option << " lacks " << named;
        }
    }
    for (const char* option : {"-V", "--version"}) {
        const RunResult run = runProgram(dir, {option});
        EXPECT_EQ(run.status, 0) << option;
        // Only the first line, up to and including its newline, is compared exactly. The lines
        // after it name the PROJ and ICU libraries, each starting a line of its own.
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "orvtessel 0.9.8\n") << option;
        EXPECT_NE(run.out.find("\nPROJ 9."), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nICU "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Welcome"), std::string::npos) << option;
    }
    // Neither help nor version writes a map.
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"roads.dbf", "roads.shp", "roads.shx"}));
}

// The target folder must exist before the run; the test creates maps first. The final message
// names the output path as it was typed.
TEST(Options, OutputIntoAnotherFolder) {
    const fs::path dir = layerFolder("OutputElsewhere");
    fs::create_directories(dir / "maps");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "maps/roads.mp", "roads.shp", "KIND", "NAME"},
          std::vector<std::string>{"--output=maps/roads.mp", "roads.shp", "KIND", "NAME"},
          // The last of a repeated option counts.
          std::vector<std::string>{"-o", "x.mp", "--output", "maps/roads.mp", "roads.shp", "KIND", "NAME"}}) {
        // The earlier run's map is removed, so each form of the option must write the file again.
        fs::remove(dir / "maps" / "roads.mp");
        const RunResult run = runProgram(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(maskRunningTime(run.out),
                  std::string(kBanner) + kNoDictionary +
                      "[INF] The roads.shp file contains Point elements.\n" + progress({0, 50}) +
                      "\n[INF] maps/roads.mp file has been written out.\n[INF] Running time was: <T>\n");
        EXPECT_EQ(readFile(dir / "maps" / "roads.mp"), kMap);
        // Nothing is written beside the layer when the output goes elsewhere.
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"maps", "roads.dbf", "roads.shp", "roads.shx"}));
    }
}

TEST(Options, DoubleDashAndArgumentsThatLookLikeOptions) {
    const fs::path dir = scratchFolder("Options.DoubleDash");
    // The layer's own file names begin with "-", so without "--" the first of them would be read
    // as an option.
    writeLayer(dir / "-roads", twoPoints());
    writeFile(dir / "dict.mp", "[IMG ID]\nName=\n[END-IMG ID]\n");
    // After "--" a layer may begin with "-"; a map name may begin with "-"
    // anyway, since options end at the first positional argument.
    const RunResult run = runProgram(dir, {"-q", "--", "-roads.shp", "KIND", "NAME", "y", "dict.mp", "7", "-x map"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string head = crlf("[IMG ID]\nName=-x map\n[END-IMG ID]\n");
    // Only the head is compared: the dictionary copied whole, with its bare Name= line filled by
    // the map name, space included.
    EXPECT_EQ(readFile(dir / "-roads.shp.mp").substr(0, head.size()), head);
}

TEST(Options, QuietPrintsOnlyWarningsAndErrorsAsLines) {
    const fs::path dir = layerFolder("Quiet");
    {
        const RunResult run = runProgram(dir, {"-q", "roads.shp", "KIND", "NAME"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(dir / "roads.shp.mp"), kMap);
    }
    {
        // Warnings before and after the loop, each one line; no progress.
        Layer layer = twoPoints();
        // A null shape in the second record makes the program skip it. Records are counted from 1,
        // hence "first: record 2".
        layer.shapes[1] = nullShape();
        writeLayer(dir / "roads", layer);
        // The misspelled type column KND draws no warning here: the missing dictionary ends the
        // run with status 1 first, and -q leaves the error line alone.
        const RunResult run = runProgram(dir, {"--quiet", "roads.shp", "KND", "NAME", "y", "d.mp", "1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "[ERR] Dictionary file not found. Exiting...\n");
        // kind differs from KIND only in case. The column is not found, but the warning suggests
        // KIND. Each warning is one line, and no progress is printed.
        const RunResult warned = runProgram(dir, {"--quiet", "roads.shp", "kind", "NAME"});
        EXPECT_EQ(warned.status, 0);
        EXPECT_EQ(warned.out,
                  "[WRN] The table has no column kind; sections get no Type line. Did you mean KIND?\n"
                  "[WRN] 1 records without coordinates were skipped (first: record 2).\n");
    }
}

TEST(Options, MapToStandardOutput) {
    const fs::path dir = layerFolder("Dash");
    const RunResult toFile = runProgram(dir, {"roads.shp", "KIND", "NAME"});
    ASSERT_EQ(toFile.status, 0);
    // Through a pipe into a reader: the same bytes as the file.
    const RunResult piped = runProgramWith(dir, {"-o", "-", "roads.shp", "KIND", "NAME"}, "| cat > piped.mp");
    EXPECT_EQ(piped.status, 0);
    // The piped map must match, byte for byte, the file written by the earlier run.
    EXPECT_EQ(readFile(dir / "piped.mp"), readFile(dir / "roads.shp.mp"));
    // Messages move to standard error. There is no progress line, and the written-out line is
    // replaced by one about standard output.
    EXPECT_EQ(maskRunningTime(piped.err),
              std::string(kBanner) + kNoDictionary +
                  "[INF] The roads.shp file contains Point elements.\n"
                  "[INF] The map has been written to standard output.\n"
                  "[INF] Running time was: <T>\n");
    // With -q, nothing but the map.
    const RunResult quiet = runProgram(dir, {"-q", "-o", "-", "roads.shp", "KIND", "NAME"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, kMap);
    EXPECT_EQ(quiet.err, "");
    // A standard output that cannot be written is a write failure.
    for (const char* tail : {">&-", "> /dev/full"}) {
        const RunResult failed = runProgramWith(dir, {"-o", "-", "roads.shp", "KIND", "NAME"}, tail);
        EXPECT_EQ(failed.status, 1) << tail;
        EXPECT_NE(failed.err.find("[ERR] Writing - failed. Exiting...\n"), std::string::npos)
            << tail << failed.err;
        EXPECT_EQ(failed.err.find("written out"), std::string::npos) << tail;
    }
}

// The console here is either closed or a reader that stops after 10 bytes. The map file must still
// be complete and the status 0.
TEST(Options, ConsoleThatGoesAwayChangesNothing) {
    const fs::path dir = layerFolder("ConsoleGone");
    for (const char* tail : {">&-", "| head -c 10 > /dev/null"}) {
        // Removed first, so the comparison sees a file written by this run.
        fs::remove(dir / "roads.shp.mp");
        const RunResult run = runProgramWith(dir, {"roads.shp", "KIND", "NAME"}, tail);
        EXPECT_EQ(run.status, 0) << tail;
        EXPECT_EQ(readFile(dir / "roads.shp.mp"), kMap) << tail;
    }
}

}  // namespace

namespace {

TEST(Options, LayerCodePageReplacesTheDeclaration) {
    // An ISO-8859-1 table declared as UTF-8 by its .cpg (a common mistake):
    // the option overrides it and is named as typed.
    const fs::path dir = scratchFolder("Options.LayerCodePage");
    Layer layer;
    layer.shapes = {point(1, 2)};
    layer.fields = {{"KIND", FTString, 8, 0}, {"NAME", FTString, 20, 0}};
    // The bytes stand for ISO-8859-1 letters, which are not valid UTF-8, despite the .cpg written
    // below.
    layer.records = {{"0x01", "Na\xE7\xE3o"}};
    writeLayer(dir / "layer", layer);
    writeFile(dir / "layer.cpg", "UTF-8\n");
    const RunResult run = runProgram(dir, {"--layer-code-page", "iso8859-1", "layer.shp", "KIND", "NAME"});
    // The code page name is echoed as typed. The letter missing from code page 1250 is counted in
    // the warning given after the progress line.
    EXPECT_EQ(maskRunningTime(run.out),
              convertedRun("layer.shp", "Point", progress({0}),
                           "\n[WRN] 1 values have characters that code page 1250 lacks; they were written "
                           "as the nearest Latin letters or \"?\" (first: record 1).",
                           std::string(kNoDictionary) +
                               "[INF] Text is converted from iso8859-1 to code page 1250.\n"));
    // "ç" is in code page 1250, "ã" is not and becomes "a".
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + "[POI]\nData0=(2.000000,1.000000)\nType=0x01\nLabel=Na\xE7" "ao\n[END]\n\n"));

    // The unknown code page is reported and --bad is never reached: the first failing option
    // decides, with status 2.
    const RunResult unknown = runProgram(dir, {"--layer-code-page=klingon", "--bad", "layer.shp", "KIND", "NAME"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, std::string(kBanner) + "[ERR] Code page klingon is unknown. Exiting...\n" + kUsageLine);
}

}  // namespace
