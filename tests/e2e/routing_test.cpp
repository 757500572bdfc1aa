// Routable maps (--routable): where lines are cut into roads, where their
// nodes are, the RouteParam= values, the header and the refusals.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "expected.h"
#include "layer_writer.h"
#include "program_run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

using Part = std::vector<std::pair<double, double>>;  // (x, y) = (longitude, latitude)

// One record of a test line layer: the parts of its shape and the four text columns it fills. Only
// parts is required; the rest default to type 0x06 and empty NAME, ONEWAY and MAXSPEED values,
// which the program reads as no name, two-way and no speed limit.
struct Road {
    Road(std::vector<Part> parts_, std::string type_ = "0x06", std::string name_ = "", std::string oneway_ = "",
         std::string maxspeed_ = "")
        : parts(std::move(parts_)), type(std::move(type_)), name(std::move(name_)), oneway(std::move(oneway_)),
          maxspeed(std::move(maxspeed_)) {}
    // Each inner Part becomes one part of the same multi-part arc shape, in order, so a record
    // with three parts is one shape with three parts.
    std::vector<Part> parts;
    std::string type;
    std::string name;
    std::string oneway;
    std::string maxspeed;
};

// Writes the roads as a polyline layer named "layer" in a folder of its own, one shape and one
// record per Road, and returns that folder. runProgram then runs inside it, so the arguments can
// name layer.shp and the output appears beside it as layer.shp.mp.
fs::path roadLayer(const std::string& name, const std::vector<Road>& roads) {
    const fs::path dir = scratchFolder("Routing." + name);
    Layer layer;
    layer.shapeType = SHPT_ARC;
    // The column order here must match the order the values are pushed for each record: TYPE,
    // NAME, ONEWAY, MAXSPEED.
    layer.fields = {{"TYPE", FTString, 12, 0},
                    {"NAME", FTString, 20, 0},
                    {"ONEWAY", FTString, 10, 0},
                    {"MAXSPEED", FTString, 10, 0}};
    for (const Road& road : roads) {
        // multiPart turns all parts of the road into one SHPT_ARC shape, so the record index and
        // the shape index stay equal.
        layer.shapes.push_back(multiPart(SHPT_ARC, road.parts));
        layer.records.push_back({road.type, road.name, road.oneway, road.maxspeed});
    }
    // The folder then holds layer.dbf, layer.shp and layer.shx, the three names the Refusals test
    // expects besides the map.
    writeLayer(dir / "layer", layer);
    return dir;
}

// "(lat,lon),..." of the vertices as the map writes them.
std::string pairs(const Part& vertices) {
    // Builds the text from the empty string so the comma is written only before the second and
    // later pairs.
    std::string text;
    char pair[64];
    for (const auto& [x, y] : vertices) {
        // Swaps the order to y then x, latitude first, and rounds to six decimals as the map does;
        // {(1,0),(2,0)} gives "(0.000000,1.000000),(0.000000,2.000000)".
        std::snprintf(pair, sizeof pair, "%s(%.6f,%.6f)", text.empty() ? "" : ",", y, x);
        text += pair;
    }
    return text;
}

// A road section: its vertices, Type and Label lines, RoadID, RouteParam
// (speed, class, one way) and nodes (vertex, id).
std::string roadSection(const Part& vertices, const std::string& type, const std::string& label, int roadId,
                        const std::string& param, const std::vector<std::pair<int, int>>& nodes,
                        const std::string& endLevel = "") {
    // EndLevel, when given, goes before Data0, where the map writes it. The param names only the
    // first three RouteParam values; nine zeros are appended, so "2,0,0" becomes the twelve values
    // 2,0,0,0,0,0,0,0,0,0,0,0.
    std::string text = "[POLYLINE]\n" + endLevel + "Data0=" + pairs(vertices) + "\nType=" + type +
                       "\nLabel=" + label + "\nRoadID=" + std::to_string(roadId) + "\nRouteParam=" + param +
                       ",0,0,0,0,0,0,0,0,0\n";
    // Nod lines are numbered from 1 by the pre-increment; each holds the vertex index, the node id
    // and a trailing 0, so {{0,1},{2,2}} gives Nod1=0,1,0 and Nod2=2,2,0.
    int k = 0;
    for (const auto& [vertex, id] : nodes) {
        text += "Nod" + std::to_string(++k) + "=" + std::to_string(vertex) + "," + std::to_string(id) + ",0\n";
    }
    // The blank line after [END] separates this section from the next, as in the map's output.
    return text + "[END]\n\n";
}

// The built-in header with Routing=Y before [END-IMG ID].
std::string routableHeader() {
    // Starts from the built-in header the program writes when no dictionary is given.
    std::string header = kDefaultHeader;
    // A replace of zero characters is an insert: Routing=Y and its newline go just before the
    // first [END-IMG ID]. The header must contain that marker; otherwise find returns npos and
    // replace throws std::out_of_range.
    header.replace(header.find("[END-IMG ID]"), 0, "Routing=Y\n");
    return header;
}

// The progress percentages expected for n records: 100·i/n for each index below n, rounded half up
// by the +0.5 before truncation. For six records that is 0, 17, 33, 50, 67, 83. For zero records
// it is empty.
std::vector<int> percentsOf(std::size_t n) {
    std::vector<int> percents;
    for (std::size_t i = 0; i < n; ++i) {
        percents.push_back(static_cast<int>(100.0 * static_cast<double>(i) / static_cast<double>(n) + 0.5));
    }
    return percents;
}

