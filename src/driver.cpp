#include "driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <new>
#include <stdexcept>

#include <shapefil.h>
#include <unicode/uversion.h>

#include "attribute_lines.h"
#include "ascii_text.h"
#include "console.h"
#include "coordinate_system.h"
#include "fixed_format.h"
#include "map_header.h"
#include "output_stream.h"
#include "record_loop.h"
#include "run_options.h"
#include "sequential_hooks.h"
#include "text_code_page.h"
#include "type_map.h"

namespace orvtessel {
namespace {

constexpr std::string_view kBanner =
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

constexpr std::string_view kUsage =
    "[INF] Usage: Orvtessel <selected shape layer> <type column> <label column> "
    "(<include all columns (default yes)>) (<dictionary file>) (<mapid>) (<MapName>)\n";

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // an [ERR] or [CRIT] message ended the run
constexpr int kExitUsage = 2;    // the command line is wrong

// Our version, then the libraries' that do the work.
std::string versionText() {
    std::string text = "orvtessel " ORVTESSEL_VERSION "\n";
    text += "PROJ " + projVersion() + "\n";
    UVersionInfo icuVersion;
    u_getVersion(icuVersion);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icuVersion, icuText);
    text += std::string("ICU ") + icuText + "\n";
    return text;
}

struct DbfCloser {
    void operator()(DBFInfo* hDBF) const { DBFClose(hDBF); }
};
struct ShpCloser {
    void operator()(SHPInfo* hSHP) const { SHPClose(hSHP); }
};
using DbfPtr = std::unique_ptr<DBFInfo, DbfCloser>;
using ShpPtr = std::unique_ptr<SHPInfo, ShpCloser>;

long long clockMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes the header and tells the code page it declares (nothing when a
// dictionary declares none).
// mkgmap cannot read a map whose header says Codepage=65001.
void warnAboutCodePage65001(const MapHeaderInfo& header) {
    if (header.codePage65001Line) {
        printOut("[WRN] The header's Codepage=65001 stops mkgmap from reading the map; a header "
                 "with LBLcoding=10 and no Codepage= line is read as UTF-8.\n");
    }
}

bool writeMapHeader(OutputStream& out, const RunOptions& options, MapHeaderInfo& header) {
    if (!options.dictionaryPath) {
        printOut("[INF] No dictionary file provided, using default\n");
        header = writeDefaultHeader(
            out, {options.headerMapId, options.headerMapName, options.headerCodePage, options.routable});
        if (options.headerMapId) printOut("[INF] Using custom ID: " + *options.headerMapId + "\n");
        if (options.headerMapName) {
            printOut("[INF] Using custom map name: " + *options.headerMapName + "\n");
        }
        return true;
    }
    printOut("[INF] Using dictionary file: " + *options.dictionaryPath + "\n");
    switch (copyDictionary(out, *options.dictionaryPath, options.mapId, options.mapName, header,
                           options.routable)) {
        case DictionaryStatus::Copied:
            warnAboutCodePage65001(header);
            return true;
        case DictionaryStatus::NotFound:
            printOut("[ERR] Dictionary file not found. Exiting...\n");
            return false;
        case DictionaryStatus::TooLarge:
            printOut("[ERR] Dictionary file " + *options.dictionaryPath +
                     " is larger than 64 MiB. Exiting...\n");
            return false;
    }
    return false;
}

// The map the sections are added to: its header tells the code page and
// the levels; the sections start on a line of their own.
bool openForAppending(OutputStream& out, const std::string& path, bool routable,
                      MapHeaderInfo& header) {
    std::string reason;
    int lastByte = -1;
    if (!readExistingHeader(path, header, reason)) {
        // As checked: the reason says what is wrong with the file.
    } else if (routable && !header.routing) {
        reason = "its header does not say Routing=Y";
    } else if (routable && mapHoldsRoads(path)) {
        // Roads connect at the nodes of one run only.
        reason = "it holds routable roads already; roads connect only within one run, so merge the road "
                 "layers first";
    } else if (!out.openForAppend(path, lastByte)) {
        reason = "cannot be written";
    } else {
        printOut("[INF] Appending to " + path + " (code page " + header.codePageName() + ").\n");
        warnAboutCodePage65001(header);
        if (lastByte != '\n') out.newline();
        return true;
    }
    printOut("[ERR] Cannot append to " + path + ": " + reason + ". Exiting...\n");
    return false;
}

// Map compilers keep the header's widest level (Levels= minus 1) empty, so
// an end level that reaches it shows no further than the level below: said
// once, with the largest end level given.
void warnAboutEndLevels(const RunOptions& options, const TypeMap* typeMap,
                        const MapHeaderInfo& header) {
    if (!header.nLevels || *header.nLevels < 2) return;
    int largest = options.endLevel;
    if (typeMap != nullptr) {
        for (const TypeRule& rule : typeMap->rules()) largest = std::max(largest, rule.endLevel);
    }
    if (largest >= 0 && largest >= *header.nLevels - 1) {
        printOut("[WRN] End level " + std::to_string(largest) +
                 " reaches the header's widest level (Levels=" + std::to_string(*header.nLevels) +
                 "), which map compilers keep empty; such features show up to level " +
                 std::to_string(*header.nLevels - 2) + ".\n");
    }
}

// A layer of another format named by mistake: the missing .dbf is not the
// news. Empty when the path ends in no such extension.
std::string otherFormatMessage(const std::string& layerPath) {
    static constexpr const char* kOtherFormats[] = {
        ".gpkg", ".geojson", ".json", ".kml", ".kmz", ".gml", ".gpx",    ".csv",
        ".tab",  ".mif",     ".osm",  ".pbf", ".fgb", ".sqlite", ".zip"};
    for (const char* extension : kOtherFormats) {
        const std::size_t n = std::string_view(extension).size();
        if (layerPath.size() > n &&
            equalsIgnoringCase(std::string_view(layerPath).substr(layerPath.size() - n), extension)) {
            const bool isArchive = std::string_view(extension) == ".zip";
            if (isArchive) {
                return "[ERR] " + layerPath + " is not a shapefile layer; unzip it first. Exiting...\n";
            }
            return "[ERR] " + layerPath +
                   " is not a shapefile layer; convert it first, for example with ogr2ogr -f \"ESRI "
                   "Shapefile\". Exiting...\n";
        }
    }
    return std::string();
}

#ifndef _WIN32
// A standard descriptor that is closed would be handed to the next file the
// run opens, and console messages would land in the map. Park /dev/null there.
// A map written to a closed standard output fails.
void reserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            if (fd == 1) markStandardOutputUnusable();
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != -1 && opened != fd) close(opened);
        }
    }
}
#endif

}  // namespace

