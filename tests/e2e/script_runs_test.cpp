// Runs in scripts: --strict, inputs that never end or are far too large,
// and layers of other formats named by mistake.
#include <algorithm>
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

// Two points with the columns KIND and NAME.
fs::path twoPointLayer(const std::string& name) {
    const fs::path dir = scratchFolder("ScriptRuns." + name);
    Layer layer;
    layer.fields = {{"KIND", FTString, 8, 0}, {"NAME", FTString, 8, 0}};
    layer.shapes = {point(1, 2), point(3, 4)};
    layer.records = {{"0x01", "a"}, {"0x02", "b"}};
    writeLayer(dir / "layer", layer);
    return dir;
}

const char* const kTwoSections =
    "[POI]\r\nData0=(2.000000,1.000000)\r\nType=0x01\r\nLabel=a\r\n[END]\r\n\r\n"
    "[POI]\r\nData0=(4.000000,3.000000)\r\nType=0x02\r\nLabel=b\r\n[END]\r\n\r\n";

TEST(ScriptRuns, StrictFailsOnAnyWarning) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string before;       // the output path's content before the run; "" for none
        std::string out;          // standard output after the banner
    } cases[] = {
        // A warning before the loop (a missing column): the run still goes
        // to its end, then fails; nothing is written.
        {"MissingColumn", {"--strict", "layer.shp", "TYPE", "NAME"}, "",
         std::string(kNoDictionary) +
             "[WRN] The table has no column TYPE; sections get no Type line.\n"
             "[INF] The layer.shp file contains Point elements.\n" +
             progress({0, 50}) +
             "\n[ERR] Warnings were given and --strict is on; layer.shp.mp was not written. Exiting...\n"},
        // A closing warning; the map that was there stays as it was.
        {"ClosingWarning", {"--strict", "layer.shp", "NAME", "KIND"}, "previous map",
         std::string(kNoDictionary) + "[INF] The layer.shp file contains Point elements.\n" + progress({0, 50}) +
             "\n[WRN] 2 records have a type value that is not a number, which map compilers reject (first: "
             "record 1)."
             "\n[ERR] Warnings were given and --strict is on; layer.shp.mp was not written. Exiting...\n"},
        // Appending: the map is not changed.
        {"Append", {"--strict", "-a", "--end-level", "3", "layer.shp", "KIND", "NAME"},
         "[IMG ID]\r\nLevels=3\r\n[END-IMG ID]\r\n",
         "[INF] Appending to layer.shp.mp (code page none).\n"
         "[WRN] End level 3 reaches the header's widest level (Levels=3), which map compilers keep empty; such "
         "features show up to level 1.\n"
         "[INF] The layer.shp file contains Point elements.\n" +
             progress({0, 50}) +
             "\n[ERR] Warnings were given and --strict is on; layer.shp.mp was not changed. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = twoPointLayer(std::string("Strict.") + c.name);
        if (!c.before.empty()) writeFile(dir / "layer.shp.mp", c.before);
        const RunResult run = runProgram(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, std::string(kBanner) + c.out) << c.name;
        std::vector<std::string> entries = {"layer.dbf", "layer.shp", "layer.shx"};
        if (!c.before.empty()) {
            entries.insert(entries.begin(), "layer.shp.mp");
            EXPECT_EQ(readFile(dir / "layer.shp.mp"), c.before) << c.name;
        }
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(folderEntries(dir), entries) << c.name;
    }

    // Quiet: only the warning and the error, one line each. Without a
    // warning --strict changes nothing.
    const fs::path dir = twoPointLayer("Strict.Quiet");
    const RunResult quiet = runProgram(dir, {"-q", "--strict", "layer.shp", "KIND", "NOSUCH"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out,
              "[WRN] The table has no column NOSUCH; sections get no Label line.\n"
              "[ERR] Warnings were given and --strict is on; layer.shp.mp was not written. Exiting...\n");
    const RunResult clean = runProgram(dir, {"--strict", "layer.shp", "KIND", "NAME"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(maskRunningTime(clean.out), convertedRun("layer.shp", "Point", progress({0, 50})));
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(kDefaultHeader) + kTwoSections);
}

TEST(ScriptRuns, StrictHoldsBackMapsWrittenStraightInto) {
    // Standard output and a link to a file are written straight into, not
    // renamed into place: with --strict a failing run must send none of a
    // map larger than the output's buffer (over 1 MiB here), and a clean
    // run all of it.
    const fs::path dir = scratchFolder("ScriptRuns.StrictHeldBack");
    Layer layer;
    layer.fields = {{"KIND", FTString, 8, 0}, {"NAME", FTString, 8, 0}};
    for (int i = 0; i < 30000; ++i) {
        layer.shapes.push_back(point(i * 0.0001, 50));
        layer.records.push_back({i + 1 == 30000 ? "bad" : "0x2f06", "name"});
    }
    writeLayer(dir / "late", layer);
    layer.records.back()[0] = "0x2f06";
    writeLayer(dir / "clean", layer);
    const std::string failed =
        "[WRN] 1 records have a type value that is not a number, which map compilers reject (first: record "
        "30000).\n"
        "[ERR] Warnings were given and --strict is on; - was not written. Exiting...\n";

    const RunResult toStdout = runProgram(dir, {"-q", "--strict", "-o", "-", "late.shp", "KIND", "NAME"});
    EXPECT_EQ(toStdout.status, 1);
    EXPECT_EQ(toStdout.out, "");
    EXPECT_EQ(toStdout.err, failed);

    ASSERT_EQ(runProgram(dir, {"-q", "clean.shp", "KIND", "NAME"}).status, 0);
    const std::string cleanMap = readFile(dir / "clean.shp.mp");
    ASSERT_GT(cleanMap.size(), std::size_t{1} << 20);
    const RunResult cleanRun = runProgram(dir, {"-q", "--strict", "-o", "-", "clean.shp", "KIND", "NAME"});
    EXPECT_EQ(cleanRun.status, 0);
    EXPECT_EQ(cleanRun.err, "");
    EXPECT_TRUE(cleanRun.out == cleanMap) << "the map on standard output differs";

    writeFile(dir / "kept.mp", "previous map");
    fs::create_symlink("kept.mp", dir / "link.mp");
    const RunResult throughLink = runProgram(dir, {"-q", "--strict", "-o", "link.mp", "late.shp", "KIND", "NAME"});
    EXPECT_EQ(throughLink.status, 1);
    EXPECT_EQ(readFile(dir / "kept.mp"), "previous map");
    EXPECT_EQ(runProgram(dir, {"-q", "--strict", "-o", "link.mp", "clean.shp", "KIND", "NAME"}).status, 0);
    EXPECT_TRUE(readFile(dir / "kept.mp") == cleanMap) << "the map written through the link differs";
    EXPECT_TRUE(fs::is_symlink(dir / "link.mp"));

    // When the map cannot be held back (here a file size limit stops the
    // temporary file), the run fails and the link's file stays as it was.
    writeFile(dir / "kept.mp", "previous map");
    const RunResult cannotHold = runProgramAfter(dir, "ulimit -f 500; trap '' XFSZ;",
                                                 {"-q", "--strict", "-o", "link.mp", "clean.shp", "KIND", "NAME"});
    EXPECT_EQ(cannotHold.status, 1);
    EXPECT_EQ(cannotHold.out, "[ERR] Writing link.mp failed. Exiting...\n");
    EXPECT_EQ(readFile(dir / "kept.mp"), "previous map");
}

TEST(ScriptRuns, InputsBeyond64MiBAreRefused) {
    // A device that never ends, and a (sparse) file one byte too long: the
    // run ends before the output is touched.
    const fs::path dir = twoPointLayer("Bounded");
    writeFile(dir / "huge.txt", "");
    fs::resize_file(dir / "huge.txt", 64u * 1024u * 1024u + 1u);
    writeFile(dir / "layer.shp.mp", "previous");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"TypeMapDevice", {"--type-map", "/dev/zero", "layer.shp", "KIND", "NAME"},
         "[ERR] Type map /dev/zero is larger than 64 MiB. Exiting...\n"},
        {"TypeMapFile", {"--type-map", "huge.txt", "layer.shp", "KIND", "NAME"},
         "[ERR] Type map huge.txt is larger than 64 MiB. Exiting...\n"},
        {"DictionaryDevice", {"layer.shp", "KIND", "NAME", "y", "/dev/zero"},
         "[INF] Using dictionary file: /dev/zero\n[ERR] Dictionary file /dev/zero is larger than 64 MiB. Exiting...\n"},
        {"DictionaryFile", {"layer.shp", "KIND", "NAME", "y", "huge.txt"},
         "[INF] Using dictionary file: huge.txt\n[ERR] Dictionary file huge.txt is larger than 64 MiB. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runProgram(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, std::string(kBanner) + c.out) << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), "previous") << c.name;
    }
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"huge.txt", "layer.dbf", "layer.shp", "layer.shp.mp", "layer.shx"}));

    // Exactly 64 MiB is read; a pipe still works.
    fs::resize_file(dir / "huge.txt", 64u * 1024u * 1024u);
    const RunResult limit = runProgram(dir, {"-q", "--type-map", "huge.txt", "layer.shp", "KIND", "NAME"});
    EXPECT_EQ(limit.status, 1);
    EXPECT_EQ(limit.out, "[ERR] Type map huge.txt, line 1: no \"=\". Exiting...\n");
    const RunResult piped = runProgramAfter(
        dir, "mkfifo p.types && (printf '0x01 = 0x10\\n0x02 = 0x20\\n' > p.types &) &&",
        {"-q", "--type-map", "p.types", "layer.shp", "KIND", "NAME"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(readFile(dir / "layer.shp.mp"),
              crlf(std::string(kDefaultHeader) +
                   "[POI]\nData0=(2.000000,1.000000)\nType=0x10\nLabel=a\n[END]\n\n"
                   "[POI]\nData0=(4.000000,3.000000)\nType=0x20\nLabel=b\n[END]\n\n"));
}

TEST(ScriptRuns, LayersOfOtherFormats) {
    const fs::path dir = twoPointLayer("OtherFormats");
    const struct {
        const char* layer;
        std::string message;
    } cases[] = {
        {"roads.gpkg", "[ERR] roads.gpkg is not a shapefile layer; convert it first, for example with ogr2ogr -f "
                       "\"ESRI Shapefile\". Exiting...\n"},
        {"data/Roads.GeoJSON", "[ERR] data/Roads.GeoJSON is not a shapefile layer; convert it first, for example "
                               "with ogr2ogr -f \"ESRI Shapefile\". Exiting...\n"},
        {"planet.osm.pbf", "[ERR] planet.osm.pbf is not a shapefile layer; convert it first, for example with "
                           "ogr2ogr -f \"ESRI Shapefile\". Exiting...\n"},
        {"roads.ZIP", "[ERR] roads.ZIP is not a shapefile layer; unzip it first. Exiting...\n"},
        // Any other name: the .dbf is what is missing.
        {"roads.txt", "[ERR] No .dbf file found. Exiting...\n"},
        {"gpkg", "[ERR] No .dbf file found. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runProgram(dir, {c.layer, "KIND", "NAME"});
        EXPECT_EQ(run.status, 1) << c.layer;
        EXPECT_EQ(run.out, std::string(kBanner) + c.message) << c.layer;
    }
    // The layer's own .dbf beside it decides: layer.kml names layer.dbf.
    const RunResult beside = runProgram(dir, {"-q", "layer.kml", "KIND", "NAME"});
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(readFile(dir / "layer.kml.mp"), crlf(kDefaultHeader) + kTwoSections);
}

}  // namespace