// Each case writes a layer, runs with --routable and checks both the console and the map. In Grid,
// south takes nodes 1 to 3 and north 4 to 6. cross starts on south's middle vertex and ends on
// north's, so it reuses 2 and 5. bridge crosses both without sharing a vertex and gets new ids 7
// and 8: eight nodes in all.
TEST(Routing, RoadsAndNodesFollowTheGeometry) {
    // One row per geometry: the layer to write, the expected Routing summary line, the expected
    // map sections after the header, and the warnings printed after the progress.
    const struct {
        const char* name;
        std::vector<Road> roads;
        std::string routing;    // the routing line
        std::string sections;
        std::string afterLoop;  // the closing warnings
    } cases[] = {
        // Two streets, a cross street whose ends meet their middle vertices
        // (T-junctions: nodes there, ids in the order first met), and one
        // that crosses both without a shared vertex (nodes at its ends only).
        {"Grid",
         {{{{{0, 0}, {1, 0}, {2, 0}}}, "0x06", "south"},
          {{{{0, 1}, {1, 1}, {2, 1}}}, "0x06", "north"},
          {{{{1, 0}, {1, 1}}}, "0x06", "cross"},
          {{{{0.5, -1}, {0.5, 2}}}, "0x06", "bridge"}},
         "[INF] Routing: 4 roads, 8 nodes.\n",
         roadSection({{0, 0}, {1, 0}, {2, 0}}, "0x06", "south", 1, "2,0,0", {{0, 1}, {1, 2}, {2, 3}}) +
             roadSection({{0, 1}, {1, 1}, {2, 1}}, "0x06", "north", 2, "2,0,0", {{0, 4}, {1, 5}, {2, 6}}) +
             roadSection({{1, 0}, {1, 1}}, "0x06", "cross", 3, "2,0,0", {{0, 2}, {1, 5}}) +
             roadSection({{0.5, -1}, {0.5, 2}}, "0x06", "bridge", 4, "2,0,0", {{0, 7}, {1, 8}}),
         ""},
        // A closed street: cut before it comes back, two roads sharing both
        // end nodes; the vertex between them is no node.
        {"ClosedStreet",
         {{{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, "0x06", "ring"}},
         "[INF] Routing: 2 roads, 2 nodes.\n",
         roadSection({{0, 0}, {1, 0}, {1, 1}}, "0x06", "ring", 1, "2,0,0", {{0, 1}, {2, 2}}) +
             roadSection({{1, 1}, {0, 0}}, "0x06", "ring", 2, "2,0,0", {{0, 2}, {1, 1}}),
         ""},
        // A lasso comes back to its second vertex: the loop's last leg is
        // a road of its own.
        {"Lasso",
         {{{{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 0}}}, "0x06", "lasso"}},
         "[INF] Routing: 2 roads, 3 nodes.\n",
         roadSection({{0, 0}, {1, 0}, {2, 0}, {2, 1}}, "0x06", "lasso", 1, "2,0,0", {{0, 1}, {1, 2}, {3, 3}}) +
             roadSection({{2, 1}, {1, 0}}, "0x06", "lasso", 2, "2,0,0", {{0, 3}, {1, 2}}),
         ""},
        // Back and forth over one segment: cut at the turn.
        {"BackAndForth",
         {{{{{0, 0}, {1, 0}, {0, 0}}}, "0x06", "turn"}},
         "[INF] Routing: 2 roads, 2 nodes.\n",
         roadSection({{0, 0}, {1, 0}}, "0x06", "turn", 1, "2,0,0", {{0, 1}, {1, 2}}) +
             roadSection({{1, 0}, {0, 0}}, "0x06", "turn", 2, "2,0,0", {{0, 2}, {1, 1}}),
         ""},
        // Consecutive repeats, also below the sixth decimal, are written
        // once; a vertex of another road that differs only below it is the
        // same position, and so a node. The written text decides: a minus
        // sign before 0.000000 makes another position.
        {"RepeatsAndRounding",
         {{{{{0, 0}, {0, 0}, {1, 0}, {1.0000004, 0.0000001}, {2, 0}}}, "0x06", "a"},
          {{{{1.0000001, 0.0000002}, {1, 1}}}, "0x06", "b"},
          {{{{2.0000001, -0.0000002}, {2, 1}}}, "0x06", "c"}},
         "[INF] Routing: 3 roads, 6 nodes.\n",
         roadSection({{0, 0}, {1, 0}, {2, 0}}, "0x06", "a", 1, "2,0,0", {{0, 1}, {1, 2}, {2, 3}}) +
             roadSection({{1, 0}, {1, 1}}, "0x06", "b", 2, "2,0,0", {{0, 2}, {1, 4}}) +
             "[POLYLINE]\nData0=(-0.000000,2.000000),(1.000000,2.000000)\nType=0x06\nLabel=c\nRoadID=3\n"
             "RouteParam=2,0,0,0,0,0,0,0,0,0,0,0\nNod1=0,5,0\nNod2=1,6,0\n[END]\n\n",
         ""},
        // Each part a road of its own, in part order; a part of one
        // position is a plain line, counted once for its record.
        {"MultiPart",
         {{{{{0, 0}, {1, 0}}, {{5, 5}, {5, 5}}, {{1, 0}, {1, 1}}}, "0x06", "parts"},
          {{{{7, 7}, {7, 7}}}, "0x06", "dot"}},
         "[INF] Routing: 2 roads, 3 nodes.\n",
         roadSection({{0, 0}, {1, 0}}, "0x06", "parts", 1, "2,0,0", {{0, 1}, {1, 2}}) +
             "[POLYLINE]\nData0=(5.000000,5.000000)\nType=0x06\nLabel=parts\n[END]\n\n" +
             roadSection({{1, 0}, {1, 1}}, "0x06", "parts", 2, "2,0,0", {{0, 2}, {1, 3}}) +
             "[POLYLINE]\nData0=(7.000000,7.000000)\nType=0x06\nLabel=dot\n[END]\n\n",
         "\n[WRN] 2 records have a part with fewer than two distinct positions; it was written without "
         "routing (first: record 1)."},
    };
    // In RepeatsAndRounding, (1.0000004, 0.0000001) prints like (1, 0), so it is dropped as a
    // repeat. b's start (1.0000001, 0.0000002) prints as the same text, so it is node 2. c's start
    // prints with latitude -0.000000, unlike a's last vertex at 0.000000, so it gets new node 5.
    for (const auto& c : cases) {
        const fs::path dir = roadLayer(c.name, c.roads);
        // --routable comes before the layer name and the TYPE and NAME columns; the trailing "n"
        // is passed as every routable test passes it.
        const RunResult run = runProgram(dir, {"--routable", "layer.shp", "TYPE", "NAME", "n"});
        EXPECT_EQ(run.status, 0) << c.name;
        // Progress counts records, not roads. In MultiPart the two records give 0 and 50, although
        // four sections are written: two routed roads and two plain one-position lines without
        // RoadID, RouteParam or Nod lines.
        EXPECT_EQ(maskRunningTime(run.out),
                  std::string(kBanner) + kNoDictionary + "[INF] The layer.shp file contains Polyline elements.\n" +
                      c.routing + progress(percentsOf(c.roads.size())) + c.afterLoop +
                      "\n[INF] layer.shp.mp file has been written out.\n[INF] Running time was: <T>\n")
            << c.name;
        // The map is compared with CRLF line ends, which crlf applies to the LF text built here.
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(routableHeader() + c.sections)) << c.name;
    }
}

