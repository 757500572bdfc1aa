// Type maps (text classes to map types), end levels, and the warning
// about columns written under keys map compilers read.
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

// A four-rule map used by several tests. The "#" line is a comment, and blanks and tabs around "="
// are ignored. "Forest Track" keeps its inner blank as part of the value, and residential has no
// end level. Used alone the map reports "(4 rules)"; with "* = 0x16 0" appended it reports "(5
// rules)".
const char* const kOsmMap =
    "# fclass = type end level\n"
    "motorway    = 0x01 2\n"
    "primary     = 0x03 2\n"
    "residential = 0x06\n"
    "Forest Track\t=\t0x0a\t1\n";

// A point layer with the columns FCLASS and NAME, one record per class.
fs::path classLayer(const std::string& name, const std::vector<std::string>& classes) {
    // Each name gets its own freshly emptied folder, so a test never sees files left by another
    // test or by an earlier run.
    const fs::path dir = scratchFolder("TypeMap." + name);
    Layer layer;
    layer.fields = {{"FCLASS", FTString, 20, 0}, {"NAME", FTString, 20, 0}};
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Record i lies at x = i + 1, y = 50. section() rebuilds the same coordinates for index i,
        // so the two helpers must change together.
        layer.shapes.push_back(point(static_cast<double>(i + 1), 50.0));
        // Labels are "n1", "n2", and so on, which is how the expected sections name record i: "n"
        // + (i + 1).
        layer.records.push_back({classes[i], "n" + std::to_string(i + 1)});
    }
    writeLayer(dir / "layer", layer);
    return dir;
}

// The section of record i (0-based) of classLayer with the given lines
// between its Data0= line and [END], and its end level line, when there is
// one, right after [POI].
std::string section(std::size_t i, const std::string& lines, const std::string& endLevel = "") {
    // The Data0 line puts y before x. For example, i = 2 gives "Data0=(50.000000,3.000000)". With
    // an empty endLevel no EndLevel line is written at all.
    return "[POI]\n" + endLevel + "Data0=(50.000000," + std::to_string(i + 1) + ".000000)\n" + lines +
           "[END]\n\n";
}

// Console text of converting layer.shp as points without a dictionary. `before` is printed right
// after the no-dictionary notice, and `afterLoop` right after the progress text.
std::string run(const std::string& before, const std::string& progressText,
                const std::string& afterLoop = "") {
    return convertedRun("layer.shp", "Point", progressText, afterLoop, std::string(kNoDictionary) + before);
}

TEST(TypeMap, ClassesBecomeTypesAndEndLevels) {
    // Exact match, upper case, exact, other case with an inner blank, and a class the map does not
    // list, which falls to the "*" rule.
    const fs::path dir =
        classLayer("Classes", {"motorway", "PRIMARY", "residential", "forest track", "footway"});
    // The appended star rule carries level 0, and a level of 0 still gives an EndLevel line
    // (record 5 below).
    writeFile(dir / "roads.types", std::string(kOsmMap) + "* = 0x16 0\n");
    const RunResult result = runProgram(dir, {"--type-map", "roads.types", "layer.shp", "FCLASS", "NAME"});
    EXPECT_EQ(result.status, 0);
    // Five records give progress steps of 100 / 5: 0, 20, 40, 60, 80.
    EXPECT_EQ(maskRunningTime(result.out),
              run("[INF] Types are taken from the type map roads.types (5 rules).\n",
                  progress({0, 20, 40, 60, 80})));
    // Exact, other case, blanks inside the value, and "*" for the rest;
    // the EndLevel line closes the section, and a rule without a level
    // gives none.
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + section(0, "Type=0x01\nLabel=n1\n", "EndLevel=2\n") +
                   section(1, "Type=0x03\nLabel=n2\n", "EndLevel=2\n") + section(2, "Type=0x06\nLabel=n3\n") +
                   section(3, "Type=0x0a\nLabel=n4\n", "EndLevel=1\n") +
                   section(4, "Type=0x16\nLabel=n5\n", "EndLevel=0\n")));
}

