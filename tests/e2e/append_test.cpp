// --append: one map from several layers. The sections of each layer are
// added to an existing map, in its header's code page, and a failing
// append leaves the map as it was.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "expected.h"
#include "layer_writer.h"
#include "program_run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Both points have a TYPE and NAME record, paired with the shapes by index. All three layers share
// these two string columns, so every run can pass TYPE NAME.
Layer pointLayer() {
    Layer layer;
    layer.shapes = {point(16.6, 49.2), point(16.7, 49.3)};
    layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 20, 0}};
    layer.records = {{"0x2f06", "Hotel"}, {"0x2c05", "Museum"}};
    return layer;
}

Layer lineLayer() {
    Layer layer;
    layer.shapeType = SHPT_ARC;
    layer.shapes = {multiPart(SHPT_ARC, {{{16.6, 49.2}, {16.61, 49.21}}})};
    layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 20, 0}};
    layer.records = {{"0x06", "Husova"}};
    return layer;
}

Layer areaLayer() {
    Layer layer;
    layer.shapeType = SHPT_POLYGON;
    // The ring's first and last vertices match, which closes it.
    layer.shapes = {multiPart(SHPT_POLYGON, {{{16.6, 49.2}, {16.6, 49.3}, {16.7, 49.3}, {16.6, 49.2}}})};
    layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 20, 0}};
    layer.records = {{"0x3c", "Lake"}};
    return layer;
}

// What a run without --append writes after the built-in header.
std::string sectionsOf(const fs::path& dir, const std::string& layer) {
    // A run without --append gives the reference text. The prefix check makes sure that cutting at
    // header.size() removes exactly the built-in header.
    const RunResult run = runProgram(dir, {"-q", "-o", layer + ".alone", layer + ".shp", "TYPE", "NAME"});
    EXPECT_EQ(run.status, 0) << layer;
    const std::string file = readFile(dir / (layer + ".alone"));
    const std::string header = crlf(kDefaultHeader);
    EXPECT_EQ(file.substr(0, header.size()), header) << layer;
    fs::remove(dir / (layer + ".alone"));
    return file.substr(header.size());
}

// Each test names its own scratch folder, which holds the points, roads and areas layers that the
// tests convert.
fs::path threeLayers(const std::string& name) {
    const fs::path dir = scratchFolder("Append." + name);
    writeLayer(dir / "points", pointLayer());
    writeLayer(dir / "roads", lineLayer());
    writeLayer(dir / "areas", areaLayer());
    return dir;
}

// The expected map holds the built-in header once, followed by the sections of points, roads and
// areas in the order they are added.
TEST(Append, ThreeLayersMakeOneMap) {
    const fs::path dir = threeLayers("ThreeLayers");
    const std::string expected =
        crlf(kDefaultHeader) + sectionsOf(dir, "points") + sectionsOf(dir, "roads") + sectionsOf(dir, "areas");
    // The first run writes a new map with the header and the points sections. The later runs use
    // --append, so they add sections only.
    ASSERT_EQ(runProgram(dir, {"-q", "-o", "map.mp", "points.shp", "TYPE", "NAME"}).status, 0);
    const RunResult roads = runProgram(dir, {"--append", "-o", "map.mp", "roads.shp", "TYPE", "NAME"});
    EXPECT_EQ(roads.status, 0);
    // The appending run names the code page it found in the existing header, 1250 for the built-in
    // one. progress({0}) stands for the single road record at 0%.
    EXPECT_EQ(maskRunningTime(roads.out),
              std::string(kBanner) + "[INF] Appending to map.mp (code page 1250).\n"
                                     "[INF] The roads.shp file contains Polyline elements.\n" +
                  progress({0}) + "\n[INF] map.mp file has been written out.\n[INF] Running time was: <T>\n");
    // Without -o the output path is derived as always.
    fs::rename(dir / "map.mp", dir / "areas.shp.mp");
    // With no -o, the output for areas.shp is areas.shp.mp, which is why the map was renamed
    // first. -a is the short spelling of --append.
    EXPECT_EQ(runProgram(dir, {"-a", "areas.shp", "TYPE", "NAME"}).status, 0);
    EXPECT_EQ(readFile(dir / "areas.shp.mp"), expected);
}