// One road per record, none touching: record i runs from (5 i, 0) to
// (5 i + 1, 0), its nodes are 2 i + 1 and 2 i + 2.
struct ParamCase {
    // The TYPE column value, or a type map key when checked through a map.
    std::string type;
    // The ONEWAY column value; some values also make the expected road reversed.
    std::string oneway;
    // The MAXSPEED column value; it can lower the speed but never raise it.
    std::string maxspeed;
    std::string param;  // speed, class, one way
};

// Runs one routable conversion of the given cases and checks output and map. Roads lie 5 units
// apart on latitude 0, so no two share a position and each record i gets nodes 2i+1 and 2i+2.
// Options go after --routable, then --type-map when a map text is given, then the layer arguments.
// Messages go between the no-dictionary line and the layer kind; writtenTypes, when not empty,
// gives the Type line for each case instead of the column value.
void checkParameters(const std::string& name, const std::vector<ParamCase>& cases,
                     const std::vector<std::string>& options, const std::string& typeMap,
                     const std::string& messages, const std::string& afterLoop,
                     const std::vector<std::string>& writtenTypes) {
    std::vector<Road> roads;
    std::string sections;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const double x = 5.0 * static_cast<double>(i);
        roads.push_back({{{{x, 0}, {x + 1, 0}}}, cases[i].type, "r" + std::to_string(i + 1), cases[i].oneway,
                         cases[i].maxspeed});
        // One way against the stored direction: written reversed.
        std::string oneway = cases[i].oneway;
        // Trims blanks and tabs on the left; std::min covers an all-blank value, where
        // find_first_not_of returns npos and the whole string is erased.
        oneway.erase(0, std::min(oneway.size(), oneway.find_first_not_of(" \t")));
        // Trims on the right; on an empty string npos + 1 wraps to 0 and erase(0) leaves it empty.
        // " yes\t" becomes "yes" and "\t-1 " becomes "-1".
        oneway.erase(oneway.find_last_not_of(" \t") + 1);
        // Only these three exact spellings mean one-way against the stored direction in the
        // expectation; every case here writes T and REVERSE in upper case.
        const bool reversed = oneway == "T" || oneway == "-1" || oneway == "REVERSE";
        // A reversed road is written from its end vertex, and the lower node id still goes to the
        // first written vertex.
        const Part written = reversed ? Part{{x + 1, 0}, {x, 0}} : Part{{x, 0}, {x + 1, 0}};
        // Record i uses ids 2i+1 and 2i+2, so record 0 gets 1 and 2 and record 3 gets 7 and 8.
        const int id = static_cast<int>(2 * i);
        sections += roadSection(written, writtenTypes.empty() ? cases[i].type : writtenTypes[i],
                                "r" + std::to_string(i + 1), static_cast<int>(i + 1), cases[i].param,
                                {{0, id + 1}, {1, id + 2}});
    }
    const fs::path dir = roadLayer(name, roads);
    std::vector<std::string> args = {"--routable"};
    args.insert(args.end(), options.begin(), options.end());
    // The type map file goes beside the layer, and its option comes before the layer arguments.
    if (!typeMap.empty()) {
        writeFile(dir / "roads.types", typeMap);
        args.insert(args.end(), {"--type-map", "roads.types"});
    }
    args.insert(args.end(), {"layer.shp", "TYPE", "NAME", "n"});
    const RunResult run = runProgram(dir, args);
    EXPECT_EQ(run.status, 0) << name;
    // The Routing line expects one road and two nodes per case, because no roads touch.
    EXPECT_EQ(maskRunningTime(run.out),
              std::string(kBanner) + kNoDictionary + messages + "[INF] The layer.shp file contains Polyline elements.\n" +
                  "[INF] Routing: " + std::to_string(cases.size()) + " roads, " + std::to_string(2 * cases.size()) +
                  " nodes.\n" + progress(percentsOf(cases.size())) + afterLoop +
                  "\n[INF] layer.shp.mp file has been written out.\n[INF] Running time was: <T>\n")
        << name;
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(routableHeader() + sections)) << name;
}