TEST(TypeMap, UnlistedValuesAreSkippedAndNamed) {
    // Ten records, of which only the two motorways match, because kOsmMap has no "*" rule. The
    // other 8 are skipped: path twice, "", steps, cycleway, bridleway, track and service.
    const fs::path dir = classLayer("Unlisted", {"motorway", "path", "", "steps", "path", "cycleway",
                                                 "bridleway", "track", "service", "motorway"});
    writeFile(dir / "roads.types", kOsmMap);
    // --end-level 1 would apply only to a matched rule without a level. Both matched records are
    // motorways, whose rule says 2, so 2 is written. "n" turns include all off, so only Type and
    // Label lines appear.
    const RunResult result =
        runProgram(dir, {"--end-level", "1", "--type-map", "roads.types", "layer.shp", "FCLASS", "NAME", "n"});
    // Skipping unlisted values is a warning, not an error: the exit status stays 0.
    EXPECT_EQ(result.status, 0);
    // Up to five distinct values in the order met; "" for an empty one.
    EXPECT_EQ(maskRunningTime(result.out),
              run("[INF] Types are taken from the type map roads.types (4 rules).\n",
                  progress({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}),
                  "\n[WRN] 8 records have a type value the type map does not list and were skipped "
                  "(first: record 2; values: path, \"\", steps, cycleway, bridleway, ...)."));
    // The option's level for the rule without one.
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + section(0, "Type=0x01\nLabel=n1\n", "EndLevel=2\n") +
                   section(9, "Type=0x01\nLabel=n10\n", "EndLevel=2\n")));

    // Exactly five distinct values, ASCII case ignored as in the lookup: no
    // "...". A line break in a value is shown as a space, so that the
    // warning stays one line.
    const fs::path five = classLayer("UnlistedFive", {"a", "b", "c", "B", "d\ne", "A", "e"});
    // Distinct values here: a, b, c, "d e" and e. The values B and A repeat b and a, so exactly
    // five are listed and no "..." follows. All 7 records are skipped, and the first is record 1.
    writeFile(five / "roads.types", kOsmMap);
    // With -q the console keeps only the warning: no banner, no info lines, no progress.
    const RunResult fiveRun = runProgram(five, {"-q", "--type-map", "roads.types", "layer.shp", "FCLASS", "NAME"});
    EXPECT_EQ(fiveRun.out,
              "[WRN] 7 records have a type value the type map does not list and were skipped "
              "(first: record 1; values: a, b, c, d e, e).\n");
}

