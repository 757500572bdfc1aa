// Threaded runs (--threads): layers large enough for many batches, records
// that straddle the batches' bounds, and failures in the middle of a
// threaded run, against the run on one thread.
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "expected.h"
#include "layer_writer.h"
#include "program_run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const char* const kUtm33Prj =
    "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
    "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
    "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],"
    "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",15.0],PARAMETER["
    "\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";

// Records of very different sizes (1 to 70,000 vertices, more than a batch
// holds), null records, parts, coordinates that cannot be converted or lie
// out of range, values with line breaks and text beyond ASCII: about
// 300,000 vertices in all. `projected` writes UTM zone 33N coordinates.
Layer mixedLayer(int shapeType, bool projected) {
    // Records are built in two rounds over the nine sizes, so n runs from 1 to 18 here; n % 9
    // makes records 9 and 18 null, which is the "2 records without coordinates" warning the
    // threads test looks for.
    Layer layer;
    layer.shapeType = shapeType;
    layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 20, 0}, {"NOTE", FTString, 10, 0}};
    // The ninth size, 12, is never drawn: in both rounds that record is null.
    const int sizes[] = {1, 2, 5, 100, 3000, 70000, 7, 65536, 12};
    const double x0 = projected ? 400000.0 : 16.0;
    const double y0 = projected ? 5400000.0 : 49.0;
    const double step = projected ? 3.0 : 0.00003;
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        for (const int size : sizes) {
            ++n;
            if (n % 9 == 0) {
                layer.shapes.push_back(nullShape());
            } else if (shapeType == SHPT_POINT) {
                layer.shapes.push_back(point(x0 + step * n, y0 + step * size));
            } else {
                std::vector<std::vector<std::pair<double, double>>> parts(1);
                for (int i = 0; i < size; ++i) {
                    // A new part starts every 20,000 vertices, so 70,000 vertices give parts of
                    // 20,000, 20,000, 20,000 and 10,000, and 65,536 give a last part of 5,536.
                    if (i > 0 && i % 20000 == 0) parts.emplace_back();
                    // x wraps every 997 vertices while y climbs one step per 997, and the 0.1 *
                    // step * n and step * n offsets keep records apart.
                    parts.back().emplace_back(x0 + step * (i % 997) + 0.1 * step * n, y0 + step * (i / 997) + step * n);
                }
                // A closed ring for polygons, and a vertex back on the
                // first for lines (a cut of a routable map).
                for (auto& part : parts) part.push_back(part.front());
                layer.shapes.push_back(multiPart(shapeType, parts));
            }
            // Type is 0x06 when n is a multiple of 4; names get a CR LF break when n is a multiple
            // of 5; NOTE holds non-ASCII UTF-8 bytes when n is a multiple of 3.
            layer.records.push_back({n % 4 == 0 ? "0x06" : "0x2f06", "r" + std::to_string(n) + (n % 5 == 0 ? "\r\nx" : ""),
                                     n % 3 == 0 ? "\xC5\x81\xC3\xB3" : "plain"});
        }
    }
    // Many small records after the large ones: batches end on their record
    // count too.
    for (int i = 0; i < 9000; ++i) {
        // n keeps counting past 18, but the small shapes are placed by i, and their names use i.
        ++n;
        // Lines and polygons get a four-vertex shape whose last vertex repeats the first.
        layer.shapes.push_back(shapeType == SHPT_POINT ? point(x0 + step * i, y0 - step * (i % 50))
                                                       : multiPart(shapeType, {{{x0 + step * i, y0}, {x0 + step * i, y0 + step},
                                                                                {x0 + step * (i + 1), y0}, {x0 + step * i, y0}}}));
        layer.records.push_back({"0x06", "s" + std::to_string(i), ""});
    }
    // Beyond the world: out of range as stored, or not convertible.
    Shape far = shapeType == SHPT_POINT ? point(projected ? 1e30 : 200.0, projected ? 1e30 : 95.0)
                                        : multiPart(shapeType, {{{projected ? 1e30 : 200.0, projected ? 1e30 : 95.0},
                                                                 {x0, y0}, {x0 + step, y0 + step}}});
    layer.shapes.push_back(far);
    layer.records.push_back({"0x06", "far", ""});
    return layer;
}

