// The road network of a routable map: where each line part is cut into
// roads, and which of the roads' vertices are routing nodes.
//
// Positions are vertices as the map writes them (six-decimal latitude and
// longitude): two vertices are one position when their written pairs are
// equal. The first pass over the layer splits every part into roads and
// keeps its positions, in record order; the second pass takes them back in
// the same order, without reading or converting the geometry again, and
// asks for each road's nodes, numbered in the order they are first met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvtessel {

// The roads one line part becomes.
struct PartRoads {
    // The position of each of the part's vertices as they are written, in
    // writing order, consecutive repeats dropped.
    std::vector<std::uint64_t> positions;
    // Each road as a range [first, last] over `positions`; consecutive
    // roads share their boundary vertex. Empty when the part has fewer than
    // two distinct positions (it is then no road).
    struct Road {
        int first;
        int last;
    };
    std::vector<Road> roads;
};

// A routing node of a road: the vertex index counted from 0 along the
// road's Data0= line, and the node's id.
struct RoadNode {
    int vertex;
    int id;
};

// Memory for lists of millions of positions: in huge pages where the system
// has them on request, so that touching it costs few page faults.
template <typename T>
struct BulkAllocator {
    using value_type = T;
    BulkAllocator() = default;
    template <typename U>
    BulkAllocator(const BulkAllocator<U>&) {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n);
    // resize() leaves new entries unset, as the lists are filled at once.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const BulkAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const BulkAllocator<U>&) const { return false; }
};
using PositionList = std::vector<std::uint64_t, BulkAllocator<std::uint64_t>>;

// Room for splitting parts into roads: the positions of the road so far,
// hashed, each with the index it was last seen at and the part it was seen
// in. One for each thread that splits parts.
class PartSplitter {
private:
    friend class RoadNetwork;
    struct SeenSlot {
        std::uint64_t position;
        int index;
        unsigned part;
    };
    std::vector<SeenSlot> seen_;
    unsigned nPartsSplit_ = 0;
};

// What the first pass found of a record.
enum class RecordRoads : std::uint8_t {
    NoCoordinates,  // no vertex to write
    None,           // not written as roads: left out, or not convertible
    Collected       // its parts were collected
};

class RoadNetwork {
public:
    // Splits the part whose vertices are x[i], y[i] (longitude, latitude)
    // for i from `begin` to `end` - 1 (from `end` - 1 down to `begin` when
    // `reversed`) into roads: consecutive vertices at one position are one
    // vertex, and where a road comes back to a position it already holds it
    // ends at the vertex before, which starts the next road. Threads may
    // split parts side by side, each with its own splitter.
    void splitPart(const double* x, const double* y, int begin, int end, bool reversed, PartRoads& part,
                   PartSplitter& splitter);

    // First pass, in record order: what became of each record, then, for a
    // collected one, each of its parts in the order they will be written.
    void noteRecord(RecordRoads what);
    void collect(const PartRoads& part);

    // Room for the first pass: about this many vertices.
    void reserve(std::size_t nVertices) { written_.reserve(nVertices); }

    // Ends the first pass: finds the positions that several roads hold, on
    // up to nThreads threads.
    void finishCollecting(int nThreads = 1);

    int nRoads() const { return nRoads_; }
    int nNodes() const { return nNodes_; }

    // Second pass, in record order: what the first pass found of `record`
    // (NoCoordinates beyond the records it saw), and for a collected record
    // its parts, as they were collected, into the first entries of `parts`;
    // returns their number.
    RecordRoads recordRoads(int record) const;
    std::size_t nextCollectedParts(std::vector<PartRoads>& parts);

    // The nodes of road `road` of the part, in vertex order: its first and
    // last vertex and every vertex whose position another road holds too.
    // Parts must come in the order they were collected.
    void nodesOfRoad(const PartRoads& part, std::size_t road, std::vector<RoadNode>& nodes);

    // The RoadID of the next road written: 1, 2, 3, ...
    int nextRoadId() { return ++nRoadsWritten_; }

    // A position's written latitude and longitude as millionths and signs
    // (as formatFixed writes them with six decimals); false for a position
    // beyond 1073 degrees or no number, which only its text tells.
    struct WrittenCoordinate {
        std::uint32_t units;
        bool negative;
    };
    static bool writtenCoordinates(std::uint64_t position, WrittenCoordinate& latitude,
                                   WrittenCoordinate& longitude) {
        if ((position >> 63) != 0) return false;
        const std::uint64_t latitudeCode = position >> 31;
        const std::uint64_t longitudeCode = position & ((std::uint64_t{1} << 31) - 1);
        latitude = {static_cast<std::uint32_t>(latitudeCode >> 1), (latitudeCode & 1) != 0};
        longitude = {static_cast<std::uint32_t>(longitudeCode >> 1), (longitudeCode & 1) != 0};
        return true;
    }
    // The written "latitude,longitude" of a position writtenCoordinates
    // cannot tell.
    std::string_view positionText(std::uint64_t position) const;

private:
    std::uint64_t positionOf(double x, double y);
    // positionOf for a vertex beyond 1073 degrees or no number.
    std::uint64_t otherPositionOf(double x, double y);
    bool isShared(std::uint64_t position, std::size_t& index) const;
    // Calls take(position) for every position of every road: a part's
    // positions once, the vertices where it is cut twice (they end one road
    // and start the next).
    template <typename Take>
    void forEachRoadPosition(Take take) const;

    // The first pass's record: what became of each record; every written
    // position of every collected part, in order; each part's number of
    // positions and of roads; the first position of each road but a part's
    // first; each collected record's number of parts.
    std::vector<RecordRoads> records_;
    PositionList written_;
    std::vector<std::uint32_t> partSizes_;
    std::vector<std::uint32_t> partRoads_;
    std::vector<std::uint32_t> roadFirsts_;
    std::vector<std::uint32_t> recordParts_;
    // Where the second pass is in them.
    std::size_t nextRecord_ = 0;
    std::size_t nextPart_ = 0;
    std::size_t nextRoadFirst_ = 0;
    std::size_t nextPosition_ = 0;

    // Positions several roads hold, ordered by bucket then value (see
    // finishCollecting), with their node ids (0: none yet).
    std::vector<std::uint64_t> shared_;
    std::vector<int> sharedIds_;
    int nBucketBits_ = 0;
    // Where each bucket's shared positions start in shared_, and one past
    // the last bucket's end.
    std::vector<std::uint32_t> sharedStarts_;
    // Positions that cannot be written as real coordinates (beyond 1073
    // degrees, NaN): keyed by their written text. Their keys are given in
    // the order threads meet them; only their equality matters.
    std::unordered_map<std::string, std::uint64_t> otherPositions_;
    std::vector<const std::string*> otherTexts_;  // the map's keys, by key number
    std::mutex otherPositionsMutex_;
    int nRoads_ = 0;
    int nNodes_ = 0;
    int nRoadsWritten_ = 0;
    int nextNodeId_ = 0;
};

// The road class (0 to 4) and speed (0 to 7) map compilers give a road of
// this type by default; 0 and 1 for any other type, or a text that is no
// type number.
void defaultRoadClassAndSpeed(const std::string& typeText, int& roadClass, int& speed);

// The speed class of a speed limit in km/h (the leading digits of `value`):
// up to 10 gives 0, 25 gives 1, 45 gives 2, 60 gives 3, 85 gives 4, 100
// gives 5, 120 gives 6, more 7; -1 when there is no limit above 0.
int speedClassOfLimit(const char* value);

}  // namespace orvtessel