TEST(TypeMap, DashRulesLeaveClassesOut) {
    // "-" leaves a class out on purpose: no section, no warning, a count
    // after the closing warnings. The largest type that fits is a type.
    const fs::path dir = classLayer("Dash", {"motorway", "steps", "STEPS", "path", "track", "bridleway"});
    // 0x7fffffff is the largest signed 32-bit number, so it is accepted. "steps = -" also matches
    // "STEPS", and "path=-" needs no blanks.
    writeFile(dir / "roads.types", "motorway = 0x7fffffff\nsteps = -\npath=-\ntrack = 0x0a\n");
    const RunResult result = runProgram(dir, {"--type-map", "roads.types", "layer.shp", "FCLASS", "NAME", "n"});
    EXPECT_EQ(result.status, 0);
    // Six records give percentages of i * 100 / 6 rounded to the nearest whole number: 16.7
    // becomes 17, and 66.7 becomes 67. Left out: steps, STEPS and path (3). Warned about:
    // bridleway, record 6.
    EXPECT_EQ(maskRunningTime(result.out),
              run("[INF] Types are taken from the type map roads.types (4 rules).\n", progress({0, 17, 33, 50, 67, 83}),
                  "\n[WRN] 1 records have a type value the type map does not list and were skipped (first: record "
                  "6; values: bridleway).\n[INF] 3 records were left out by the type map's - rules."));
    // Neither the matched rules nor the options give a level, so these sections have no EndLevel
    // line.
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + section(0, "Type=0x7fffffff\nLabel=n1\n") +
                   section(4, "Type=0x0a\nLabel=n5\n")));

    // "* = -" keeps only the listed classes; nothing is warned about.
    const fs::path only = classLayer("DashDefault", {"motorway", "steps", "path"});
    // Two rules. Because "* = -" matches every other value, nothing is unlisted and no warning can
    // arise.
    writeFile(only / "roads.types", "motorway = 0x01\n* = -\n");
    const RunResult onlyRun = runProgram(only, {"-q", "--type-map", "roads.types", "layer.shp", "FCLASS", "NAME", "n"});
    EXPECT_EQ(onlyRun.status, 0);
    // The left-out count is an [INF] line, which -q suppresses, so the console is empty.
    EXPECT_EQ(onlyRun.out, "");
    EXPECT_EQ(readFile(only / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + section(0, "Type=0x01\nLabel=n1\n")));

    // A record without coordinates that a "-" rule matches is left out as
    // well, not skipped with a warning (which --strict would fail on); the
    // others without coordinates are still skipped and warned about.
    const fs::path nulls = scratchFolder("TypeMap.DashNull");
    Layer layer;
    layer.fields = {{"FCLASS", FTString, 20, 0}, {"NAME", FTString, 20, 0}};
    // Records 2 and 3 have no coordinates. Record 2 is "steps", so it is left out; record 3 is
    // "motorway", so it is skipped with a warning. Record 4 is a "steps" point and is also left
    // out, which makes the count 2.
    layer.shapes = {point(1.0, 50.0), nullShape(), nullShape(), point(4.0, 50.0)};
    layer.records = {{"motorway", "n1"}, {"steps", "n2"}, {"motorway", "n3"}, {"steps", "n4"}};
    writeLayer(nulls / "layer", layer);
    writeFile(nulls / "roads.types", "motorway = 0x01\nsteps = -\n");
    const RunResult nullRun = runProgram(nulls, {"--type-map", "roads.types", "layer.shp", "FCLASS", "NAME", "n"});
    EXPECT_EQ(nullRun.status, 0);
    // Four records give progress steps of 25.
    EXPECT_EQ(maskRunningTime(nullRun.out),
              run("[INF] Types are taken from the type map roads.types (2 rules).\n", progress({0, 25, 50, 75}),
                  "\n[WRN] 1 records without coordinates were skipped (first: record 3).\n"
                  "[INF] 2 records were left out by the type map's - rules."));
    EXPECT_EQ(readFile(nulls / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + section(0, "Type=0x01\nLabel=n1\n")));
    // The same layer is cut down to one good record and one null "steps" record, and written as
    // two.shp in the same folder, so the map file is reused.
    layer.shapes = {point(1.0, 50.0), nullShape()};
    layer.records = {{"motorway", "n1"}, {"steps", "n2"}};
    writeLayer(nulls / "two", layer);
    // --strict would fail on a skipped record. Status 0 and an empty console show that the null
    // "steps" record counts as left out, not skipped.
    const RunResult strictRun =
        runProgram(nulls, {"-q", "--strict", "--type-map", "roads.types", "two.shp", "FCLASS", "NAME", "n"});
    EXPECT_EQ(strictRun.status, 0);
    EXPECT_EQ(strictRun.out, "");
    EXPECT_EQ(readFile(nulls / "two.shp.mp"), crlf(std::string(kDefaultHeader) + section(0, "Type=0x01\nLabel=n1\n")));
}

