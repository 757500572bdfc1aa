// The road network of a routable map: where each line part is cut into
// roads, and which of the roads' vertices are routing nodes.
//
// Positions are vertices as the map writes them (six-decimal latitude and
// longitude): two vertices are one position when their written pairs are
// equal. The network is built in two passes over the same parts in the
// same order: the first collects every road's positions, the second asks
// for each road's nodes, numbered in the order they are first met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvtessel {

// The roads one line part becomes.
struct PartRoads {
    // The part's vertices as they are written, in writing order: indices
    // into the part's coordinate arrays, consecutive repeats dropped.
    std::vector<int> vertices;
    std::vector<std::uint64_t> positions;  // the position of each of them
    // Each road as a range [first, last] over `vertices`; consecutive roads
    // share their boundary vertex. Empty when the part has fewer than two
    // distinct positions (it is then no road).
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

    // First pass: the roads of one part, in the order they will be written.
    void collect(const PartRoads& part);

    // Room for the first pass's positions: at most this many vertices.
    void reserve(std::size_t nVertices) { collected_.reserve(nVertices); }

    // Ends the first pass: finds the positions that several roads hold.
    void finishCollecting();

    int nRoads() const { return nRoads_; }
    int nNodes() const { return nNodes_; }

    // Second pass: the nodes of road `road` of the part, in vertex order:
    // its first and last vertex and every vertex whose position another
    // road holds too. Parts must come in the order of the first pass.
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

private:
    std::uint64_t positionOf(double x, double y);
    // positionOf for a vertex beyond 1073 degrees or no number.
    std::uint64_t otherPositionOf(double x, double y);

    // Every position of every road (first pass); sorted, then dropped.
    PositionList collected_;
    std::vector<std::uint64_t> endPositions_;  // first and last of each road
    // Positions several roads hold, sorted, with their node ids (0: none yet).
    std::vector<std::uint64_t> shared_;
    std::vector<int> sharedIds_;
    // Positions that cannot be written as real coordinates (beyond 1073
    // degrees, NaN): keyed by their written text. Their keys are given in
    // the order threads meet them; only their equality matters.
    std::unordered_map<std::string, std::uint64_t> otherPositions_;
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
