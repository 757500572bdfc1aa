// The built-in header's fields from options (--map-id, --map-name,
// --map-code-page), and headers that make a UTF-8 map.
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

// UTF-8 labels and map names, each paired with a case that converts it to a code page or keeps it
// as UTF-8.
const std::string kMoscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";  // Москва
const std::string kBeijing = "\xE5\x8C\x97\xE4\xBA\xAC";                          // 北京
const std::string kLodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";                         // Łódź

// Expected when appending to a map whose header has Codepage=65001. The trailing newline lets it
// be joined to the other messages.
const char* const kCodePage65001 =
    "[WRN] The header's Codepage=65001 stops mkgmap from reading the map; a header with "
    "LBLcoding=10 and no Codepage= line is read as UTF-8.\n";

// A point layer in UTF-8 (declared by its .cpg) with one label per record.
fs::path labelLayer(const std::string& name, const std::vector<std::string>& labels) {
    const fs::path dir = scratchFolder("HeaderOptions." + name);
    Layer layer;
    // KIND is the type column and NAME the label column; the width of 40 leaves room for
    // multi-byte UTF-8 labels.
    layer.fields = {{"KIND", FTString, 8, 0}, {"NAME", FTString, 40, 0}};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Record i sits at (i+1, 2), so its section shows Data0=(2.000000,i+1.000000); the third
        // record, for example, gets Data0=(2.000000,3.000000).
        layer.shapes.push_back(point(static_cast<double>(i + 1), 2.0));
        layer.records.push_back({"0x01", labels[i]});
    }
    writeLayer(dir / "layer", layer);
    // The .cpg makes the program read values as UTF-8 and convert them to the map's code page.
    writeFile(dir / "layer.cpg", "UTF-8");
    return dir;
}

// Returns LF text without a header; callers add the header and apply crlf.
std::string sections(const std::vector<std::string>& labels) {
    std::string text;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        text += "[POI]\nData0=(2.000000," + std::to_string(i + 1) + ".000000)\nType=0x01\nLabel=" + labels[i] +
                "\n[END]\n\n";
    }
    return text;
}

// The built-in header with lines replaced: each pair is a line of the block
// and what stands there instead ("" drops the line).
std::string headerWith(const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string header = kDefaultHeader;
    for (const auto& [line, replacement] : replacements) {
        // Searching with the newline means only a line that ends right there matches, not one that
        // continues past the searched text.
        const std::size_t at = header.find(line + "\n");
        if (at == std::string::npos) ADD_FAILURE() << line;
        // Replacements apply in order to the header as edited so far. An empty one removes the
        // line together with its newline, so {"Codepage=1250", ""} leaves no Codepage= line.
        header.replace(at, line.size() + 1, replacement.empty() ? "" : replacement + "\n");
    }
    return header;
}