TEST(TypeMap, EndLevelOpensEverySection) {
    // Map compilers fix a feature's levels as they read its coordinates:
    // EndLevel= comes right after the section's opening line, for lines and
    // areas (of several parts, with mpID=) as for points.
    const fs::path dir = scratchFolder("TypeMap.EndLevelFirst");
    // Two rings: a four-point outer one and a three-point inner one. Each ends on its first point.
    const std::vector<std::vector<std::pair<double, double>>> parts = {{{0, 0}, {1, 0}, {1, 1}, {0, 0}},
                                                                        {{0.2, 0.2}, {0.4, 0.2}, {0.2, 0.2}}};
    // The same two records are written once as a line layer and once as an area layer, so the
    // placement of EndLevel can be checked for both kinds.
    for (const int type : {SHPT_ARC, SHPT_POLYGON}) {
        Layer layer;
        layer.shapeType = type;
        layer.fields = {{"FCLASS", FTString, 20, 0}, {"NAME", FTString, 20, 0}};
        // Record "a" has both parts; record "b" has only the first part.
        layer.shapes = {multiPart(type, parts), multiPart(type, {parts[0]})};
        layer.records = {{"a", "x"}, {"b", "y"}};
        writeLayer(dir / (type == SHPT_ARC ? "lines" : "areas"), layer);
    }
    writeFile(dir / "m.types", "a = 0x02 1\nb = 0x03\n");
    // Each part becomes its own Data0 line, with y before x, so the point (1, 0) is written as
    // (0.000000,1.000000).
    const std::string part0 = "Data0=(0.000000,0.000000),(0.000000,1.000000),(1.000000,1.000000),(0.000000,0.000000)\n";
    const std::string part1 = "Data0=(0.200000,0.200000),(0.200000,0.400000),(0.200000,0.200000)\n";
    const struct {
        const char* layer;
        std::vector<std::string> options;
        std::string sections;
    } cases[] = {
        {"lines.shp", {"--type-map", "m.types"},
         "[POLYLINE]\nEndLevel=1\n" + part0 + part1 + "Type=0x02\nLabel=x\n[END]\n\n[POLYLINE]\n" + part0 +
             "Type=0x03\nLabel=y\n[END]\n\n"},
        {"areas.shp", {"--type-map", "m.types", "--end-level", "2"},
         "[POLYGON]\nEndLevel=1\n" + part0 + part1 + "Type=0x02\nLabel=x\nmpID=1\n[END]\n\n[POLYGON]\nEndLevel=2\n" +
             part0 + "Type=0x03\nLabel=y\n[END]\n\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        // The layer and column arguments follow the options; "n" turns include all off.
        for (const char* a : {"-q", c.layer, "FCLASS", "NAME", "n"}) args.push_back(a);
        const RunResult result = runProgram(dir, args);
        // Under -q a clean run prints nothing, so any warning shows up here.
        EXPECT_EQ(result.out, "") << c.layer;
        EXPECT_EQ(readFile(dir / (std::string(c.layer) + ".mp")), crlf(std::string(kDefaultHeader) + c.sections))
            << c.layer;
    }
}

TEST(TypeMap, FixedTypeForAOneClassLayer) {
    // "*" alone: the type column is neither read nor checked.
    const fs::path dir = classLayer("Fixed", {"x", "y"});
    // Bytes stand before the rule and a lone CR ends the line, yet the map still parses as one
    // rule.
    writeFile(dir / "city.types", "\xEF\xBB\xBF* = 0x0400\r");
    // "-" as the type column: every record gets the star rule's type regardless of its FCLASS
    // value.
    const RunResult result = runProgram(dir, {"--type-map", "city.types", "layer.shp", "-", "NAME", "n"});
    EXPECT_EQ(maskRunningTime(result.out),
              run("[INF] Types are taken from the type map city.types (1 rules).\n", progress({0, 50})));
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) + section(0, "Type=0x0400\nLabel=n1\n") +
                   section(1, "Type=0x0400\nLabel=n2\n")));
}

TEST(TypeMap, TypeColumnPlaces) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string warnings;
        std::string lines;
    } cases[] = {
        // Type and label the same column: the Type line, then the Label line.
        {"SameAsLabel", {"FCLASS", "FCLASS"}, "", "Type=0x01\nLabel=motorway\nNAME=n1\n"},
        // No such column: the Type line comes first and the empty value is
        // looked up, which only "*" lists.
        {"Missing", {"KIND", "NAME"},
         "[WRN] The table has no column KIND; sections get the type the type map gives an empty value.\n",
         "Type=0x16\nFCLASS=motorway\nLabel=n1\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = classLayer(std::string("Places.") + c.name, {"motorway"});
        writeFile(dir / "roads.types", "motorway = 0x01\n* = 0x16\n");
        // The "--option=value" spelling of --type-map is accepted like the two-argument form.
        std::vector<std::string> args = {"--type-map=roads.types", "layer.shp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = runProgram(dir, args);
        EXPECT_EQ(maskRunningTime(result.out),
                  run(c.warnings + "[INF] Types are taken from the type map roads.types (2 rules).\n",
                      progress({0})))
            << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(std::string(kDefaultHeader) + section(0, c.lines)))
            << c.name;
    }
}