// Checks RouteParam speed and class per type with no columns. 0x01 gives 7,4 and 0x08 gives 1,3.
// An unlisted type such as 0x0d gets speed 1, class 0, as does "x", which is not a number. 22 in
// decimal and 026 in octal are both 0x16, so they match it. 0x00001 reads as 0x01. "x" is the
// twentieth case, hence record 20 in the warning.
TEST(Routing, ClassAndSpeedFromTheType) {
    // The compiler's defaults by type (class, speed); any other type, or a
    // type that is no number, 0 and 1. Decimal and octal types count.
    checkParameters("Defaults",
                    {{"0x01", "", "", "7,4,0"},  {"0x02", "", "", "5,4,0"},  {"0x03", "", "", "4,3,0"},
                     {"0x04", "", "", "3,2,0"},  {"0x05", "", "", "3,1,0"},  {"0x06", "", "", "2,0,0"},
                     {"0x07", "", "", "2,0,0"},  {"0x08", "", "", "1,3,0"},  {"0x09", "", "", "2,4,0"},
                     {"0x0A", "", "", "1,0,0"},  {"0x0b", "", "", "2,4,0"},  {"0x0c", "", "", "2,0,0"},
                     {"0x16", "", "", "0,0,0"},  {"0x1a", "", "", "0,0,0"},  {"0x1b", "", "", "0,0,0"},
                     {"0x0d", "", "", "1,0,0"},  {"22", "", "", "0,0,0"},    {"026", "", "", "0,0,0"},
                     {"0x00001", "", "", "7,4,0"}, {"x", "", "", "1,0,0"}},
                    {}, "", "",
                    "\n[WRN] 1 records have a type value that is not a number, which map compilers reject "
                    "(first: record 20).",
                    {});
}

// With type 0x01 (speed 7), limits of 5 and 10 give speed 0, 11 and 25 give 1, 45 gives 2, 50
// gives 3, 85 gives 4, 100 gives 5, 120 gives 6 and 130 gives 7. 0 and "none" leave 7, and 0x06
// stays at 2 under 130. maybe, 2 and MAYBE are records 12 to 14, counted as three, though the
// values list reads only maybe and 2. Both the spaced and the = option forms are used.
TEST(Routing, OneWayAndSpeedColumns) {
    // One-way values in any case; against the stored direction the road is
    // written reversed. A speed limit caps the speed at its class; other
    // values leave it.
    checkParameters("Columns",
                    {{"0x01", "F", "", "7,4,1"},      {"0x01", "yes", "", "7,4,1"},  {"0x01", "TRUE", "", "7,4,1"},
                     {"0x01", "1", "", "7,4,1"},      {"0x01", "T", "", "7,4,1"},    {"0x01", "-1", "", "7,4,1"},
                     {"0x01", "REVERSE", "", "7,4,1"}, {"0x01", "B", "", "7,4,0"},   {"0x01", "No", "", "7,4,0"},
                     {"0x01", "false", "", "7,4,0"},  {"0x01", "0", "", "7,4,0"},    {"0x01", "maybe", "", "7,4,0"},
                     {"0x01", "2", "", "7,4,0"},      {"0x01", "MAYBE", "", "7,4,0"},
                     {"0x01", "", "5", "0,4,0"},      {"0x01", "", "10", "0,4,0"},   {"0x01", "", "11", "1,4,0"},
                     {"0x01", "", "25", "1,4,0"},     {"0x01", "", "45", "2,4,0"},   {"0x01", "", "50", "3,4,0"},
                     {"0x01", "", "85", "4,4,0"},     {"0x01", "", "100", "5,4,0"},  {"0x01", "", "120", "6,4,0"},
                     {"0x01", "", "130", "7,4,0"},    {"0x01", "", "30 mph", "2,4,0"}, {"0x01", "", "0", "7,4,0"},
                     {"0x01", "", "none", "7,4,0"},   {"0x06", "", "130", "2,0,0"},
                     // Blanks around a value; asterisks, a numeric column's null: empty.
                     {"0x01", " yes\t", "", "7,4,1"}, {"0x01", "\t-1 ", "", "7,4,1"}, {"0x01", "****", "", "7,4,0"}},
                    {"--oneway-column", "ONEWAY", "--speed-column=MAXSPEED"}, "", "",
                    "\n[WRN] 3 records have a one-way value that is not understood; they were written two-way "
                    "(first: record 12; values: maybe, 2).",
                    {});
}

