#include "road_network.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <malloc.h>
#endif

#include "fixed_format.h"

namespace orvtessel {
namespace {

// A coordinate as written, in millionths, with its sign apart so that
// "-0.000000" and "0.000000" stay two texts: twice the millionths, plus one
// for a minus sign. False beyond 2^30 millionths (1073 degrees).
bool codeOf(double value, std::uint64_t& code) {
    std::uint32_t units = 0;
    if (!sixDecimalUnitsQuickly(std::fabs(value), units) || units >= (1u << 30)) return false;
    code = std::uint64_t{units} * 2 + (std::signbit(value) ? 1 : 0);
    return true;
}

// Keys of positions that are no real coordinates carry this bit.
constexpr std::uint64_t kOtherPosition = 1ull << 63;

// Sorts the keys in four passes of 16 bits, through `buffer` (of the same
// size): far quicker than comparisons for millions of positions.
void radixSort(PositionList& keys, PositionList& buffer) {
    buffer.resize(keys.size());
    std::vector<std::size_t> counts(1u << 16);
    for (int pass = 0; pass < 4; ++pass) {
        const int shift = 16 * pass;
        std::fill(counts.begin(), counts.end(), 0);
        for (const std::uint64_t key : keys) ++counts[(key >> shift) & 0xFFFF];
        std::size_t total = 0;
        for (std::size_t& count : counts) {
            const std::size_t n = count;
            count = total;
            total += n;
        }
        for (const std::uint64_t key : keys) buffer[counts[(key >> shift) & 0xFFFF]++] = key;
        keys.swap(buffer);
    }
}

bool isShared(const std::vector<std::uint64_t>& shared, std::uint64_t position, std::size_t& index) {
    const auto found = std::lower_bound(shared.begin(), shared.end(), position);
    if (found == shared.end() || *found != position) return false;
    index = static_cast<std::size_t>(found - shared.begin());
    return true;
}

constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

template <typename T>
T* BulkAllocator<T>::allocate(std::size_t n) {
    const std::size_t nBytes = n * sizeof(T);
    if (nBytes < kHugePage) return static_cast<T*>(::operator new(nBytes));
    // Whole huge pages, aligned to them.
    const std::size_t rounded = (nBytes + kHugePage - 1) / kHugePage * kHugePage;
#ifdef _WIN32
    void* p = _aligned_malloc(rounded, kHugePage);
#else
    void* p = std::aligned_alloc(kHugePage, rounded);
#endif
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
}

template <typename T>
void BulkAllocator<T>::deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePage) {
        ::operator delete(p);
    } else {
#ifdef _WIN32
        _aligned_free(p);
#else
        std::free(p);
#endif
    }
}

template struct BulkAllocator<std::uint64_t>;

inline std::uint64_t RoadNetwork::positionOf(double x, double y) {
    std::uint64_t latitude = 0;
    std::uint64_t longitude = 0;
    if (codeOf(y, latitude) && codeOf(x, longitude)) return latitude << 31 | longitude;
    return otherPositionOf(x, y);
}

std::uint64_t RoadNetwork::otherPositionOf(double x, double y) {
    // Compared by its written text.
    char text[2 * kFixedBufferSize + 1];
    char* end = formatFixed(text, y, 6);
    *end++ = ',';
    end = formatFixed(end, x, 6);
    const std::lock_guard<std::mutex> lock(otherPositionsMutex_);
    const auto inserted = otherPositions_.emplace(std::string(text, static_cast<std::size_t>(end - text)),
                                                  kOtherPosition | otherPositions_.size());
    return inserted.first->second;
}

