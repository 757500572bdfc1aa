#include "fuzz_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "driver.h"

namespace orvtesselfuzz {
namespace {

std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

bool writeBytes(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Writes bytes to path, or removes path when the input holds no such file,
// so nothing of an earlier input survives into this one.
void placeFile(const std::string& path, const std::string_view* bytes) {
    if (bytes != nullptr) {
        if (!writeBytes(path, *bytes)) {
            std::fprintf(stderr, "fuzz harness: cannot write %s\n", path.c_str());
            std::abort();
        }
    } else {
        std::remove(path.c_str());
    }
}

// The whole file, or nothing when there is no readable regular file.
std::optional<std::string> fileContent(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

[[noreturn]] void failCheck(const char* what, const std::string& path) {
    std::fprintf(stderr, "fuzz harness: %s: %s\n", what, path.c_str());
    std::abort();
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every section the converter writes ends so; a map cut short does not.
constexpr std::string_view kSectionEnd = "[END]\r\n\r\n";

// A converter run must never leave its temporary output file behind.
void checkNoTemporaryFiles(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".tmp") failCheck("temporary file left behind", entry.path());
    }
}

// The name of column `index` as the table's header stores it (11 bytes,
// NUL padded), read straight from the bytes; empty when out of range.
// Reading it here rather than through shapelib keeps the choice of the type
// and label columns independent of how shapelib copes with the header.
std::string columnName(std::string_view dbf, std::size_t index) {
    const std::size_t offset = 32 + 32 * index;
    if (dbf.size() < offset + 11 || dbf[offset] == '\r') return std::string();
    const std::string_view raw = dbf.substr(offset, 11);
    return std::string(raw.substr(0, raw.find('\0')));
}

std::size_t columnCount(std::string_view dbf) {
    std::size_t n = 0;
    while (dbf.size() >= 32 + 32 * (n + 1) && dbf[32 + 32 * n] != '\r' && n < 1000) ++n;
    return n;
}

std::string chooseColumn(std::string_view dbf, unsigned choice) {
    const std::size_t nColumns = columnCount(dbf);
    switch (choice) {
        case 0:
            return columnName(dbf, 0);
        case 1:
            return columnName(dbf, 1);
        case 2:
            return nColumns > 0 ? columnName(dbf, nColumns - 1) : std::string();
        default:
            return "NO_SUCH_COLUMN";
    }
}

// The choices of one input, decoded from bytes 0 to 3.
struct Choices {
    unsigned typeColumn = 0;
    unsigned labelColumn = 0;
    unsigned includeAll = 0;
    unsigned nTrailing = 0;
    bool layerWithoutSuffix = false;
    bool dictionaryMissing = false;
    bool oddText = false;
    bool dictionaryFolder = false;
    bool extended = false;
    // Bit 6 of byte 1, only with `extended`: three threads, so that the
    // threaded passes run on the small layers an input holds.
    bool threads = false;
    // Bytes 2 and 3, only with `extended`.
    unsigned typeMap = 0;
    unsigned endLevel = 0;
    bool quiet = false;
    bool endOfOptions = false;
    unsigned runs = 0;
    unsigned layerCodePage = 0;
    unsigned output = 0;
    bool outputExists = false;
    // Bytes 4 and 5, only with `extended` and `moreOptions`.
    bool moreOptions = false;
    bool routable = false;
    unsigned speedColumn = 0;
    unsigned onewayColumn = 0;
    bool strict = false;
    unsigned lateOption = 0;
    unsigned keys = 0;
    unsigned columns = 0;
    unsigned mapCodePage = 0;
    bool hugeFiles = false;
    bool headerOptions = false;
};

enum Runs : unsigned { kOneRun = 0, kAppend = 1, kRunThenAppend = 2, kAppendThroughLink = 3 };

// The arguments of one converter run; the strings live as long as it does.
class Arguments {
public:
    void add(std::string argument) { strings_.push_back(std::move(argument)); }
    int run() {
        std::vector<const char*> argv;
        for (const std::string& s : strings_) argv.push_back(s.c_str());
        // The converter installs handlers for these signals that remove its
        // temporary file and end the process; outside a run, the fuzzer's
        // own handlers (final statistics, clean exit on SIGINT) come back.
        static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
        struct sigaction saved[std::size(kSignals)] {};
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
        const int status = orvtessel::runConverter(static_cast<int>(argv.size()), argv.data());
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
        // ORVTESSEL_FUZZ_TRACE set: each run's arguments and exit status on
        // standard error, for reading what an artifact does.
        static const bool trace = std::getenv("ORVTESSEL_FUZZ_TRACE") != nullptr;
        if (trace) {
            std::string line = "fuzz harness: run";
            for (const std::string& s : strings_) line += " '" + s + "'";
            std::fprintf(stderr, "%s -> %d\n", line.c_str(), status);
        }
        return status;
    }

private:
    std::vector<std::string> strings_;
};

struct RunPaths {
    std::string folder;
    std::string layer;       // as given to the converter
    std::string typeColumn;
    std::string labelColumn;
    std::string dictionary;  // the dictionary argument
    std::string typeMap;     // the file the input's type map is written to
    std::string typeMapArgument;  // what --type-map names
    // Column names for the options that take one (the first, second and
    // last table column).
    std::string firstColumn;
    std::string secondColumn;
    std::string lastColumn;
};

constexpr const char* kNoSuchColumn = "NO_SUCH_COLUMN";

std::string pickColumn(const RunPaths& paths, unsigned choice) {
    switch (choice) {
        case 1:
            return paths.firstColumn;
        case 2:
            return paths.secondColumn;
        case 3:
            return paths.lastColumn;
        default:
            return kNoSuchColumn;
    }
}

// The options of bytes 4 and 5 (routing, --strict, --key, --columns, the
// header options); the header options not for an append run, which the
// converter refuses them with.
void addMoreOptions(Arguments& arguments, const Choices& c, const RunPaths& paths, bool append) {
    if (!c.moreOptions) return;
    if (c.routable) arguments.add("--routable");
    // A column name that is empty (a table without columns) is refused as
    // an empty value; kept, so that is fuzzed too.
    static const unsigned kSpeedColumns[] = {0, 1, 3, 4};
    static const unsigned kOnewayColumns[] = {0, 2, 3, 4};
    if (c.speedColumn != 0) {
        arguments.add("--speed-column");
        arguments.add(pickColumn(paths, kSpeedColumns[c.speedColumn]));
    }
    if (c.onewayColumn != 0) arguments.add("--oneway-column=" + pickColumn(paths, kOnewayColumns[c.onewayColumn]));
    if (c.strict) arguments.add("--strict");
    switch (c.keys) {
        case 1:
            arguments.add("--key");
            arguments.add(paths.firstColumn + "=CityName");
            break;
        case 2:
            arguments.add("--key=" + paths.secondColumn + "=StreetDesc");
            arguments.add("--key");
            arguments.add(paths.lastColumn + "=HouseNumber");
            break;
        case 3:
            // Odd ones: a column the table lacks with a key as long as keys
            // go; a key given twice in different case; a program's key.
            if (c.oddText) {
                arguments.add("--key=" + paths.firstColumn + "=nodes7");
            } else {
                arguments.add("--key");
                arguments.add(std::string(kNoSuchColumn) + "=Label2_abcdefghijklmnopqrstuvw");
                arguments.add("--key");
                arguments.add(paths.firstColumn + "=Zip");
                arguments.add("--key");
                arguments.add(paths.secondColumn + "=ZIP");
            }
            break;
        default:
            break;
    }
    switch (c.columns) {
        case 1:
            arguments.add("--columns");
            arguments.add(paths.secondColumn + "," + paths.firstColumn);
            break;
        case 2:
            arguments.add("--columns=" + paths.lastColumn + "," + kNoSuchColumn + "," + paths.firstColumn);
            break;
        case 3:
            // Odd ones: an empty name, or a name listed twice; then the
            // option again, whose list counts.
            arguments.add("--columns");
            arguments.add(c.oddText ? paths.firstColumn + ",," + paths.lastColumn
                                    : paths.lastColumn + "," + paths.lastColumn);
            arguments.add("--columns=" + paths.lastColumn);
            break;
        default:
            break;
    }
    if (append) return;
    static const char* const kMapCodePages[] = {nullptr, "UTF-8", "1251", nullptr};
    if (c.mapCodePage == 3) {
        arguments.add("--map-code-page");
        arguments.add(c.oddText ? "1249" : "65001");
    } else if (kMapCodePages[c.mapCodePage] != nullptr) {
        arguments.add("--map-code-page=" + std::string(kMapCodePages[c.mapCodePage]));
    }
    if (c.headerOptions) {
        if (c.oddText) {
            arguments.add("--map-id=123456789");
            arguments.add("--map-name");
            arguments.add("Stra\xC3\x9F\re");
        } else {
            arguments.add("--map-id");
            arguments.add("00004711");
            arguments.add("--map-name=Stra\xC3\x9F\xE4" "e [END]");
        }
    }
}

// The options before the positional arguments: type map, end level, -q,
// code page and output, as the choices select them.
void addOptions(Arguments& arguments, const Choices& c, const RunPaths& paths, bool append,
                const std::string& outputPath) {
    if (c.quiet) arguments.add("-q");
    if (c.threads) {
        arguments.add("--threads");
        arguments.add("3");
    }
    switch (c.typeMap) {
        case 1:
            arguments.add("--type-map");
            arguments.add(paths.typeMapArgument);
            break;
        case 2:
            arguments.add("--type-map=" + paths.typeMapArgument);
            break;
        case 3:
            arguments.add("--type-map");
            arguments.add(paths.folder + "/folder.mp");
            break;
        default:
            break;
    }
    if (c.endLevel >= 1 && c.endLevel <= 10) {
        arguments.add("--end-level");
        arguments.add(std::to_string(c.endLevel - 1));
    } else if (c.endLevel == 11) {
        arguments.add("--end-level");
        arguments.add("10");
    } else if (c.endLevel >= 12) {
        arguments.add("--end-level=" + std::to_string((c.endLevel - 12) * 3));
    }
    static const char* const kCodePages[] = {nullptr,        "UTF-8", "1252",         "CP1251",
                                             "ISO-8859-2",   "cp866", "windows-1250", "CP99999"};
    if (kCodePages[c.layerCodePage] != nullptr) {
        arguments.add("--layer-code-page");
        arguments.add(kCodePages[c.layerCodePage]);
    }
    addMoreOptions(arguments, c, paths, append);
    if (append) arguments.add(c.output == 3 ? "--append" : "-a");
    switch (c.output) {
        case 1:
            arguments.add("-o");
            arguments.add(outputPath);
            break;
        case 2:
            arguments.add("-o");
            arguments.add("-");
            break;
        case 3:
            arguments.add("--output=" + outputPath);
            break;
        default:
            break;
    }
    if (c.endOfOptions) arguments.add("--");
}

void addPositional(Arguments& arguments, const Choices& c, const RunPaths& paths, bool append,
                   const std::string& mapId, const std::string& mapName) {
    arguments.add(paths.layer);
    arguments.add(paths.typeColumn);
    arguments.add(paths.labelColumn);
    // An append run takes no dictionary: its trailing arguments are dropped.
    const unsigned nTrailing = append ? 0 : c.nTrailing;
    if (c.includeAll != 0 || nTrailing != 0) {
        static const char* const kIncludeAll[] = {"y", "n", "y", ""};
        arguments.add(kIncludeAll[c.includeAll]);
    }
    if (nTrailing >= 1) arguments.add(paths.dictionary);
    if (nTrailing >= 2) arguments.add(mapId);
    if (nTrailing >= 3) arguments.add(mapName);
    // An option spelled after the layer (a command-line error, unless "--"
    // came before the layer).
    if (c.moreOptions) {
        switch (c.lateOption) {
            case 1:
                arguments.add("-q");
                break;
            case 2:
                arguments.add("--routable");
                break;
            case 3:
                arguments.add("--map-id=1");
                break;
            default:
                break;
        }
    }
}

// A routable run's roads, in what the run added: each [POLYLINE] section
// with a RoadID= line is a road; RoadID values are 1, 2, 3, ... in order,
// and its NodK= lines count K from 1 and hold vertex indices that grow
// strictly, the first 0 and the last the index of the Data0= line's last
// pair.
void checkRoads(std::string_view added, const std::string& outputPath) {
    int nextRoadId = 1;
    bool inPolyline = false;
    long long nPairs = -1;
    bool isRoad = false;
    int nextNod = 1;
    long long lastVertex = -1;
    const auto startsWith = [](std::string_view line, std::string_view prefix) {
        if (line.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
            if (lower(line[i]) != lower(prefix[i])) return false;
        }
        return true;
    };
    const auto number = [](std::string_view text, std::size_t& at) -> long long {
        long long value = -1;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (text[at] - '0');
            if (value > 1000000000LL) return -1;
            ++at;
        }
        return value;
    };
    while (!added.empty()) {
        std::size_t end = added.find("\r\n");
        const std::string_view line = added.substr(0, end);
        added.remove_prefix(end == std::string_view::npos ? added.size() : end + 2);
        if (line == "[POLYLINE]") {
            inPolyline = true;
            nPairs = -1;
            isRoad = false;
            nextNod = 1;
            lastVertex = -1;
            continue;
        }
        if (!inPolyline) continue;
        if (line == "[END]") {
            if (isRoad && (nextNod < 3 || lastVertex != nPairs - 1)) {
                failCheck("road without a node at its last vertex", outputPath);
            }
            inPolyline = false;
            continue;
        }
        if (nPairs < 0 && startsWith(line, "Data0=")) {
            nPairs = 0;
            for (const char ch : line) nPairs += ch == '(' ? 1 : 0;
        } else if (startsWith(line, "RoadID=")) {
            std::size_t at = 7;
            if (isRoad || number(line, at) != nextRoadId || at != line.size()) {
                failCheck("RoadID out of order", outputPath);
            }
            ++nextRoadId;
            isRoad = true;
        } else if (isRoad && startsWith(line, "Nod")) {
            std::size_t at = 3;
            const long long k = number(line, at);
            if (k != nextNod || at >= line.size() || line[at] != '=') failCheck("node lines out of order", outputPath);
            ++at;
            const long long vertex = number(line, at);
            if (vertex < 0 || vertex <= lastVertex || vertex >= nPairs || (k == 1 && vertex != 0)) {
                failCheck("node vertex index out of order or past the road", outputPath);
            }
            lastVertex = vertex;
            ++nextNod;
        }
    }
}

// After a run: no temporary file stays; a failed run leaves the output
// path as it was; a successful one into a file leaves a whole map there.
// `before` is the output path's content before the run (nothing: absent).
void checkRun(int status, const std::string& folder, const std::string& outputPath, bool toFile,
              bool append, bool defaultHeader, bool routable, const std::optional<std::string>& before) {
    checkNoTemporaryFiles(folder);
    const std::optional<std::string> after = fileContent(outputPath);
    if (status != 0 || !toFile) {
        if (after != before) failCheck("output changed by a run that wrote none", outputPath);
        return;
    }
    if (!after) failCheck("successful run left no output", outputPath);
    std::string_view added = *after;
    if (append) {
        if (!before || after->compare(0, before->size(), *before) != 0) {
            failCheck("appending changed the existing map", outputPath);
        }
        added.remove_prefix(before->size());
        if (!before->empty() && before->back() != '\n') {
            if (added.substr(0, 2) != "\r\n") failCheck("appended sections not on a new line", outputPath);
            added.remove_prefix(2);
        }
    } else if (defaultHeader) {
        constexpr std::string_view kHeaderEnd = "[END-IMG ID]\r\n\r\n";
        const std::size_t end = added.find(kHeaderEnd);
        if (end == std::string_view::npos) failCheck("map without its header", outputPath);
        added.remove_prefix(end + kHeaderEnd.size());
    } else {
        // A dictionary's copy: every line ends with CR LF.
        if (!added.empty() && !endsWith(added, "\r\n")) failCheck("map cut short", outputPath);
        return;
    }
    if (!added.empty() && !endsWith(added, kSectionEnd)) failCheck("map cut short", outputPath);
    // After a dictionary's copy where its sections begin is not known; the
    // roads of runs with the built-in header and of append runs are checked.
    if (routable) checkRoads(added, outputPath);
}

}  // namespace

void initializeHarness() {
    std::string& folder = scratchFolder();
    if (!folder.empty()) return;
    char pattern[] = "/tmp/orvtessel-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("fuzz harness: mkdtemp");
        std::abort();
    }
    folder = pattern;
    // A normal exit (the replay, a fuzz run that ends by time) leaves no
    // scratch folder behind; after a crash it stays, with the files of the
    // input that crashed.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder(), ignored);
    });
    std::string dictionaryFolder = folder + "/folder.mp";
    if (mkdir(dictionaryFolder.c_str(), 0700) != 0) {
        std::perror("fuzz harness: mkdir");
        std::abort();
    }
    std::fflush(stdout);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull == -1 || dup2(devNull, STDOUT_FILENO) == -1) {
        std::perror("fuzz harness: redirecting standard output");
        std::abort();
    }
    close(devNull);
}