// Checks road fields from type map rules. motorway gets end level 2, class 3 and speed 5, giving
// 5,3,0. track swaps the field order. residential sets only a speed and keeps class 0 from 0x06.
// service and the * rule take their types' defaults. The last motorway has a limit of 40, which
// caps speed 5 down to 2.
TEST(Routing, ClassAndSpeedFromTheTypeMap) {
    // Road fields after the type and end level, in either order; a rule
    // without them takes its type's defaults, and the speed column still
    // caps the rule's speed.
    const std::string typeMap =
        "motorway = 0x01 2 road_class=3 road_speed=5\n"
        "residential = 0x06 road_speed=3\n"
        "track = 0x0a road_speed=2 road_class=1\n"
        "service = 0x07 1\n"
        "* = 0x0d\n";
    std::vector<ParamCase> cases = {{"motorway", "", "", "5,3,0"},   {"residential", "", "", "3,0,0"},
                                    {"track", "", "", "2,1,0"},      {"service", "", "", "2,0,0"},
                                    {"other", "", "", "1,0,0"},      {"motorway", "", "40", "2,3,0"}};
    std::vector<Road> roads;
    std::string sections;
    // EndLevel lines follow the end level each rule gives, per case; the rules without one write
    // none.
    const std::string endLevels[] = {"EndLevel=2\n", "", "", "EndLevel=1\n", "", "EndLevel=2\n"};
    // The Type line is the rule's type, not the column value, per case.
    const std::string types[] = {"0x01", "0x06", "0x0a", "0x07", "0x0d", "0x01"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Roads lie 10 units apart, matching the longitudes 0, 10, …, 50 in the plain map below.
        const double x = 10.0 * static_cast<double>(i);
        roads.push_back({{{{x, 0}, {x + 1, 0}}}, cases[i].type, "r" + std::to_string(i + 1), "", cases[i].maxspeed});
        const int id = static_cast<int>(2 * i);
        sections += roadSection({{x, 0}, {x + 1, 0}}, types[i], "r" + std::to_string(i + 1), static_cast<int>(i + 1),
                                cases[i].param, {{0, id + 1}, {1, id + 2}}, endLevels[i]);
    }
    const fs::path dir = roadLayer("TypeMap", roads);
    writeFile(dir / "roads.types", typeMap);
    // With -q the run prints nothing on success, so the output is expected empty.
    const RunResult run = runProgram(
        dir, {"-q", "--routable", "--speed-column", "MAXSPEED", "--type-map", "roads.types", "layer.shp", "TYPE", "NAME", "n"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(routableHeader() + sections));

    // Without --routable the road fields are read and left aside.
    const RunResult plain = runProgram(dir, {"-q", "--type-map", "roads.types", "-o", "plain.mp", "layer.shp", "TYPE", "NAME", "n"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(readFile(dir / "plain.mp"),
              crlf(std::string(kDefaultHeader) +
                   "[POLYLINE]\nEndLevel=2\nData0=(0.000000,0.000000),(0.000000,1.000000)\nType=0x01\nLabel=r1\n[END]\n\n"
                   "[POLYLINE]\nData0=(0.000000,10.000000),(0.000000,11.000000)\nType=0x06\nLabel=r2\n[END]\n\n"
                   "[POLYLINE]\nData0=(0.000000,20.000000),(0.000000,21.000000)\nType=0x0a\nLabel=r3\n[END]\n\n"
                   "[POLYLINE]\nEndLevel=1\nData0=(0.000000,30.000000),(0.000000,31.000000)\nType=0x07\nLabel=r4\n[END]\n\n"
                   "[POLYLINE]\nData0=(0.000000,40.000000),(0.000000,41.000000)\nType=0x0d\nLabel=r5\n[END]\n\n"
                   "[POLYLINE]\nEndLevel=2\nData0=(0.000000,50.000000),(0.000000,51.000000)\nType=0x01\nLabel=r6\n[END]\n\n"));

    // Rules with road fields that are wrong.
    const struct {
        const char* name;
        const char* rule;
        std::string reason;
    } refused[] = {
        {"Class", "a = 0x01 road_class=5\n", "class not 0 to 4"},
        {"ClassText", "a = 0x01 2 road_class=x\n", "class not 0 to 4"},
        {"Speed", "a = 0x01 road_speed=8\n", "speed not 0 to 7"},
        {"SpeedEmpty", "a = 0x01 road_speed=\n", "speed not 0 to 7"},
        {"Unknown", "a = 0x01 road_lanes=2\n", "unknown field road_lanes"},
        {"LevelAfterFields", "a = 0x01 road_speed=3 2\n", "unknown field 2"},
        {"TextAfterFields", "a = 0x01 1 road_speed=3 x\n", "text after the end level"},
    };
    for (const auto& r : refused) {
        writeFile(dir / "bad.types", std::string("# roads\n") + r.rule);
        const RunResult result = runProgram(dir, {"--routable", "--type-map", "bad.types", "layer.shp", "TYPE", "NAME"});
        EXPECT_EQ(result.status, 1) << r.name;
        EXPECT_EQ(result.out, std::string(kBanner) + "[ERR] Type map bad.types, line 2: " + r.reason + ". Exiting...\n")
            << r.name;
    }
}

// Checks how --routable sets Routing=Y in a dictionary's header or in the built-in one. A Routing=
// key in any case and with blanks is rewritten in place. A second one is dropped. A key after
// [END-IMG ID] is left. Without a key, Routing=Y goes before the end marker, matched in any case,
// or at the end of the text.
TEST(Routing, HeaderSaysRoutingY) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* dictionary;  // nullptr: the built-in header
        std::string header;
        std::string messages;
    } cases[] = {
        // The dictionary's own Routing= lines become Routing=Y, in place.
        {"DictionaryRoutingN", {}, "[IMG ID]\nrouting = N\nLevels=2\n[END-IMG ID]\n",
         "[IMG ID]\nRouting=Y\nLevels=2\n[END-IMG ID]\n", "[INF] Using dictionary file: d.mp\n"},
        // Without one it gets it before [END-IMG ID], or at its end.
        // Several: one Routing=Y, where the first stood.
        {"DictionarySeveral", {}, "[IMG ID]\nRouting=N\nLevels=2\n Routing = y\n[END-IMG ID]\n",
         "[IMG ID]\nRouting=Y\nLevels=2\n[END-IMG ID]\n", "[INF] Using dictionary file: d.mp\n"},
        // A Routing= line after the header is no part of it.
        {"DictionaryRoutingAfter", {}, "[IMG ID]\nLevels=2\n[END-IMG ID]\nRouting=N\n",
         "[IMG ID]\nLevels=2\nRouting=Y\n[END-IMG ID]\nRouting=N\n", "[INF] Using dictionary file: d.mp\n"},
        {"DictionaryWithout", {}, "[IMG ID]\nLevels=2\n[END-IMG ID]\n; end\n",
         "[IMG ID]\nLevels=2\nRouting=Y\n[END-IMG ID]\n; end\n", "[INF] Using dictionary file: d.mp\n"},
        {"DictionaryWithoutEnd", {}, "Levels=2\n", "Levels=2\nRouting=Y\n", "[INF] Using dictionary file: d.mp\n"},
        // The end line in another case, as map compilers read it.
        {"DictionaryEndInLowerCase", {}, "[IMG ID]\nLevels=2\n[end-img id]\n",
         "[IMG ID]\nLevels=2\nRouting=Y\n[end-img id]\n", "[INF] Using dictionary file: d.mp\n"},
        // With the header options.
        {"HeaderOptions", {"--map-id", "42"}, nullptr, "", std::string(kNoDictionary) + "[INF] Using custom ID: 42\n"},
    };
    // Every case converts the same one-road layer, so the section part of the map is always one
    // road with nodes 1 and 2.
    for (const auto& c : cases) {
        const fs::path dir = roadLayer(std::string("Header.") + c.name, {{{{{0, 0}, {1, 0}}}, "0x06", "a"}});
        std::vector<std::string> args = {"--routable"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"layer.shp", "TYPE", "NAME", "n"});
        std::string header = c.header;
        if (c.dictionary != nullptr) {
            writeFile(dir / "d.mp", c.dictionary);
            // The dictionary is passed as the last argument, after the layer name, the columns and
            // "n".
            args.push_back("d.mp");
        } else {
            // Without a dictionary, --map-id 42 replaces the built-in ID. "ID=99999999" is 11
            // characters, so the expected header swaps exactly it for "ID=42".
            header = routableHeader();
            header.replace(header.find("ID=99999999"), 11, "ID=42");
        }
        const RunResult run = runProgram(dir, args);
        // One record gives one progress step, at 0%.
        EXPECT_EQ(maskRunningTime(run.out),
                  std::string(kBanner) + c.messages + "[INF] The layer.shp file contains Polyline elements.\n"
                  "[INF] Routing: 1 roads, 2 nodes.\n" + progress({0}) +
                      "\n[INF] layer.shp.mp file has been written out.\n[INF] Running time was: <T>\n")
            << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"),
                  crlf(header + roadSection({{0, 0}, {1, 0}}, "0x06", "a", 1, "2,0,0", {{0, 1}, {1, 2}})))
            << c.name;
    }
}