TEST(HeaderOptions, FillTheBuiltInBlock) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> header;
        std::string messages;  // after the no-dictionary line
        std::vector<std::string> labels;
        // The labels as they should appear in the map after conversion, in the same order as
        // labels.
        std::vector<std::string> written;
    } cases[] = {
        {"IdAndName", {"--map-id", "00012345", "--map-name=Brno roads"},
         {{"ID=99999999", "ID=00012345"}, {"Name=test_map", "Name=Brno roads"}},
         "[INF] Using custom ID: 00012345\n[INF] Using custom map name: Brno roads\n"
         "[INF] Text is converted from UTF-8 to code page 1250.\n",
         {"a"}, {"a"}},
        // The name is converted like the values: to code page 1250 here.
        {"NameIn1250", {"--map-name", kLodz}, {{"Name=test_map", "Name=\xA3\xF3\x64\x9F"}},
         "[INF] Using custom map name: " + kLodz + "\n" + "[INF] Text is converted from UTF-8 to code page 1250.\n",
         {kLodz}, {"\xA3\xF3\x64\x9F"}},
        {"CodePage1251", {"--map-code-page", "1251"}, {{"Codepage=1250", "Codepage=1251"}},
         "[INF] Text is converted from UTF-8 to code page 1251.\n", {kMoscow}, {"\xCC\xEE\xF1\xEA\xE2\xE0"}},
        {"CodePage932", {"--map-code-page=932"}, {{"Codepage=1250", "Codepage=932"}},
         "[INF] Text is converted from UTF-8 to code page 932.\n", {kBeijing}, {"\x96\x6B\x8B\x9E"}},
        // UTF-8: LBLcoding=10 and no Codepage= line; the text stays UTF-8
        // and so does the name, in every spelling of the option's value.
        {"Utf8", {"--map-code-page", "UTF-8", "--map-name", kMoscow},
         {{"LBLcoding=9", "LBLcoding=10"}, {"Codepage=1250", ""}, {"Name=test_map", "Name=" + kMoscow}},
         "[INF] Using custom map name: " + kMoscow + "\n", {kMoscow, kBeijing, kLodz}, {kMoscow, kBeijing, kLodz}},
        {"Utf8Lower", {"--map-code-page", "utf8"}, {{"LBLcoding=9", "LBLcoding=10"}, {"Codepage=1250", ""}}, "",
         {kLodz}, {kLodz}},
        {"Utf8Number", {"--map-code-page", "65001"}, {{"LBLcoding=9", "LBLcoding=10"}, {"Codepage=1250", ""}}, "",
         {kLodz}, {kLodz}},
    };
    for (const auto& c : cases) {
        const fs::path dir = labelLayer(std::string("Fill.") + c.name, c.labels);
        std::vector<std::string> args = c.options;
        // The options come before the layer file and the two column names.
        for (const char* a : {"layer.shp", "KIND", "NAME"}) args.push_back(a);
        const RunResult run = runProgram(dir, args);
        EXPECT_EQ(run.status, 0) << c.name;
        std::vector<int> percents;
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            // Same rounding as elsewhere: the three labels of Utf8 report 0, 33 and 67.
            percents.push_back(static_cast<int>(100.0 * static_cast<double>(i) / static_cast<double>(c.labels.size()) + 0.5));
        }
        EXPECT_EQ(maskRunningTime(run.out),
                  convertedRun("layer.shp", "Point", progress(percents), "", std::string(kNoDictionary) + c.messages))
            << c.name;
        // The header is the default one with the case's line replacements, followed by the
        // converted labels.
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), crlf(headerWith(c.header) + sections(c.written))) << c.name;
    }
}

TEST(HeaderOptions, CommandLineErrors) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"IdTooLong", {"--map-id", "123456789", "layer.shp", "KIND", "NAME"},
         "[ERR] Map ID 123456789 is not 1 to 8 digits. Exiting...\n"},
        {"IdNotDigits", {"--map-id", "12a4", "layer.shp", "KIND", "NAME"},
         "[ERR] Map ID 12a4 is not 1 to 8 digits. Exiting...\n"},
        {"IdSigned", {"--map-id=-1", "layer.shp", "KIND", "NAME"}, "[ERR] Map ID -1 is not 1 to 8 digits. Exiting...\n"},
        {"NameWithLf", {"--map-name", "a\nb", "layer.shp", "KIND", "NAME"},
         "[ERR] Map name cannot hold a line break. Exiting...\n"},
        {"NameWithCr", {"--map-name", "a\rb", "layer.shp", "KIND", "NAME"},
         "[ERR] Map name cannot hold a line break. Exiting...\n"},
        {"CodePage1252x", {"--map-code-page", "1259", "layer.shp", "KIND", "NAME"},
         "[ERR] Map code page 1259 is not one of 874, 932, 936, 949, 950, 1250 to 1258, UTF-8. Exiting...\n"},
        {"CodePageName", {"--map-code-page", "latin2", "layer.shp", "KIND", "NAME"},
         "[ERR] Map code page latin2 is not one of 874, 932, 936, 949, 950, 1250 to 1258, UTF-8. Exiting...\n"},
        // The options fill the built-in block only.
        {"WithDictionary", {"--map-id", "1", "layer.shp", "KIND", "NAME", "y", "dict.mp"},
         "[ERR] Option --map-id cannot be given with a dictionary or --append. Exiting...\n"},
        {"NameWithAppend", {"-a", "--map-name", "x", "layer.shp", "KIND", "NAME"},
         "[ERR] Option --map-name cannot be given with a dictionary or --append. Exiting...\n"},
        {"CodePageWithAppend", {"--map-code-page", "UTF-8", "--append", "layer.shp", "KIND", "NAME"},
         "[ERR] Option --map-code-page cannot be given with a dictionary or --append. Exiting...\n"},
    };
    for (const auto& c : cases) {
        const fs::path dir = labelLayer(std::string("Errors.") + c.name, {"a"});
        // A map from an earlier run is put in place, so that the last check can show a failed run
        // leaves it untouched.
        writeFile(dir / "layer.shp.mp", "previous");
        const RunResult run = runProgram(dir, c.args);
        // Status 2 marks a command-line error; the output is then just the banner, one error and
        // the usage line.
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.out, std::string(kBanner) + c.message + kUsageLine) << c.name;
        EXPECT_EQ(readFile(dir / "layer.shp.mp"), "previous") << c.name;
    }
}

