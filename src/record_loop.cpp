#include "record_loop.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console.h"
#include "feature_sections.h"
#include "fixed_format.h"
#include "work_pool.h"

namespace orvtessel {
namespace {

struct ShapeDestroyer {
    void operator()(SHPObject* shape) const { SHPDestroyObject(shape); }
};
using ShapePtr = std::unique_ptr<SHPObject, ShapeDestroyer>;

std::string kindMessage(const char* prefix, const std::string& layerPath, const char* rest) {
    return std::string(prefix) + layerPath + rest;
}

// The shape type that decides the kind: the first record, from index 1 on
// and then index 0, that can be read and is not null. SHPT_NULL when there
// is none; the header's type when the geometry has no records at all.
int probeShapeType(SHPHandle hSHP) {
    int nShapes = 0;
    int headerType = SHPT_NULL;
    SHPGetInfo(hSHP, &nShapes, &headerType, nullptr, nullptr);
    if (nShapes <= 0) return headerType;
    for (int i = 1; i <= nShapes; ++i) {
        const int index = i < nShapes ? i : 0;
        ShapePtr shape(SHPReadObject(hSHP, index));
        if (shape && shape->nSHPType != SHPT_NULL) return shape->nSHPType;
    }
    return SHPT_NULL;
}

// The number of records the attribute table's file really holds, from its
// size; -1 when it cannot be told. shapelib seeks before every record it
// reads, so moving the file position here does not disturb it.
long long recordsInTableFile(DBFHandle hDBF) {
    if (hDBF->nRecordLength <= 0 || hDBF->sHooks.FSeek(hDBF->fp, 0, SEEK_END) != 0) return -1;
    const auto size = static_cast<long long>(hDBF->sHooks.FTell(hDBF->fp));
    if (size <= hDBF->nHeaderLength) return 0;
    return (size - hDBF->nHeaderLength) / hDBF->nRecordLength;
}

}  // namespace

std::optional<LayerKind> probeLayerKind(SHPHandle hSHP, const std::string& layerPath) {
    const int shapeType = probeShapeType(hSHP);
    switch (shapeType) {
        case SHPT_NULL:
            printOut(kindMessage("[CRIT] The ", layerPath,
                                 " file contains NULL elements. Exiting...\n"));
            return std::nullopt;
        case SHPT_POINT:
            printOut(kindMessage("[INF] The ", layerPath, " file contains Point elements.\n"));
            return LayerKind::Point;
        case SHPT_ARC:
            printOut(kindMessage("[INF] The ", layerPath, " file contains Polyline elements.\n"));
            return LayerKind::Polyline;
        case SHPT_POLYGON:
            printOut(kindMessage("[INF] The ", layerPath, " file contains Polygon elements.\n"));
            return LayerKind::Polygon;
        default:
            printOut(kindMessage("[CRIT] The ", layerPath,
                                 " file contains elements that currently not supported. "
                                 "Exiting...\n"));
            return std::nullopt;
    }
}

ProgressLine::ProgressLine() : shown_(showsProgress()), toTerminal_(consoleIsTerminal()) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::reportProgress(int record, int nRecords) {
    if (!shown_) return;
    // Kept in this order: r / n * 100.0 and r * 100.0 / n differ at ties.
    const double percent = static_cast<double>(record) / static_cast<double>(nRecords) * 100.0;
    char text[64] = "\r[INF] Processing: ";
    constexpr std::size_t nPrefix = sizeof "\r[INF] Processing: " - 1;
    char* end = formatFixed(text + nPrefix, percent, 0);
    *end++ = '%';
    const std::string_view line(text, static_cast<std::size_t>(end - text));
    pending_.append(line);
    const bool changed = line != lastText_;
    if (changed) lastText_.assign(line);
    // On a terminal the line should move as the work does.
    if ((changed && toTerminal_) || pending_.size() >= 65536) {
        printProgress(pending_);
        pending_.clear();
        if (toTerminal_) flushOut();
    }
}

void ProgressLine::finish() {
    printProgress(pending_);
    pending_.clear();
}

namespace {

// The number of records the loop goes over: the attribute table's count,
// less records that neither file holds. Warns when `report`.
int recordsToRead(SHPHandle hSHP, DBFHandle hDBF, bool report) {
    int nShapes = 0;
    SHPGetInfo(hSHP, &nShapes, nullptr, nullptr, nullptr);
    int nRecords = DBFGetRecordCount(hDBF);
    if (nRecords <= 0) {
        if (report) printOut("[WRN] No elements in .dbf file!\n");
        nRecords = 0;
    }
    // A damaged header can count far more records than either file holds
    // (billions, from four bytes): such records have no shape and no
    // attributes, and looping over them would only print progress lines
    // for hours. Records that exist in at least one of the files stay.
    const long long nStored = recordsInTableFile(hDBF);
    const long long nExisting = nStored > nShapes ? nStored : nShapes;
    if (nStored >= 0 && nRecords > nExisting) {
        if (report) {
            char message[200];
            std::snprintf(message, sizeof message,
                          "[WRN] The .dbf header counts %i records, but neither file holds more "
                          "than %lli; the others were ignored.\n",
                          nRecords, nExisting);
            printOut(message);
        }
        nRecords = static_cast<int>(nExisting);
    }
    return nRecords;
}

}  // namespace

namespace {

// What the loop counts for its own closing warnings.
struct LoopCounts {
    int nSkipped = 0;
    int firstSkipped = 0;
    int nShortParts = 0;
    int firstShortPart = 0;
};

void countSkipped(LoopCounts& counts, int record) {
    if (counts.nSkipped == 0) counts.firstSkipped = record + 1;
    ++counts.nSkipped;
}

void countShortParts(LoopCounts& counts, int record) {
    if (counts.nShortParts == 0) counts.firstShortPart = record + 1;
    ++counts.nShortParts;
}

// A batch: about this many vertices, or this many records.
constexpr int kBatchVertices = 4096;
constexpr std::size_t kBatchRecords = 1024;

// One record of a batch of the threaded loop. Batches are reused, so their
// records keep the room of their lists from one batch to the next.
struct BatchRecord {
    int record = 0;
    // A copy of the shape of a selected record: `shape` points into the
    // lists below (parts, vertices).
    SHPObject shape{};
    std::vector<int> partStarts;
    std::vector<double> storedX;
    std::vector<double> storedY;
    bool hasCoordinates = false;
    bool selected = false;
    const TypeRule* rule = nullptr;
    // From the worker:
    bool convertible = false;
    bool outOfRange = false;
    FormattedText dataLines;   // the Data0= lines, when the worker formats them
    int nParts = 0;
    // A road's parameters, from this thread, and its parts split into
    // roads, from the worker.
    RoadParameters road;
    std::vector<PartRoads> parts;
    std::size_t nRoadParts = 0;
};

// What the workers do with a selected record: format its Data0= lines, or
// split it into roads.
enum class WorkerTask { FormatPoint, FormatLines, SplitRoads };

// One pass over the records with worker threads: this thread reads the
// shapes and selects the records in record order (shapelib is called from
// it alone), the workers convert the vertices of selected records (and
// format their Data0= lines, or split them into roads), and take(record)
// runs here for every record in record order. nThreads counts this thread:
// it runs batches too while it waits for the oldest one. At most 4 batches
// a thread are in flight.
template <typename Take>
void runThreadedPass(SHPHandle hSHP, int nShapes, int nRecords, int nThreads, CoordinateSystem& coordinates,
                     AttributeLines& attributes, RoadNetwork* network, WorkerTask task, Take take) {
    const bool roads = task == WorkerTask::SplitRoads;
    std::vector<PartSplitter> splitters(static_cast<std::size_t>(nThreads));
    // Each worker makes its converter when it first needs one, one worker
    // at a time: making one reads this thread's PROJ objects, which this
    // thread leaves alone during the pass.
    std::vector<std::unique_ptr<CoordinateSystem::Converter>> converters(static_cast<std::size_t>(nThreads));
    std::mutex converterMutex;
    const std::size_t nSlots = 4 * static_cast<std::size_t>(nThreads);
    std::vector<std::vector<BatchRecord>> slots(nSlots);
    std::vector<std::size_t> slotSizes(nSlots, 0);
    const auto work = [&](int worker, std::size_t job) {
        std::unique_ptr<CoordinateSystem::Converter>& own = converters[static_cast<std::size_t>(worker)];
        if (own == nullptr) {
            const std::lock_guard<std::mutex> lock(converterMutex);
            own = coordinates.makeConverter();
        }
        CoordinateSystem::Converter& converter = *own;
        std::vector<BatchRecord>& batch = slots[job % nSlots];
        for (std::size_t i = 0; i < slotSizes[job % nSlots]; ++i) {
            BatchRecord& entry = batch[i];
            if (!entry.selected) continue;
            const SHPObject& shape = entry.shape;
            const int nUsed = task == WorkerTask::FormatPoint ? 1 : shape.nVertices;
            Vertices vertices;
            entry.convertible = converter.convert(shape, nUsed, vertices, entry.outOfRange);
            if (!entry.convertible) continue;
            if (roads) {
                entry.nRoadParts = splitRoads(shape, vertices, entry.road.oneWay < 0, *network,
                                          splitters[static_cast<std::size_t>(worker)], entry.parts);
            } else {
                entry.nParts = formatDataLines(entry.dataLines, shape, vertices, task == WorkerTask::FormatPoint);
            }
        }
    };
    WorkPool pool(nThreads - 1, work);
    // Each selected shape is copied into its batch, so shapelib may reuse
    // its buffers from one read to the next.
    SHPSetFastModeReadObject(hSHP, 1);
    std::size_t nextJob = 0;
    std::size_t firstPending = 0;
    const auto takeOldest = [&]() {
        pool.waitFor(firstPending);
        std::vector<BatchRecord>& batch = slots[firstPending % nSlots];
        for (std::size_t i = 0; i < slotSizes[firstPending % nSlots]; ++i) take(batch[i]);
        ++firstPending;
    };
    int r = 0;
    while (r < nRecords) {
        if (nextJob - firstPending == nSlots) takeOldest();
        std::vector<BatchRecord>& batch = slots[nextJob % nSlots];
        std::size_t& nInBatch = slotSizes[nextJob % nSlots];
        nInBatch = 0;
        int nVertices = 0;
        while (r < nRecords && nVertices < kBatchVertices && nInBatch < kBatchRecords) {
            if (batch.size() == nInBatch) batch.emplace_back();
            BatchRecord& entry = batch[nInBatch++];
            entry.record = r;
            entry.selected = false;
            entry.rule = nullptr;
            entry.convertible = false;
            entry.outOfRange = false;
            entry.dataLines.clear();
            entry.nParts = 0;
            const ShapePtr shape(r < nShapes ? SHPReadObject(hSHP, r) : nullptr);
            entry.hasCoordinates = shape && shapeHasCoordinates(*shape);
            if (entry.hasCoordinates) {
                entry.selected = attributes.selectRecord(r);
                entry.rule = attributes.selectedRule();
                // In record order, as the one-way values are counted.
                if (entry.selected && roads) entry.road = attributes.roadParameters(r);
                if (entry.selected) {
                    const auto n = static_cast<std::size_t>(shape->nVertices);
                    nVertices += shape->nVertices;
                    entry.storedX.assign(shape->padfX, shape->padfX + n);
                    entry.storedY.assign(shape->padfY, shape->padfY + n);
                    const std::size_t nParts =
                        shape->nParts > 0 && shape->panPartStart != nullptr ? static_cast<std::size_t>(shape->nParts) : 0;
                    entry.partStarts.assign(shape->panPartStart, shape->panPartStart + nParts);
                    entry.shape = SHPObject{};
                    entry.shape.nSHPType = shape->nSHPType;
                    entry.shape.nShapeId = shape->nShapeId;
                    entry.shape.nParts = static_cast<int>(nParts);
                    entry.shape.panPartStart = nParts > 0 ? entry.partStarts.data() : nullptr;
                    entry.shape.nVertices = shape->nVertices;
                    entry.shape.padfX = entry.storedX.data();
                    entry.shape.padfY = entry.storedY.data();
                }
            }
            ++r;
        }
        pool.submit(nextJob++);
    }
    while (firstPending < nextJob) takeOldest();
}

// The number of threads of a threaded pass over this layer: 0 to run
// without workers, for one thread or a layer of one record.
int passThreads(int nRecords, int nThreads) {
    return nThreads > 1 && nRecords > 1 ? nThreads : 0;
}

}  // namespace

int defaultThreadCount(SHPHandle hSHP, const CoordinateSystem& coordinates, bool routable) {
    constexpr long long kThreadedLayerBytes = 1 << 20;
    if (!(coordinates.convertsVertices() || routable) || hSHP->sHooks.FSeek(hSHP->fpSHP, 0, SEEK_END) != 0 ||
        static_cast<long long>(hSHP->sHooks.FTell(hSHP->fpSHP)) < kThreadedLayerBytes) {
        return 1;
    }
    return std::min(availableCores(), 8);
}

void collectRoads(SHPHandle hSHP, DBFHandle hDBF, CoordinateSystem& coordinates,
                  AttributeLines& attributes, RoadNetwork& network, int nThreads) {
    int nShapes = 0;
    SHPGetInfo(hSHP, &nShapes, nullptr, nullptr, nullptr);
    const int nRecords = recordsToRead(hSHP, hDBF, false);
    // The attribute lines count in the second pass, which reads the table
    // again; the coordinates are converted here only, and counted here.
    attributes.setCounting(false);
    // Each vertex takes 16 bytes of the .shp file: room for all of them at
    // once spares the copies of a growing list.
    if (hSHP->sHooks.FSeek(hSHP->fpSHP, 0, SEEK_END) == 0) {
        const auto size = static_cast<unsigned long long>(hSHP->sHooks.FTell(hSHP->fpSHP));
        network.reserve(static_cast<std::size_t>(size / 16));
    }
    SHPSetFastModeReadObject(hSHP, 1);
    const auto collect = [&](const std::vector<PartRoads>& parts, std::size_t nParts) {
        network.noteRecord(RecordRoads::Collected);
        for (std::size_t p = 0; p < nParts; ++p) network.collect(parts[p]);
    };
    if (const int nPassThreads = passThreads(nRecords, nThreads); nPassThreads > 0) {
        runThreadedPass(hSHP, nShapes, nRecords, nPassThreads, coordinates, attributes, &network,
                        WorkerTask::SplitRoads, [&](const BatchRecord& entry) {
                            if (!entry.hasCoordinates) {
                                network.noteRecord(RecordRoads::NoCoordinates);
                                return;
                            }
                            if (entry.selected) {
                                coordinates.noteConversion(entry.record, entry.convertible, entry.outOfRange);
                            }
                            if (!entry.selected || !entry.convertible) {
                                network.noteRecord(RecordRoads::None);
                                return;
                            }
                            collect(entry.parts, entry.nRoadParts);
                        });
    } else {
        PartSplitter splitter;
        std::vector<PartRoads> parts;
        for (int r = 0; r < nRecords; ++r) {
            ShapePtr shape(r < nShapes ? SHPReadObject(hSHP, r) : nullptr);
            if (!shape || !shapeHasCoordinates(*shape)) {
                network.noteRecord(RecordRoads::NoCoordinates);
                continue;
            }
            if (!attributes.selectRecord(r)) {
                network.noteRecord(RecordRoads::None);
                continue;
            }
            const RoadParameters road = attributes.roadParameters(r);
            Vertices vertices;
            if (!coordinates.toWgs84(*shape, shape->nVertices, r, vertices)) {
                network.noteRecord(RecordRoads::None);
                continue;
            }
            collect(parts, splitRoads(*shape, vertices, road.oneWay < 0, network, splitter, parts));
        }
    }
    attributes.setCounting(true);
    network.finishCollecting(nThreads);
    char message[96];
    std::snprintf(message, sizeof message, "[INF] Routing: %d roads, %d nodes.\n", network.nRoads(),
                  network.nNodes());
    printOut(message);
}

void runRecordLoop(OutputStream& out, SHPHandle hSHP, DBFHandle hDBF, LayerKind kind,
                   CoordinateSystem& coordinates, AttributeLines& attributes, RoadNetwork* network,
                   int nThreads) {
    int nShapes = 0;
    SHPGetInfo(hSHP, &nShapes, nullptr, nullptr, nullptr);
    const int nRecords = recordsToRead(hSHP, hDBF, true);

    ProgressLine progress;
    LoopCounts counts;
    if (network != nullptr) {
        // The roads as the first pass split them: the geometry is not read
        // again, and its conversion was counted there.
        std::vector<PartRoads> parts;
        std::vector<RoadNode> nodes;
        for (int r = 0; r < nRecords; ++r) {
            const RecordRoads found = network->recordRoads(r);
            if (found == RecordRoads::NoCoordinates) {
                if (!attributes.isLeftOut(r)) countSkipped(counts, r);
            } else if (attributes.selectRecord(r)) {
                const RoadParameters road = attributes.roadParameters(r);
                if (found == RecordRoads::Collected) {
                    const std::size_t nParts = network->nextCollectedParts(parts);
                    if (!writeRoadSections(out, parts, nParts, r, attributes, *network, road, nodes)) {
                        countShortParts(counts, r);
                    }
                }
            }
            progress.reportProgress(r, nRecords);
        }
    } else if (const int nPassThreads = passThreads(nRecords, nThreads); nPassThreads > 0) {
        const WorkerTask task = kind == LayerKind::Point ? WorkerTask::FormatPoint : WorkerTask::FormatLines;
        const char* opening = kind == LayerKind::Point      ? "[POI]"
                              : kind == LayerKind::Polyline ? "[POLYLINE]"
                                                            : "[POLYGON]";
        runThreadedPass(hSHP, nShapes, nRecords, nPassThreads, coordinates, attributes, nullptr, task,
                        [&](const BatchRecord& entry) {
            const int r = entry.record;
            if (!entry.hasCoordinates) {
                if (!attributes.isLeftOut(r)) countSkipped(counts, r);
            } else if (entry.selected) {
                attributes.useRule(entry.rule);
                coordinates.noteConversion(r, entry.convertible, entry.outOfRange);
                if (entry.convertible) {
                    writeFormattedSection(out, opening, entry.dataLines.view(), entry.nParts, kind == LayerKind::Polygon,
                                          r, attributes);
                }
            }
            progress.reportProgress(r, nRecords);
        });
    } else {
        // One record is alive at a time, so shapelib may reuse its buffers
        // instead of allocating a new record for every read.
        SHPSetFastModeReadObject(hSHP, 1);
        for (int r = 0; r < nRecords; ++r) {
            ShapePtr shape(r < nShapes ? SHPReadObject(hSHP, r) : nullptr);
            if (shape && shapeHasCoordinates(*shape)) {
                // A type the type map does not list, or leaves out, gets no
                // section either; the attribute lines count it.
                if (attributes.selectRecord(r)) {
                    switch (kind) {
                        case LayerKind::Point:
                            writePoiSection(out, *shape, r, coordinates, attributes);
                            break;
                        case LayerKind::Polyline:
                            writePolylineSection(out, *shape, r, coordinates, attributes);
                            break;
                        case LayerKind::Polygon:
                            writePolygonSection(out, *shape, r, coordinates, attributes);
                            break;
                    }
                }
            } else if (!attributes.isLeftOut(r)) {
                // Null, empty, missing or unreadable: no coordinates, no
                // section. A record a "-" rule leaves out is counted as such.
                countSkipped(counts, r);
            }
            shape.reset();
            progress.reportProgress(r, nRecords);
        }
    }
    progress.finish();

    char message[160];
    if (counts.nSkipped > 0) {
        std::snprintf(message, sizeof message,
                      "\n[WRN] %i records without coordinates were skipped (first: record %i).",
                      counts.nSkipped, counts.firstSkipped);
        printOut(message);
    }
    attributes.printUnlistedWarning();
    attributes.printOnewayWarning();
    coordinates.printUnconvertibleWarning();
    if (nShapes > nRecords) {
        std::snprintf(message, sizeof message,
                      "\n[WRN] %i shape records have no attribute record and were ignored.",
                      nShapes - nRecords);
        printOut(message);
    }
    if (counts.nShortParts > 0) {
        std::snprintf(message, sizeof message,
                      "\n[WRN] %d records have a part with fewer than two distinct positions; it was "
                      "written without routing (first: record %d).",
                      counts.nShortParts, counts.firstShortPart);
        printOut(message);
    }
    coordinates.printOutOfRangeWarning();
    attributes.printClosingWarnings();
    attributes.printLeftOutLine();
}

}  // namespace orvtessel