// Of the nine columns, TYPE and NAME feed the Type and Label lines. NODE and node_to are written
// as plain keys before RoadID. roadid, RouteParam, NOD1, Node and NodeFrom are dropped, and
// RoadID, RouteParam and the Nod lines come from the program.
TEST(Routing, ColumnsTheProgramWritesItselfAreLeftOut) {
    // With include-all, columns named like the routing keys would override
    // the program's own lines, and map compilers read every key starting
    // with "Nod" as a node: a routable map leaves them out, unwarned. Other
    // cases of "Nod" are no such key.
    const fs::path dir = scratchFolder("Routing.OwnKeys");
    Layer layer;
    layer.shapeType = SHPT_ARC;
    layer.fields = {{"TYPE", FTString, 8, 0},       {"NAME", FTString, 8, 0}, {"roadid", FTString, 8, 0},
                    {"RouteParam", FTString, 8, 0}, {"NOD1", FTString, 8, 0}, {"Node", FTString, 8, 0},
                    {"NodeFrom", FTString, 8, 0},   {"NODE", FTString, 8, 0}, {"node_to", FTString, 8, 0}};
    layer.shapes = {multiPart(SHPT_ARC, {{{0, 0}, {1, 0}}})};
    // The values line up with the fields above, so the written NODE=5 and node_to=102 show which
    // columns survived.
    layer.records = {{"0x06", "a", "77", "1,1", "0,9,0", "n", "101", "5", "102"}};
    writeLayer(dir / "layer", layer);
    const RunResult run = runProgram(dir, {"-q", "--routable", "layer.shp", "TYPE", "NAME"});
    EXPECT_EQ(run.out, "");
    const std::string written =
        routableHeader() + "[POLYLINE]\nData0=(0.000000,0.000000),(0.000000,1.000000)\nType=0x06\nLabel=a\n"
                           "NODE=5\nnode_to=102\nRoadID=1\nRouteParam=2,0,0,0,0,0,0,0,0,0,0,0\nNod1=0,1,0\n"
                           "Nod2=1,2,0\n[END]\n\n";
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(written));

    // Listed by name, they are left out too, and said so.
    const RunResult listed = runProgram(
        dir, {"-q", "--routable", "--columns", "RouteParam,NODE,Node,NOD1,node_to", "layer.shp", "TYPE", "NAME"});
    EXPECT_EQ(listed.out,
              "[WRN] The column RouteParam is not written: the sections of a routable map get their RoadID, "
              "RouteParam and Nod lines from the program.\n"
              "[WRN] The column Node is not written: the sections of a routable map get their RoadID, "
              "RouteParam and Nod lines from the program.\n"
              "[WRN] The column NOD1 is not written: the sections of a routable map get their RoadID, "
              "RouteParam and Nod lines from the program.\n");
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(written));
}