TEST(HeaderOptions, Utf8HeadersOfMapsAppendedTo) {
    // A map made with --map-code-page UTF-8 takes later layers in UTF-8 and
    // says so; a header with Codepage=65001 stays UTF-8 and is warned about.
    const struct {
        const char* name;
        std::string header;
        std::string messages;
    } cases[] = {
        {"LblCoding10", "[IMG ID]\r\nLBLcoding=10\r\nLevels=4\r\n[END-IMG ID]\r\n",
         "[INF] Appending to map.mp (code page UTF-8).\n"},
        {"Codepage65001", "[IMG ID]\r\nLBLcoding=9\r\nCodepage=65001\r\n[END-IMG ID]\r\n",
         std::string("[INF] Appending to map.mp (code page 65001).\n") + kCodePage65001},
    };
    for (const auto& c : cases) {
        const fs::path dir = labelLayer(std::string("Append.") + c.name, {kBeijing});
        // The existing map holds only a header; the run must keep it byte for byte and add the
        // sections after it.
        writeFile(dir / "map.mp", c.header);
        // -a appends to the map that -o names, so no no-dictionary line is printed, only the
        // appending message.
        const RunResult run = runProgram(dir, {"-a", "-o", "map.mp", "layer.shp", "KIND", "NAME"});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(maskRunningTime(run.out),
                  std::string(kBanner) + c.messages + "[INF] The layer.shp file contains Point elements.\n" +
                      progress({0}) + "\n[INF] map.mp file has been written out.\n[INF] Running time was: <T>\n")
            << c.name;
        // In both cases the label is written as stored UTF-8, after the unchanged header.
        EXPECT_EQ(readFile(dir / "map.mp"), c.header + crlf(sections({kBeijing}))) << c.name;
    }

    // Built with the option, then appended to: one UTF-8 map of two layers.
    const fs::path dir = labelLayer("Append.Built", {kMoscow});
    // ASSERT stops the test if the build fails, since the append below needs the map it writes;
    // the value "utf-8" is one more spelling of the option.
    ASSERT_EQ(runProgram(dir, {"-q", "--map-code-page", "utf-8", "-o", "map.mp", "layer.shp", "KIND", "NAME"}).status, 0);
    const RunResult second = runProgram(dir, {"-q", "-a", "-o", "map.mp", "layer.shp", "KIND", "NAME"});
    // With -q nothing is printed, so the code page message of the append is not checked here.
    EXPECT_EQ(second.out, "");
    // The same layer is appended once more, so the map ends with the same section twice under the
    // one UTF-8 header.
    EXPECT_EQ(readFile(dir / "map.mp"),
              crlf(headerWith({{"LBLcoding=9", "LBLcoding=10"}, {"Codepage=1250", ""}}) + sections({kMoscow}) +
                   sections({kMoscow})));
}

}  // namespace