TEST(Append, TextTakesTheExistingHeadersCodePage) {
    // A map whose header says UTF-8 (LBLcoding=10, no Codepage= line), and a
    // layer in code page 1250: the appended labels are UTF-8. The header has
    // no LF at its very end, so a line end comes first.
    const fs::path dir = scratchFolder("Append.CodePage");
    Layer layer = pointLayer();
    // The labels are code page 1250 bytes, and points.cpg declares them as such. The expected file
    // below shows them as UTF-8.
    layer.records = {{"0x2f06", "Kr\xE1lovo Pole"}, {"0x2c05", "\xC8" "ern\xE1 Pole"}};
    writeLayer(dir / "points", layer);
    writeFile(dir / "points.cpg", "1250");
    const std::string header = "; made by hand\r\n\r\n[IMG ID]\r\nLBLcoding=10\r\nLevels=2\r\n[END-IMG ID]";
    writeFile(dir / "map.mp", header);
    const RunResult run = runProgram(dir, {"-a", "--end-level", "3", "-o", "map.mp", "points.shp", "TYPE", "NAME"});
    EXPECT_EQ(run.status, 0);
    // The warning comes from end level 3 set against Levels=2 in the hand-made header.
    // progress({0, 50}) covers the two records.
    EXPECT_EQ(maskRunningTime(run.out),
              std::string(kBanner) + "[INF] Appending to map.mp (code page UTF-8).\n"
                                     "[INF] Text is converted from 1250 to code page 65001.\n"
                                     "[WRN] End level 3 reaches the header's widest level (Levels=2), which map "
                                     "compilers keep empty; such features show up to level 0.\n"
                                     "[INF] The points.shp file contains Point elements.\n" +
                  progress({0, 50}) + "\n[INF] map.mp file has been written out.\n[INF] Running time was: <T>\n");
    // The header bytes stay exactly as written. The appended text starts with CR LF and then one
    // POI per point, latitude first in Data0.
    EXPECT_EQ(readFile(dir / "map.mp"),
              header + crlf("\n[POI]\nEndLevel=3\nData0=(49.200000,16.600000)\nType=0x2f06\nLabel=Kr\xC3\xA1lovo Pole\n[END]\n\n"
                            "[POI]\nEndLevel=3\nData0=(49.300000,16.700000)\nType=0x2c05\nLabel=\xC4\x8C" "ern\xC3\xA1 Pole\n[END]\n\n"));
}