// One record per warning. Record 1 has a one-way value of maybe, record 2 the unlisted type zzz,
// record 3 no shape, record 4 a single position, and record 5 latitude 95. Record 6 is dropped by
// the "x = -" rule. The expected order of the warnings differs from the record order.
TEST(Routing, ClosingWarningsInTheirOrder) {
    // Every closing warning of a routable run at once: records without
    // coordinates, type values the type map does not list, one-way values
    // not understood, parts of one position, coordinates out of range (-q
    // leaves out the count of records a "-" rule left out).
    const fs::path dir = scratchFolder("Routing.ClosingWarnings");
    Layer layer;
    layer.shapeType = SHPT_ARC;
    layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 8, 0}, {"ONEWAY", FTString, 8, 0}};
    layer.shapes = {multiPart(SHPT_ARC, {{{0, 0}, {1, 0}}}), multiPart(SHPT_ARC, {{{0, 1}, {1, 1}}}), nullShape(),
                    multiPart(SHPT_ARC, {{{2, 0}, {2, 0}}}), multiPart(SHPT_ARC, {{{3, 95}, {4, 95}}}),
                    multiPart(SHPT_ARC, {{{5, 0}, {6, 0}}})};
    layer.records = {{"a", "r1", "maybe"}, {"zzz", "r2", ""}, {"a", "r3", ""},
                     {"a", "r4", ""},      {"a", "r5", ""},   {"x", "r6", ""}};
    writeLayer(dir / "layer", layer);
    writeFile(dir / "roads.types", "a = 0x06\nx = -\n");
    const RunResult run =
        runProgram(dir, {"-q", "--routable", "--oneway-column", "ONEWAY", "--type-map", "roads.types", "layer.shp",
                         "TYPE", "NAME", "n"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "[WRN] 1 records without coordinates were skipped (first: record 3).\n"
              "[WRN] 1 records have a type value the type map does not list and were skipped (first: record 2; "
              "values: zzz).\n"
              "[WRN] 1 records have a one-way value that is not understood; they were written two-way (first: "
              "record 1; values: maybe).\n"
              "[WRN] 1 records have a part with fewer than two distinct positions; it was written without routing "
              "(first: record 4).\n"
              "[WRN] 1 records have coordinates outside latitude -90..90 or longitude -180..180 (first: record 5).\n");
}

// A refused run must leave the existing layer.shp.mp with its old contents and create no other
// file. Refusals of the layer kind exit with status 1 after naming the layer's kind. Road options
// given without --routable exit with status 2 and the usage line, before any dictionary message.
TEST(Routing, Refusals) {
    // Built without setting shapeType, holding one point record.
    const auto pointLayer = [](const fs::path& dir) {
        Layer layer;
        layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 8, 0}};
        layer.shapes = {point(1, 2)};
        layer.records = {{"0x01", "a"}};
        writeLayer(dir / "layer", layer);
    };
    const auto polygonLayer = [](const fs::path& dir) {
        Layer layer;
        layer.shapeType = SHPT_POLYGON;
        layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 8, 0}};
        layer.shapes = {multiPart(SHPT_POLYGON, {{{0, 0}, {0, 1}, {1, 1}, {0, 0}}})};
        layer.records = {{"0x01", "a"}};
        writeLayer(dir / "layer", layer);
    };
    const struct {
        const char* name;
        // The captureless lambdas above convert to this plain function pointer.
        void (*makeLayer)(const fs::path&);
        std::vector<std::string> args;
        int status;
        std::string out;  // after the banner
    } cases[] = {
        {"PointLayer", pointLayer, {"--routable", "layer.shp", "TYPE", "NAME"}, 1,
         std::string(kNoDictionary) + "[INF] The layer.shp file contains Point elements.\n"
                                      "[ERR] --routable needs a line layer; the layer.shp file contains Point "
                                      "elements. Exiting...\n"},
        {"PolygonLayer", polygonLayer, {"--routable", "layer.shp", "TYPE", "NAME"}, 1,
         std::string(kNoDictionary) + "[INF] The layer.shp file contains Polygon elements.\n"
                                      "[ERR] --routable needs a line layer; the layer.shp file contains Polygon "
                                      "elements. Exiting...\n"},
        {"SpeedWithoutRoutable", pointLayer, {"--speed-column", "MAXSPEED", "layer.shp", "TYPE", "NAME"}, 2,
         std::string("[ERR] Option --speed-column needs --routable. Exiting...\n") + kUsageLine},
        {"OnewayWithoutRoutable", pointLayer, {"--oneway-column=ONEWAY", "layer.shp", "TYPE", "NAME"}, 2,
         std::string("[ERR] Option --oneway-column needs --routable. Exiting...\n") + kUsageLine},
    };
    for (const auto& c : cases) {
        const fs::path dir = scratchFolder(std::string("Routing.Refused.") + c.name);
        c.makeLayer(dir);
        // A known older map that no refusal may overwrite.
        writeFile(dir / "layer.shp.mp", "previous");
        const RunResult run = runProgram(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, std::string(kBanner) + c.out) << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), "previous") << c.name;
        // The folder must hold only the three layer files and the old map, with nothing written
        // beside them.
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"layer.dbf", "layer.shp", "layer.shp.mp", "layer.shx"}))
            << c.name;
    }

    // Road columns the table lacks: warned about, the run goes on.
    const fs::path dir = roadLayer("MissingColumns", {{{{{0, 0}, {1, 0}}}, "0x06", "a", "yes", "30"}});
    const RunResult run = runProgram(
        dir, {"-q", "--routable", "--speed-column", "maxspeed", "--oneway-column", "DIRECTION", "layer.shp", "TYPE", "NAME", "n"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "[WRN] The table has no column maxspeed; roads get no speed limit. Did you mean MAXSPEED?\n"
              "[WRN] The table has no column DIRECTION; roads are written two-way.\n");
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(routableHeader() + roadSection({{0, 0}, {1, 0}}, "0x06", "a", 1, "2,0,0", {{0, 1}, {1, 2}})));
}