TEST(TypeMap, ValuesAreComparedAsText) {
    // A table in code page 1250: its value is converted to UTF-8 before the
    // lookup, and case is ignored for ASCII letters only.
    const fs::path dir = classLayer("CodePage", {"Hlavn\xED", "HLAVN\xCD"});
    // The .cpg file beside the layer declares the table's code page as 1250.
    writeFile(dir / "layer.cpg", "1250\n");
    // The map file itself is read as UTF-8 bytes, with no conversion.
    writeFile(dir / "roads.types", "hlavn\xC3\xAD = 0x02\n");
    const RunResult result = runProgram(dir, {"-q", "--type-map", "roads.types", "layer.shp", "FCLASS", "NAME", "n"});
    // The skipped value is shown as converted UTF-8 text. The record number is 2.
    EXPECT_EQ(result.out,
              "[WRN] 1 records have a type value the type map does not list and were skipped "
              "(first: record 2; values: HLAVN\xC3\x8D).\n");
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(std::string(kDefaultHeader) + section(0, "Type=0x02\nLabel=n1\n")));
}

TEST(TypeMap, FilesThatAreRefused) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no such file
        std::string message;
    } cases[] = {
        {"Missing", nullptr, "[ERR] Type map m.types cannot be read. Exiting...\n"},
        {"NoEquals", "# roads\n\nmotorway 0x01\n", "[ERR] Type map m.types, line 3: no \"=\". Exiting...\n"},
        {"NoValue", " \t= 0x01\n", "[ERR] Type map m.types, line 1: no value. Exiting...\n"},
        {"NoType", "a =\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        {"TextType", "a = primary\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        {"LeadingZero", "a = 06\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        {"Zero", "a = 0\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        {"BareHexPrefix", "a = 0x\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        {"BadHex", "a = 0x1g\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        // Map compilers read a type as a signed 32-bit number.
        {"TooLarge", "a = 2147483648\n", "[ERR] Type map m.types, line 1: type number too large. Exiting...\n"},
        {"TooLargeHex", "a = 0x80000000 2\n", "[ERR] Type map m.types, line 1: type number too large. Exiting...\n"},
        {"FarTooLarge", "a = 99999999999999999999\n",
         "[ERR] Type map m.types, line 1: type number too large. Exiting...\n"},
        {"TextAfterDash", "a = - 2\n", "[ERR] Type map m.types, line 1: text after the -. Exiting...\n"},
        {"DashAndText", "a = -x\n", "[ERR] Type map m.types, line 1: no type number. Exiting...\n"},
        {"LevelTen", "a = 0x01 10\n", "[ERR] Type map m.types, line 1: no end level from 0 to 9. Exiting...\n"},
        {"LevelLetter", "a = 0x01 x\n", "[ERR] Type map m.types, line 1: no end level from 0 to 9. Exiting...\n"},
        {"TextAfter", "a = 0x01 2 # main\n",
         "[ERR] Type map m.types, line 1: text after the end level. Exiting...\n"},
        // CR LF line ends; values compared without ASCII case.
        {"Twice", "a = 0x01\r\nb = 0x02\r\nA = 0x03\r\n",
         "[ERR] Type map m.types, line 3: value listed twice. Exiting...\n"},
        {"StarTwice", "* = 0x01\n* = 0x02\n", "[ERR] Type map m.types, line 2: value listed twice. Exiting...\n"},
        {"OnlyComments", "# nothing\n  \t\n  # here\n", "[ERR] Type map m.types holds no rule. Exiting...\n"},
        {"Empty", "", "[ERR] Type map m.types holds no rule. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = classLayer(std::string("Refused.") + c.name, {"a"});
        if (c.content != nullptr) writeFile(dir / "m.types", c.content);
        // A stale output is planted so the check below shows that a refused map leaves an existing
        // output untouched.
        writeFile(dir / "layer.shp.mp", "previous");
        const RunResult result = runProgram(dir, {"--type-map", "m.types", "layer.shp", "FCLASS", "NAME"});
        // A bad map gives exit status 1, while a bad option gives 2 (see the end-level loop
        // below).
        EXPECT_EQ(result.status, 1) << c.name;
        // Only the banner precedes the error: no dictionary notice and no layer line.
        EXPECT_EQ(result.out, std::string(kBanner) + c.message) << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), "previous") << c.name;
    }
    // A folder cannot be read either.
    const fs::path dir = classLayer("Refused.Folder", {"a"});
    // A folder named like the map file is reported the same way as a missing file.
    fs::create_directories(dir / "m.types");
    const RunResult result = runProgram(dir, {"--type-map", "m.types", "layer.shp", "FCLASS", "NAME"});
    EXPECT_EQ(result.out, std::string(kBanner) + "[ERR] Type map m.types cannot be read. Exiting...\n");
    // Here no output existed before, and none is created.
    EXPECT_FALSE(fs::exists(dir / "layer.shp.mp"));
}

TEST(TypeMap, EndLevelOptionAndTheHeadersLevels) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* dictionary;  // nullptr: the built-in header (Levels=4)
        std::string warning;
        std::string endLevel;
    } cases[] = {
        // The built-in header's widest level is 3, which map compilers
        // keep empty: 2 is the last level that shows.
        {"BelowWidest", {"--end-level", "2"}, nullptr, "", "EndLevel=2\n"},
        {"AtWidest", {"--end-level", "3"}, nullptr,
         "[WRN] End level 3 reaches the header's widest level (Levels=4), which map compilers keep "
         "empty; such features show up to level 2.\n",
         "EndLevel=3\n"},
        {"BeyondLevels", {"--end-level=4"}, nullptr,
         "[WRN] End level 4 reaches the header's widest level (Levels=4), which map compilers keep "
         "empty; such features show up to level 2.\n",
         "EndLevel=4\n"},
        // Every rule counts, matched or not; the largest level is named.
        {"RuleLevels", {"--end-level", "5", "--type-map", "m.types"}, nullptr,
         "[INF] Types are taken from the type map m.types (2 rules).\n"
         "[WRN] End level 7 reaches the header's widest level (Levels=4), which map compilers keep "
         "empty; such features show up to level 2.\n",
         "EndLevel=5\n"},
        // The dictionary's first Levels line, key in any case.
        {"DictionaryLevels", {"--end-level", "1"}, "[IMG ID]\nlevels = 2\nLevels=9\n[END-IMG ID]\n",
         "[WRN] End level 1 reaches the header's widest level (Levels=2), which map compilers keep "
         "empty; such features show up to level 0.\n",
         "EndLevel=1\n"},
        {"DictionaryLevelZero", {"--end-level", "0"}, "[IMG ID]\nLevels=2\n[END-IMG ID]\n", "", "EndLevel=0\n"},
        // One level has no wider one to keep empty; no number of levels, no
        // check.
        {"OneLevel", {"--end-level", "5"}, "[IMG ID]\nLevels=1\n[END-IMG ID]\n", "", "EndLevel=5\n"},
        {"NoLevels", {"--end-level", "9"}, "[IMG ID]\nLevels=x\nLevels=2\n[END-IMG ID]\n", "", "EndLevel=9\n"},
    };
    for (const auto& c : cases) {
        // The class value "0x05" serves as the type directly when no map is given, and as the map
        // key "0x05" when one is.
        const fs::path dir = classLayer(std::string("EndLevel.") + c.name, {"0x05"});
        // Two rules. The second one's level 7 only feeds the widest-level check in RuleLevels.
        writeFile(dir / "m.types", "0x05 = 0x01\nunused = 0x02 7\n");
        std::vector<std::string> args = c.options;
        for (const char* a : {"layer.shp", "FCLASS", "NAME", "n"}) args.push_back(a);
        std::string header = kDefaultHeader;
        std::string headerMessages = kNoDictionary;
        // The dictionary is the fifth positional argument. Its text becomes the output header
        // exactly as written, in place of the built-in one.
        if (c.dictionary != nullptr) {
            writeFile(dir / "d.mp", c.dictionary);
            args.push_back("d.mp");
            header = c.dictionary;
            headerMessages = "[INF] Using dictionary file: d.mp\n";
        }
        const RunResult result = runProgram(dir, args);
        EXPECT_EQ(maskRunningTime(result.out),
                  convertedRun("layer.shp", "Point", progress({0}), "", headerMessages + c.warning))
            << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"),
                  crlf(header + section(0, "Type=" + std::string(c.options.size() > 2 ? "0x01" : "0x05") +
                                               "\nLabel=n1\n", c.endLevel)))
            << c.name;
    }
    // Rejected values: out of range (10), negative (-1), not a number (x), leading zero (01), and
    // empty.
    for (const char* value : {"10", "-1", "x", "01", ""}) {
        const fs::path dir = classLayer("EndLevel.Bad", {"a"});
        const RunResult result = runProgram(dir, {"--end-level", value, "layer.shp", "FCLASS", "NAME"});
        // Option errors exit with status 2.
        EXPECT_EQ(result.status, 2) << value;
        // An empty value draws "needs a value"; any other bad value is quoted in the message.
        const std::string message = *value == '\0' ? "[ERR] Option --end-level needs a value."
                                                   : std::string("[ERR] Option --end-level does not take the value ") +
                                                         value + ".";
        // The message must be followed directly by "Exiting..." and the usage lines. Other text
        // may come before it.
        EXPECT_NE(result.out.find(message + " Exiting...\n[INF] Usage:"), std::string::npos) << result.out;
    }
}