void runOneInput(const std::uint8_t* data, std::size_t size) {
    initializeHarness();
    const std::string& folder = scratchFolder();

    const auto byteAt = [&](std::size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    Choices c;
    const unsigned choice0 = byteAt(0);
    const unsigned choice1 = byteAt(1);
    c.typeColumn = choice0 & 3u;
    c.labelColumn = (choice0 >> 2) & 3u;
    c.includeAll = (choice0 >> 4) & 3u;
    c.nTrailing = (choice0 >> 6) & 3u;
    c.layerWithoutSuffix = (choice1 & 1u) != 0;
    c.dictionaryMissing = (choice1 & 2u) != 0;
    c.oddText = (choice1 & 4u) != 0;
    c.dictionaryFolder = (choice1 & 8u) != 0;
    c.extended = (choice1 & 16u) != 0;
    std::size_t nHeader = 2;
    if (c.extended) {
        const unsigned choice2 = byteAt(2);
        const unsigned choice3 = byteAt(3);
        c.typeMap = choice2 & 3u;
        c.endLevel = (choice2 >> 2) & 15u;
        c.quiet = (choice2 & 64u) != 0;
        c.endOfOptions = (choice2 & 128u) != 0;
        c.runs = choice3 & 3u;
        c.layerCodePage = (choice3 >> 2) & 7u;
        c.output = (choice3 >> 5) & 3u;
        c.outputExists = (choice3 & 128u) != 0;
        nHeader = 4;
        c.moreOptions = (choice1 & 32u) != 0;
        c.threads = (choice1 & 64u) != 0;
    }
    if (c.moreOptions) {
        const unsigned choice4 = byteAt(4);
        const unsigned choice5 = byteAt(5);
        c.routable = (choice4 & 1u) != 0;
        c.speedColumn = (choice4 >> 1) & 3u;
        c.onewayColumn = (choice4 >> 3) & 3u;
        c.strict = (choice4 & 32u) != 0;
        c.lateOption = (choice4 >> 6) & 3u;
        c.keys = choice5 & 3u;
        c.columns = (choice5 >> 2) & 3u;
        c.mapCodePage = (choice5 >> 4) & 3u;
        c.hugeFiles = (choice5 & 64u) != 0;
        c.headerOptions = (choice5 & 128u) != 0;
        nHeader = 6;
    }
    if (nHeader > size) nHeader = size;
    std::string_view rest(reinterpret_cast<const char*>(data) + nHeader, size - nHeader);

    // .shp, .shx, .dbf, dictionary, .prj, .cpg, and with the extended
    // choices the type map and the existing map: split at the separators.
    const std::size_t maxParts = c.extended ? 8 : 6;
    std::array<std::string_view, 8> parts{};
    std::size_t nParts = 0;
    const std::string_view separator(kSeparator, kSeparatorSize);
    while (nParts + 1 < maxParts) {
        const std::size_t at = rest.find(separator);
        if (at == std::string_view::npos) break;
        parts[nParts++] = rest.substr(0, at);
        rest.remove_prefix(at + kSeparatorSize);
    }
    parts[nParts++] = rest;
    const auto part = [&](std::size_t i) { return nParts > i ? &parts[i] : nullptr; };

    const std::string base = folder + "/layer";
    placeFile(base + ".shp", part(0));
    placeFile(base + ".shx", part(1));
    placeFile(base + ".dbf", part(2));
    const std::string dictionaryPath = folder + "/dictionary.mp";
    placeFile(dictionaryPath, part(3));
    placeFile(base + ".prj", part(4));
    placeFile(base + ".cpg", part(5));
    RunPaths paths;
    paths.folder = folder;
    paths.typeMap = folder + "/types.txt";
    placeFile(paths.typeMap, part(6));
    paths.typeMapArgument = paths.typeMap;
    if (c.hugeFiles) {
        // Files past the converter's 64 MiB limit for a dictionary or type
        // map: sparse regular files one byte over it, or (odd text) a
        // device that never ends.
        constexpr off_t kPastLimit = (off_t{64} << 20) + 1;
        if (c.oddText) {
            paths.typeMapArgument = "/dev/zero";
        } else {
            for (const std::string& path : {dictionaryPath, paths.typeMap}) {
                if (truncate(path.c_str(), kPastLimit) != 0 && (errno != ENOENT)) failCheck("cannot extend", path);
            }
        }
    }
    // Output of the previous input must not be what this one appends to.
    const std::string outputFile = folder + "/out.mp";
    const std::string linkPath = folder + "/link.mp";
    for (const std::string& old : {base + ".shp.mp", base + ".mp", outputFile, linkPath}) {
        std::remove(old.c_str());
    }

    const std::string_view dbf = nParts > 2 ? parts[2] : std::string_view();
    paths.layer = c.layerWithoutSuffix ? base : base + ".shp";
    paths.typeColumn = chooseColumn(dbf, c.typeColumn);
    paths.firstColumn = chooseColumn(dbf, 0);
    paths.secondColumn = chooseColumn(dbf, 1);
    paths.lastColumn = chooseColumn(dbf, 2);
    paths.labelColumn = chooseColumn(dbf, c.labelColumn);
    paths.dictionary = dictionaryPath;
    if (c.dictionaryMissing) paths.dictionary = folder + "/missing.mp";
    if (c.dictionaryFolder) paths.dictionary = folder + "/folder.mp";
    if (c.hugeFiles && c.oddText && c.nTrailing != 0) paths.dictionary = "/dev/zero";
    const std::string mapId = c.oddText ? std::string("12\r\n34") : std::string("55501234");
    const std::string mapName =
        c.oddText ? std::string("Karte \xE4\xF6\n[END]") : std::string("fuzz map");

    // Where the map goes: -o FILE, or the layer path with ".mp" added.
    const bool toStandardOutput = c.output == 2;
    const std::string outputPath = c.output == 0 ? paths.layer + ".mp" : outputFile;
    const bool defaultHeader = c.nTrailing == 0;
    const bool routable = c.moreOptions && c.routable;

    const bool appendRun = c.extended && c.runs != kOneRun;
    if (!appendRun || c.runs == kRunThenAppend) {
        if (c.outputExists && !toStandardOutput) placeFile(outputPath, part(7));
        const std::optional<std::string> before = fileContent(outputPath);
        Arguments arguments;
        arguments.add("orvtessel");
        addOptions(arguments, c, paths, false, outputPath);
        addPositional(arguments, c, paths, false, mapId, mapName);
        const int status = arguments.run();
        // The converter writes through stdio; what it buffered belongs to
        // this input, and /dev/null takes it at once.
        std::fflush(stdout);
        checkRun(status, folder, outputPath, !toStandardOutput, false, defaultHeader, routable, before);
    }
    if (appendRun) {
        std::string appendPath = outputPath;
        if (c.runs == kAppend) {
            placeFile(outputPath, part(7));
        } else if (c.runs == kAppendThroughLink) {
            placeFile(outputPath, part(7));
            if (!toStandardOutput && c.output != 0) {
                // -o names a symbolic link to the existing map.
                if (symlink(outputPath.c_str(), linkPath.c_str()) != 0) {
                    failCheck("cannot make a symbolic link", linkPath);
                }
                appendPath = linkPath;
            }
        }
        const std::optional<std::string> before = fileContent(outputPath);
        Arguments arguments;
        arguments.add("orvtessel");
        addOptions(arguments, c, paths, true, appendPath);
        addPositional(arguments, c, paths, true, mapId, mapName);
        const int status = arguments.run();
        std::fflush(stdout);
        checkRun(status, folder, outputPath, !toStandardOutput, true, false, routable, before);
    }
}

}  // namespace orvtesselfuzz