// Appending with -a and --routable needs a target whose header says Routing=Y and which holds no
// RoadID key. The key is found in any case, after leading blanks and with blanks before =. A
// refusal exits with status 1 and leaves the file as it was. The appended road starts again at
// RoadID 1 and nodes 1 and 2.
TEST(Routing, Appending) {
    // Already in CRLF, so it is joined with crlf(section) without passing through crlf itself.
    const std::string routableMap = "[IMG ID]\r\nRouting=Y\r\nLevels=4\r\n[END-IMG ID]\r\n";
    const std::string section = roadSection({{0, 0}, {1, 0}}, "0x06", "a", 1, "2,0,0", {{0, 1}, {1, 2}});
    const struct {
        const char* name;
        std::string map;
        std::string reason;  // empty: appended
    } cases[] = {
        {"RoutableWithoutRoads", routableMap + "\r\n[POI]\r\nData0=(1.0,2.0)\r\nType=0x2f06\r\n[END]\r\n", ""},
        {"NoRoutingLine", "[IMG ID]\r\nLevels=4\r\n[END-IMG ID]\r\n", "its header does not say Routing=Y"},
        {"RoutingN", "[IMG ID]\r\nRouting=N\r\n[END-IMG ID]\r\n", "its header does not say Routing=Y"},
        {"HoldsRoads", routableMap + crlf(section),
         "it holds routable roads already; roads connect only within one run, so merge the road layers first"},
        {"HoldsRoadsAnyCase", routableMap + "[POLYLINE]\r\nroadid=5\r\n[END]\r\n",
         "it holds routable roads already; roads connect only within one run, so merge the road layers first"},
        {"HoldsRoadsAfterBlanks", routableMap + "[POLYLINE]\r\n \tRoadID=5\r\n[END]\r\n",
         "it holds routable roads already; roads connect only within one run, so merge the road layers first"},
        {"HoldsRoadsBlanksBeforeEquals", routableMap + "[POLYLINE]\r\nRoadID \t= 5\r\n[END]\r\n",
         "it holds routable roads already; roads connect only within one run, so merge the road layers first"},
        {"HoldsRoadsManyBlanks", routableMap + "[POLYLINE]\r\nRoadID" + std::string(40, ' ') + "=5\r\n[END]\r\n",
         "it holds routable roads already; roads connect only within one run, so merge the road layers first"},
        // Keys that merely start like it, or hold a blank, are no roads.
        {"RoadIdPrefixOnly", routableMap + "[POI]\r\nRoadIDs=5\r\nRoadID\r\nRoad ID=5\r\n[END]\r\n", ""},
    };
    for (const auto& c : cases) {
        const fs::path dir = roadLayer(std::string("Append.") + c.name, {{{{{0, 0}, {1, 0}}}, "0x06", "a"}});
        writeFile(dir / "map.mp", c.map);
        const RunResult run = runProgram(dir, {"-q", "-a", "--routable", "-o", "map.mp", "layer.shp", "TYPE", "NAME", "n"});
        // An empty reason means the run must succeed and append exactly one road section after the
        // old text.
        if (c.reason.empty()) {
            EXPECT_EQ(run.status, 0) << c.name;
            EXPECT_EQ(run.out, "") << c.name;
            EXPECT_EQ(readFile(dir / "map.mp"), c.map + crlf(section)) << c.name;
        } else {
            EXPECT_EQ(run.status, 1) << c.name;
            EXPECT_EQ(run.out, "[ERR] Cannot append to map.mp: " + c.reason + ". Exiting...\n") << c.name;
            EXPECT_EQ(readFile(dir / "map.mp"), c.map) << c.name;
        }
    }

    // A layer without --routable appends to a routable map as before.
    const fs::path dir = roadLayer("Append.Plain", {{{{{0, 0}, {1, 0}}}, "0x06", "a"}});
    writeFile(dir / "map.mp", routableMap + crlf(section));
    const RunResult run = runProgram(dir, {"-q", "-a", "-o", "map.mp", "layer.shp", "TYPE", "NAME", "n"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir / "map.mp"),
              routableMap + crlf(section + "[POLYLINE]\nData0=(0.000000,0.000000),(0.000000,1.000000)\nType=0x06\n"
                                           "Label=a\n[END]\n\n"));
}

}  // namespace