TEST(Append, Refusals) {
    // Each case gets a fresh folder, and prepare sets up map.mp there, or leaves it missing. Every
    // case must be refused with status 1, and reason completes the error line.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::string reason;
    } cases[] = {
        {"Missing", [](const fs::path&) {}, "no such file"},
        {"DanglingLink", [](const fs::path& d) { fs::create_symlink("gone.mp", d / "map.mp"); }, "no such file"},
        {"Folder", [](const fs::path& d) { fs::create_directories(d / "map.mp"); }, "cannot be read"},
        {"Empty", [](const fs::path& d) { writeFile(d / "map.mp", ""); }, "no map header"},
        {"TextBeforeHeader", [](const fs::path& d) { writeFile(d / "map.mp", "x\n[IMG ID]\n[END-IMG ID]\n"); },
         "no map header"},
        {"NoHeaderEnd", [](const fs::path& d) { writeFile(d / "map.mp", ";a\n[IMG ID]\nID=1\n[END]\n"); },
         "no map header"},
        {"SectionsOnly", [](const fs::path& d) { writeFile(d / "map.mp", "[POI]\nData0=(1,2)\n[END]\n"); },
         "no map header"},
    };
    for (const auto& c : cases) {
        const fs::path dir = threeLayers(std::string("Refused.") + c.name);
        c.prepare(dir);
        const RunResult run = runProgram(dir, {"-a", "-o", "map.mp", "roads.shp", "TYPE", "NAME"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, std::string(kBanner) + "[ERR] Cannot append to map.mp: " + c.reason + ". Exiting...\n")
            << c.name;
    }
    // A file the user may not write: run as nobody when the tests run as
    // root, who may write any file.
    const bool root = geteuid() == 0;
    // When the tests do not run as root, mode 0444 alone makes the map unwritable. As root, the
    // run drops to uid and gid 65534 through setpriv. If setpriv is missing, the block is skipped.
    if (!root || std::system("command -v setpriv > /dev/null 2>&1") == 0) {
        const fs::path dir = threeLayers("Refused.ReadOnly");
        writeFile(dir / "map.mp", "[IMG ID]\n[END-IMG ID]\n");
        fs::permissions(dir / "map.mp", fs::perms(0444));
        // The folder is opened to everyone so the unprivileged user can reach the layers and the
        // map.
        fs::permissions(dir, fs::perms(0777));
        const RunResult run = runProgramAfter(
            dir, root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "",
            {"-a", "-o", "map.mp", "roads.shp", "TYPE", "NAME"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, std::string(kBanner) + "[ERR] Cannot append to map.mp: cannot be written. Exiting...\n");
        // The refused run must leave the map's bytes as they were.
        EXPECT_EQ(readFile(dir / "map.mp"), "[IMG ID]\n[END-IMG ID]\n");

        // A map the user may write in a folder that takes no new file is
        // appended to in place.
        fs::permissions(dir / "map.mp", fs::perms(0666));
        // For uid 65534, mode 0755 leaves the folder readable but closed to new files. When the
        // test runs as the owner, the folder stays writable.
        fs::permissions(dir, fs::perms(0755));
        const RunResult inPlace = runProgramAfter(
            dir, root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "",
            {"-q", "-a", "-o", "map.mp", "roads.shp", "TYPE", "NAME"});
        EXPECT_EQ(inPlace.status, 0) << inPlace.out;
        // The hand-written header is kept, not swapped for the built-in one. Only the roads
        // sections follow it.
        EXPECT_EQ(readFile(dir / "map.mp"), "[IMG ID]\n[END-IMG ID]\n" + sectionsOf(dir, "roads"));
    }
}

TEST(Append, CommandLineErrors) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"Dictionary", {"-a", "roads.shp", "TYPE", "NAME", "y", "d.mp"},
         "[ERR] A dictionary, map ID or map name cannot be given with --append. Exiting...\n"},
        {"MapName", {"roads.shp", "TYPE", "NAME", "y", "d.mp", "1", "Map"},
         "[ERR] A dictionary, map ID or map name cannot be given with --append. Exiting...\n"},
        {"StandardOutput", {"roads.shp", "TYPE", "NAME"},
         "[ERR] --append needs an output file, not standard output. Exiting...\n"},
        {"FlagWithValue", {"--append=yes", "roads.shp", "TYPE", "NAME"},
         "[ERR] Option --append does not take the value yes. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = threeLayers(std::string("Usage.") + c.name);
        writeFile(dir / "d.mp", "[IMG ID]\n[END-IMG ID]\n");
        std::vector<std::string> args = c.args;
        // MapName puts the long --append in front, and it has a map ID and map name after the
        // dictionary arguments.
        if (std::string(c.name) == "MapName") args.insert(args.begin(), "--append");
        const bool toDash = std::string(c.name) == "StandardOutput";
        // StandardOutput gets -a -o - in front. Its message is checked on standard error, while
        // the others are checked on standard output.
        if (toDash) args.insert(args.begin(), {"-a", "-o", "-"});
        const RunResult run = runProgram(dir, args);
        // Usage errors exit with status 2, which tells them apart from the refusals' status 1.
        // Each message ends with the usage line.
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(toDash ? run.err : run.out, std::string(kBanner) + c.message + kUsageLine) << c.name;
    }
}