std::string runningTimeText(long long elapsedMs) {
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    // The form is chosen before rounding: 59.96 s prints "60.0 seconds".
    if (seconds < 60.0) {
        return "\n[INF] Running time was: " + fixedString(seconds, 1) + " seconds\n";
    }
    const auto whole = static_cast<long long>(seconds);
    const long long secondsPart = whole % 60;
    const long long minutesPart = (whole - secondsPart) / 60;
    return "\n[INF] Running time was: " + std::to_string(minutesPart) + " minutes " +
           std::to_string(secondsPart) + " seconds.\n";
}

int runConverter(int argc, const char* const* argv) {
    const long long startMs = clockMilliseconds();

    const CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            std::fputs(helpText(), stdout);
            return kExitSuccess;
        case CommandLine::Action::Version:
            std::fputs(versionText().c_str(), stdout);
            return kExitSuccess;
        case CommandLine::Action::Error:
            setConsoleForm({commandLine.quietAtError, commandLine.standardOutputAtError});
            printBanner(kBanner);
            printOut(commandLine.error);
            printAlways(kUsage);
            printAlways("[INF] All options: orvtessel --help\n");
            return kExitUsage;
        case CommandLine::Action::Run:
            break;
    }
    const RunOptions& options = commandLine.options;
    setConsoleForm({options.quiet, options.toStandardOutput()});
    printBanner(kBanner);

    // Both opens come first, so that shapelib's own reports of both reach
    // standard error whatever the outcome.
    SAHooks hooks = sequentialReadHooks();
    DbfPtr hDBF(DBFOpenLL(options.layerPath.c_str(), "rb", &hooks));
    ShpPtr hSHP(SHPOpenLL(options.layerPath.c_str(), "rb", &hooks));
    if (!hDBF) {
        const std::string otherFormat = otherFormatMessage(options.layerPath);
        printOut(otherFormat.empty() ? "[ERR] No .dbf file found. Exiting...\n" : otherFormat);
        return kExitFailure;
    }
    if (!hSHP) {
        printOut("[ERR] No .shp file found. Exiting...\n");
        return kExitFailure;
    }

    std::optional<TypeMap> typeMap;
    if (options.typeMapPath) {
        std::string error;
        typeMap = TypeMap::read(*options.typeMapPath, error);
        if (!typeMap) {
            printOut(error);
            return kExitFailure;
        }
    }

    // Until close() succeeds, the output path keeps what it held before.
    OutputStream out;
    MapHeaderInfo header;
    if (options.append) {
        if (!openForAppending(out, options.outputFileName, options.routable, header)) return kExitFailure;
    } else {
        if (!out.open(options.outputFileName)) {
            printOut("[ERR] Cannot create output file " + options.outputFileName +
                     ". Exiting...\n");
            return kExitFailure;
        }
        // With --strict a map that is not renamed into place at the end is
        // held back until the run knows it gives no warning.
        if (options.strict) out.holdBack();
        if (!writeMapHeader(out, options, header)) return kExitFailure;
    }
    CoordinateSystem coordinates = CoordinateSystem::forLayer(options.layerPath, hSHP.get());
    TextCodePage text =
        TextCodePage::forLayer(hDBF.get(), header.codePage,
                               options.layerCodePage ? options.layerCodePage->c_str() : nullptr);
    const ColumnTitle columnTitle = readColumnTitle(hDBF.get());
    // A type map of "*" alone never reads the type column.
    warnAboutMissingColumns(columnTitle, options, !(typeMap && typeMap->onlyDefault()));
    if (typeMap) {
        printOut("[INF] Types are taken from the type map " + *options.typeMapPath + " (" +
                 std::to_string(typeMap->size()) + " rules).\n");
    }
    warnAboutEndLevels(options, typeMap ? &*typeMap : nullptr, header);
    warnAboutCompilerKeys(columnTitle, options);
    AttributeLines attributes(hDBF.get(), columnTitle, options, text, typeMap ? &*typeMap : nullptr);

    const int nThreads =
        options.threads > 0 ? options.threads : defaultThreadCount(hSHP.get(), coordinates, options.routable);
    const std::optional<LayerKind> kind = probeLayerKind(hSHP.get(), options.layerPath);
    if (!kind) return kExitFailure;
    std::optional<RoadNetwork> network;
    if (options.routable) {
        if (*kind != LayerKind::Polyline) {
            const std::string kindName = *kind == LayerKind::Point ? "Point" : "Polygon";
            printOut("[ERR] --routable needs a line layer; the " + options.layerPath + " file contains " +
                     kindName + " elements. Exiting...\n");
            return kExitFailure;
        }
        network.emplace();
        collectRoads(hSHP.get(), hDBF.get(), coordinates, attributes, *network, nThreads);
    }
    runRecordLoop(out, hSHP.get(), hDBF.get(), *kind, coordinates, attributes, network ? &*network : nullptr,
                  nThreads);

    if (options.strict && nWarningsGiven() > 0) {
        // Nothing of the run reaches the output path.
        out.discard();
        if (options.append) {
            printOut("\n[ERR] Warnings were given and --strict is on; " + options.outputFileName +
                     " was not changed. Exiting...\n");
        } else {
            printOut("\n[ERR] Warnings were given and --strict is on; " + options.outputFileName +
                     " was not written. Exiting...\n");
        }
        return kExitFailure;
    }
    const bool written = out.close();
    hDBF.reset();
    hSHP.reset();
    if (!written) {
        printOut("\n[ERR] Writing " + options.outputFileName + " failed. Exiting...\n");
        return kExitFailure;
    }
    if (options.toStandardOutput()) {
        printOut("\n[INF] The map has been written to standard output.");
    } else {
        printOut("\n[INF] " + options.outputFileName + " file has been written out.");
    }
    printOut(runningTimeText(clockMilliseconds() - startMs));
    flushOut();
    return kExitSuccess;
}

int orvtesselMain(int argc, const char* const* argv) {
#ifndef _WIN32
    reserveStandardDescriptors();
    // A console pipe whose reader has gone must not end the conversion.
    signal(SIGPIPE, SIG_IGN);
#endif
    try {
        return runConverter(argc, argv);
    } catch (const std::bad_alloc&) {
        // Unwinding removes a temporary output file on the way out.
        printOut("\n[ERR] Out of memory. Exiting...\n");
        flushOut();
        return kExitFailure;
    } catch (const std::runtime_error&) {
        // A library that cannot be loaded; it was said on standard error.
        flushOut();
        return kExitFailure;
    }
}

}  // namespace orvtessel