TEST(TypeMap, ColumnsWrittenUnderCompilerKeys) {
    const fs::path dir = scratchFolder("TypeMap.Keys");
    Layer layer;
    // KIND and NAME are the type and label columns. Of the rest, label, ENDLEVEL, Data1, origin0
    // and RoadID are warned about (keys in any case); DATA10 and Labels are not.
    layer.fields = {{"KIND", FTString, 8, 0},  {"NAME", FTString, 8, 0},   {"label", FTString, 8, 0},
                    {"ENDLEVEL", FTString, 8, 0}, {"Data1", FTString, 8, 0}, {"DATA10", FTString, 8, 0},
                    {"origin0", FTString, 8, 0},  {"RoadID", FTString, 8, 0}, {"Labels", FTString, 8, 0}};
    layer.shapes = {point(1, 2)};
    layer.records = {{"0x01", "n", "l", "e", "d", "d10", "o", "r", "ls"}};
    writeLayer(dir / "layer", layer);
    // One warning per such column, in the table's column order.
    const std::string warnings =
        "[WRN] The column label is written as a key that map compilers read and may override the "
        "section's own; give n as include all, or rename the column.\n"
        "[WRN] The column ENDLEVEL is written as a key that map compilers read and may override the "
        "section's own; give n as include all, or rename the column.\n"
        "[WRN] The column Data1 is written as a key that map compilers read and may override the "
        "section's own; give n as include all, or rename the column.\n"
        "[WRN] The column origin0 is written as a key that map compilers read and may override the "
        "section's own; give n as include all, or rename the column.\n"
        "[WRN] The column RoadID is written as a key that map compilers read and may override the "
        "section's own; give n as include all, or rename the column.\n";
    // Include all is on by default, so every column is written as a key and the warnings appear.
    const RunResult result = runProgram(dir, {"layer.shp", "KIND", "NAME"});
    EXPECT_EQ(maskRunningTime(result.out),
              convertedRun("layer.shp", "Point", progress({0}), "", std::string(kNoDictionary) + warnings));
    // With include all off those columns are not written: no warning.
    const RunResult off = runProgram(dir, {"-q", "layer.shp", "KIND", "NAME", "n"});
    EXPECT_EQ(off.out, "");
}

}  // namespace