TEST(Append, FailingAppendsLeaveTheMapAsItWas) {
    const struct {
        const char* name;
        std::string shellPrefix;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"UnreadableLayer", "", [](const fs::path& d) { fs::remove(d / "roads.dbf"); }},
        {"RefusedKind", "",
         [](const fs::path& d) {
             // Two SHPT_ARCZ polylines replace the roads layer. This test expects the append of
             // that shape kind to fail with status 1.
             Layer layer = lineLayer();
             layer.shapeType = SHPT_ARCZ;
             layer.shapes = {multiPart(SHPT_ARCZ, {{{1, 2}, {3, 4}}}), multiPart(SHPT_ARCZ, {{{1, 2}, {3, 4}}})};
             layer.records = {{"0x01", "a"}, {"0x02", "b"}};
             writeLayer(d / "roads", layer);
         }},
        // The copy of the map fits below the file size limit, its new
        // sections do not.
        {"WriteFailsMidway", "ulimit -f 200; trap '' XFSZ;",
         [](const fs::path& d) {
             // 3000 polylines with long labels give far more output than the copied map. trap ''
             // XFSZ makes the oversize write return an error instead of ending the process by
             // signal.
             Layer layer = lineLayer();
             layer.shapes.clear();
             layer.records.clear();
             for (int i = 0; i < 3000; ++i) {
                 layer.shapes.push_back(multiPart(SHPT_ARC, {{{16.6, 49.2}, {16.61, 49.21}, {16.62, 49.2}}}));
                 layer.records.push_back({"0x06", "Street number " + std::to_string(i)});
             }
             writeLayer(d / "roads", layer);
         }},
    };
    for (const auto& c : cases) {
        // Each failure is tried on the map itself and through a symlink, and each try gets its own
        // folder.
        for (const bool throughLink : {false, true}) {
            const std::string name = std::string(c.name) + (throughLink ? ".Link" : ".File");
            const fs::path dir = threeLayers("Failing." + name);
            c.prepare(dir);
            // The map to append to is written fresh from the points layer. It is given mode 0640,
            // and the check after the run confirms the mode was kept.
            ASSERT_EQ(runProgram(dir, {"-q", "-o", "real.mp", "points.shp", "TYPE", "NAME"}).status, 0);
            fs::permissions(dir / "real.mp", fs::perms(0640));
            const std::string before = readFile(dir / "real.mp");
            if (throughLink) fs::create_symlink("real.mp", dir / "map.mp");
            const std::string target = throughLink ? "map.mp" : "real.mp";
            // The listing is taken before the run. After the run it must be the same, so a failed
            // append may leave no extra file in the folder.
            const std::vector<std::string> entries = folderEntries(dir);
            const RunResult run = runProgramAfter(dir, c.shellPrefix, {"-q", "-a", "-o", target, "roads.shp", "TYPE", "NAME"});
            EXPECT_EQ(run.status, 1) << name << run.out;
            EXPECT_EQ(readFile(dir / "real.mp"), before) << name;
            EXPECT_EQ(folderEntries(dir), entries) << name;
            // Masking with 07777 compares the permission bits, including setuid, setgid and
            // sticky, and ignores the file type bits.
            struct stat info {};
            ASSERT_EQ(stat((dir / "real.mp").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
            // When the append went through a link, map.mp must still be a link afterwards.
            if (throughLink) {
                EXPECT_TRUE(fs::is_symlink(dir / "map.mp")) << name;
            }
        }
    }
}

// Appending through map.mp writes into real.mp. map.mp stays a symlink, and real.mp gains exactly
// the roads sections after its old contents.
TEST(Append, LinksAreAppendedThrough) {
    const fs::path dir = threeLayers("Link");
    ASSERT_EQ(runProgram(dir, {"-q", "-o", "real.mp", "points.shp", "TYPE", "NAME"}).status, 0);
    const std::string before = readFile(dir / "real.mp");
    fs::create_symlink("real.mp", dir / "map.mp");
    EXPECT_EQ(runProgram(dir, {"-q", "-a", "-o", "map.mp", "roads.shp", "TYPE", "NAME"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "map.mp"));
    EXPECT_EQ(readFile(dir / "real.mp"), before + sectionsOf(dir, "roads"));
}

}  // namespace