// The run's result and the map it left, or "" when out.mp was not written.
struct Conversion {
    RunResult run;
    std::string map;
};

// Arguments are ordered as --threads N -o out.mp, then the extra options, then the layer and its
// TYPE and NAME columns.
Conversion convert(const fs::path& dir, const std::string& nThreads, const std::vector<std::string>& options,
                   const std::string& layer) {
    std::vector<std::string> args = {"--threads", nThreads, "-o", "out.mp"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {layer, "TYPE", "NAME"});
    Conversion conversion;
    conversion.run = runProgram(dir, args);
    conversion.map = fs::exists(dir / "out.mp") ? readFile(dir / "out.mp") : "";
    // Removing out.mp lets each call start without it, so a run that writes nothing reads back as
    // "".
    fs::remove(dir / "out.mp");
    return conversion;
}

TEST(Threads, ManyBatchesGiveTheSameBytes) {
    const struct {
        const char* name;
        int shapeType;
        bool projected;
        std::vector<std::string> options;
    } cases[] = {
        {"Lines", SHPT_ARC, false, {}},
        {"LinesUtm", SHPT_ARC, true, {}},
        {"Polygons", SHPT_POLYGON, false, {"--end-level", "1"}},
        {"PolygonsUtm", SHPT_POLYGON, true, {}},
        {"Points", SHPT_POINT, false, {}},
        {"PointsUtm", SHPT_POINT, true, {"--layer-code-page", "UTF-8"}},
        {"Roads", SHPT_ARC, false, {"--routable"}},
        {"RoadsUtm", SHPT_ARC, true, {"--routable"}},
    };
    for (const auto& c : cases) {
        const fs::path dir = scratchFolder(std::string("Threads.") + c.name);
        writeLayer(dir / "layer", mixedLayer(c.shapeType, c.projected));
        // Only projected cases get the .prj; without it the coordinates are taken as they are
        // stored.
        if (c.projected) writeFile(dir / "layer.prj", kUtm33Prj);
        writeFile(dir / "layer.cpg", "UTF-8");
        const Conversion single = convert(dir, "1", c.options, "layer.shp");
        // ASSERT ends the whole test, since the threaded runs below have nothing to be compared
        // against.
        ASSERT_EQ(single.run.status, 0) << c.name << single.run.out;
        // The closing warnings the layer is made to draw.
        EXPECT_NE(single.run.out.find("[WRN] 2 records without coordinates were skipped"), std::string::npos)
            << c.name << single.run.out;
        EXPECT_NE(single.run.out.find(c.projected ? "cannot be converted to WGS 84" : "outside latitude -90..90"),
                  std::string::npos)
            << c.name << single.run.out;
        // Each threaded run must match the one-thread run in status, console output, error output
        // and map bytes.
        for (const char* nThreads : {"2", "4"}) {
            const Conversion threaded = convert(dir, nThreads, c.options, "layer.shp");
            EXPECT_EQ(threaded.run.status, single.run.status) << c.name << " " << nThreads;
            // Running time is the one part of the output allowed to differ.
            EXPECT_EQ(maskRunningTime(threaded.run.out), maskRunningTime(single.run.out)) << c.name << " " << nThreads;
            EXPECT_EQ(threaded.run.err, single.run.err) << c.name << " " << nThreads;
            // EXPECT_TRUE keeps a failure from printing the whole map.
            EXPECT_TRUE(threaded.map == single.map) << c.name << " " << nThreads << ": the maps differ";
        }
    }
}