void RoadNetwork::splitPart(const double* x, const double* y, int begin, int end, bool reversed, PartRoads& part,
                            PartSplitter& splitter) {
    part.vertices.clear();
    part.positions.clear();
    part.roads.clear();
    for (int k = begin; k < end; ++k) {
        const int i = reversed ? end - 1 - (k - begin) : k;
        const std::uint64_t position = positionOf(x[i], y[i]);
        if (!part.positions.empty() && part.positions.back() == position) continue;
        part.vertices.push_back(i);
        part.positions.push_back(position);
    }
    const int n = static_cast<int>(part.positions.size());
    if (n < 2) return;

    // A road ends where it would come back to a position it holds: at the
    // vertex before, which starts the next road. The positions seen so far
    // are kept in a hash table of twice the part's size at least, its slots
    // marked with the part they belong to, so it is never cleared.
    std::vector<PartSplitter::SeenSlot>& seen = splitter.seen_;
    std::size_t nSlots = 64;
    while (nSlots < 2 * static_cast<std::size_t>(n)) nSlots *= 2;
    if (seen.size() < nSlots) seen.assign(nSlots, PartSplitter::SeenSlot{0, 0, 0});
    nSlots = seen.size();
    if (++splitter.nPartsSplit_ == 0) {
        // The marks wrapped around: start afresh.
        std::fill(seen.begin(), seen.end(), PartSplitter::SeenSlot{0, 0, 0});
        splitter.nPartsSplit_ = 1;
    }
    const unsigned mark = splitter.nPartsSplit_;
    const std::size_t mask = nSlots - 1;
    const std::vector<std::uint64_t>& positions = part.positions;
    int first = 0;
    for (int k = 0; k < n; ++k) {
        const std::uint64_t position = positions[static_cast<std::size_t>(k)];
        std::size_t slot = static_cast<std::size_t>((position * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (seen[slot].part == mark && seen[slot].position != position) slot = (slot + 1) & mask;
        PartSplitter::SeenSlot& entry = seen[slot];
        if (entry.part == mark && entry.index >= first) {
            part.roads.push_back({first, k - 1});
            first = k - 1;
        }
        entry = {position, k, mark};
    }
    part.roads.push_back({first, n - 1});
}

void RoadNetwork::collect(const PartRoads& part) {
    for (const PartRoads::Road& road : part.roads) {
        collected_.insert(collected_.end(), part.positions.begin() + road.first,
                          part.positions.begin() + road.last + 1);
        endPositions_.push_back(part.positions[static_cast<std::size_t>(road.first)]);
        endPositions_.push_back(part.positions[static_cast<std::size_t>(road.last)]);
        ++nRoads_;
    }
}

void RoadNetwork::finishCollecting() {
    // No road holds a position twice, so a position listed twice is held
    // by two roads.
    {
        PositionList buffer;
        radixSort(collected_, buffer);
    }
    for (std::size_t i = 0; i + 1 < collected_.size();) {
        std::size_t j = i + 1;
        while (j < collected_.size() && collected_[j] == collected_[i]) ++j;
        if (j - i >= 2) shared_.push_back(collected_[i]);
        i = j;
    }
    PositionList().swap(collected_);
    shared_.shrink_to_fit();
    sharedIds_.assign(shared_.size(), 0);

    // An end no other road holds is listed once: its road holds it once.
    std::size_t nLoneEnds = 0;
    for (const std::uint64_t position : endPositions_) {
        std::size_t index = 0;
        if (!isShared(shared_, position, index)) ++nLoneEnds;
    }
    std::vector<std::uint64_t>().swap(endPositions_);
    nNodes_ = static_cast<int>(shared_.size() + nLoneEnds);
}

void RoadNetwork::nodesOfRoad(const PartRoads& part, std::size_t road, std::vector<RoadNode>& nodes) {
    nodes.clear();
    const PartRoads::Road& range = part.roads[road];
    for (int k = range.first; k <= range.last; ++k) {
        std::size_t index = 0;
        const bool shared = isShared(shared_, part.positions[static_cast<std::size_t>(k)], index);
        if (!shared && k != range.first && k != range.last) continue;
        int id = 0;
        if (shared) {
            if (sharedIds_[index] == 0) sharedIds_[index] = ++nextNodeId_;
            id = sharedIds_[index];
        } else {
            // An end that no other road holds: a node of its own.
            id = ++nextNodeId_;
        }
        nodes.push_back({k - range.first, id});
    }
}

void defaultRoadClassAndSpeed(const std::string& typeText, int& roadClass, int& speed) {
    // As map compilers read a type: 0x and hexadecimal digits, or decimal
    // digits (octal after a leading zero).
    unsigned long long type = 0;
    bool isNumber = !typeText.empty();
    if (typeText.size() > 2 && typeText[0] == '0' && (typeText[1] | 0x20) == 'x') {
        for (std::size_t i = 2; i < typeText.size() && isNumber; ++i) {
            const char c = typeText[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : ((c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1);
            isNumber = digit >= 0;
            if (isNumber) type = std::min(type * 16 + static_cast<unsigned>(digit), 1ull << 40);
        }
    } else {
        const unsigned base = typeText.size() > 1 && typeText[0] == '0' ? 8 : 10;
        for (const char c : typeText) {
            isNumber = isNumber && c >= '0' && c < static_cast<char>('0' + base);
            if (isNumber) type = std::min(type * base + static_cast<unsigned>(c - '0'), 1ull << 40);
        }
    }
    static constexpr struct {
        unsigned type;
        int roadClass;
        int speed;
    } kDefaults[] = {{0x01, 4, 7}, {0x02, 4, 5}, {0x03, 3, 4}, {0x04, 2, 3}, {0x05, 1, 3},
                     {0x06, 0, 2}, {0x07, 0, 2}, {0x08, 3, 1}, {0x09, 4, 2}, {0x0a, 0, 1},
                     {0x0b, 4, 2}, {0x0c, 0, 2}, {0x16, 0, 0}, {0x1a, 0, 0}, {0x1b, 0, 0}};
    roadClass = 0;
    speed = 1;
    if (!isNumber) return;
    for (const auto& entry : kDefaults) {
        if (entry.type == type) {
            roadClass = entry.roadClass;
            speed = entry.speed;
            return;
        }
    }
}

int speedClassOfLimit(const char* value) {
    if (value == nullptr) return -1;
    long long limit = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) limit = std::min(limit * 10 + (*p - '0'), 1000000LL);
    if (p == value || limit <= 0) return -1;
    static constexpr long long kUpTo[] = {10, 25, 45, 60, 85, 100, 120};
    for (int speedClass = 0; speedClass < 7; ++speedClass) {
        if (limit <= kUpTo[speedClass]) return speedClass;
    }
    return 7;
}

}  // namespace orvtessel