TEST(Threads, OptionValues) {
    const fs::path dir = scratchFolder("Threads.Values");
    Layer layer;
    layer.fields = {{"TYPE", FTString, 8, 0}, {"NAME", FTString, 8, 0}};
    layer.shapes = {point(1, 2), point(3, 4)};
    layer.records = {{"0x01", "a"}, {"0x02", "b"}};
    writeLayer(dir / "layer", layer);
    // Each value is refused with status 2 and the usage line: zero, 65, a sign, a letter, a
    // leading zero, or a fraction.
    for (const char* value : {"0", "65", "-1", "x", "01", "2.5"}) {
        const RunResult run = runProgram(dir, {"--threads", value, "layer.shp", "TYPE", "NAME"});
        EXPECT_EQ(run.status, 2) << value;
        EXPECT_EQ(run.out, std::string(kBanner) + "[ERR] Option --threads does not take the value " + value +
                               ". Exiting...\n" + kUsageLine)
            << value;
    }
    // The accepted values include both ends, 1 and 64, given in the --threads=value form.
    for (const char* value : {"1", "8", "64"}) {
        EXPECT_EQ(runProgram(dir, {"-q", "--threads=" + std::string(value), "layer.shp", "TYPE", "NAME"}).status, 0)
            << value;
    }
}

TEST(Threads, WriteFailingInTheMiddle) {
    // A file size limit stops the temporary file midway; the threaded run
    // ends as the single one does, and leaves the map that was there.
    const fs::path dir = scratchFolder("Threads.WriteFails");
    writeLayer(dir / "layer", mixedLayer(SHPT_ARC, false));
    std::vector<RunResult> runs;
    for (const char* nThreads : {"1", "4"}) {
        writeFile(dir / "layer.shp.mp", "previous");
        // ulimit -f caps the size of files the run may write. Ignoring SIGXFSZ makes the oversized
        // write fail with an error instead of killing the process.
        runs.push_back(runProgramAfter(dir, "ulimit -f 2000; trap '' XFSZ;",
                                       {"-q", "--threads", nThreads, "layer.shp", "TYPE", "NAME"}));
        EXPECT_EQ(runs.back().status, 1) << nThreads;
        const std::string failed = "[ERR] Writing layer.shp.mp failed. Exiting...\n";
        ASSERT_GE(runs.back().out.size(), failed.size()) << nThreads;
        EXPECT_EQ(runs.back().out.substr(runs.back().out.size() - failed.size()), failed) << nThreads;
        // runs.front() is the one-thread run, so the four-thread run must print the same lines up
        // to the failure. On the first pass the run is compared with itself.
        EXPECT_EQ(runs.back().out, runs.front().out) << nThreads;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), "previous") << nThreads;
        // No temporary file is left beside the layer.
        EXPECT_EQ(folderEntries(dir),
                  (std::vector<std::string>{"layer.dbf", "layer.shp", "layer.shp.mp", "layer.shx"}))
            << nThreads;
    }
}

TEST(Threads, SignalInTheMiddle) {
    // The console is a pipe nobody reads: once it is full the run waits in
    // the middle of its loop, workers and all, until the signal comes.
    const fs::path dir = scratchFolder("Threads.Signal");
    writeLayer(dir / "layer", mixedLayer(SHPT_ARC, false));
    writeFile(dir / "layer.shp.mp", "previous");
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    // The program is started by hand, not through runProgram, so its stdout can be a pipe that the
    // test never reads.
    const pid_t pid = fork();
    if (pid == 0) {
        // SIGTERM goes back to its default action so that the kill below ends the program.
        std::signal(SIGTERM, SIG_DFL);
        dup2(console[1], 1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        // 127 marks a child that failed before exec, and the status check below then fails.
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::string program = programPath();
        std::vector<std::string> args = {program, "--threads", "4", "layer.shp", "TYPE", "NAME"};
        std::vector<char*> argv;
        // argv points into args, which stays alive until execv.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The parent closes its write end, so the child holds the only writer.
    close(console[1]);
    bool started = false;
    // The loop polls up to 1000 times, 10 ms apart, for a .tmp file, which shows the conversion
    // has begun.
    for (int i = 0; i < 1000 && !started; ++i) {
        for (const std::string& name : folderEntries(dir)) started |= name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // WNOHANG returns 0 while the child still runs, here blocked on the full pipe.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run should wait for its console";
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The read end is closed only after the child is reaped; closing it earlier would end the
    // blocked write with a pipe error instead of the signal.
    close(console[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // After SIGTERM the temporary file is gone and the previous map is untouched.
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"layer.dbf", "layer.shp", "layer.shp.mp", "layer.shx"}));
    EXPECT_EQ(readFile(dir / "layer.shp.mp"), "previous");
}

}  // namespace
