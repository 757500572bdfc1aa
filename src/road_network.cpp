#include "road_network.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>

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
// No key has this bit: it marks a road's ends while the shared positions
// are sought.
constexpr std::uint64_t kRoadEnd = 1ull << 62;

// The bucket of a position when the positions of every road are sorted
// for the shared ones: the top bits of a multiplicative hash, which spreads
// the positions of any layer evenly, however small its area.
inline std::size_t bucketOf(std::uint64_t position, int nBucketBits) {
    return static_cast<std::size_t>((position * 0x9E3779B97F4A7C15ull) >> (64 - nBucketBits));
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
                                                  kOtherPosition | otherTexts_.size());
    if (inserted.second) otherTexts_.push_back(&inserted.first->first);
    return inserted.first->second;
}

std::string_view RoadNetwork::positionText(std::uint64_t position) const {
    return *otherTexts_[static_cast<std::size_t>(position & ~kOtherPosition)];
}

void RoadNetwork::splitPart(const double* x, const double* y, int begin, int end, bool reversed, PartRoads& part,
                            PartSplitter& splitter) {
    part.positions.clear();
    part.roads.clear();
    for (int k = begin; k < end; ++k) {
        const int i = reversed ? end - 1 - (k - begin) : k;
        const std::uint64_t position = positionOf(x[i], y[i]);
        if (!part.positions.empty() && part.positions.back() == position) continue;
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

void RoadNetwork::noteRecord(RecordRoads what) {
    records_.push_back(what);
    if (what == RecordRoads::Collected) recordParts_.push_back(0);
}

void RoadNetwork::collect(const PartRoads& part) {
    ++recordParts_.back();
    written_.insert(written_.end(), part.positions.begin(), part.positions.end());
    partSizes_.push_back(static_cast<std::uint32_t>(part.positions.size()));
    partRoads_.push_back(static_cast<std::uint32_t>(part.roads.size()));
    for (std::size_t r = 1; r < part.roads.size(); ++r) {
        roadFirsts_.push_back(static_cast<std::uint32_t>(part.roads[r].first));
    }
    nRoads_ += static_cast<int>(part.roads.size());
}

template <typename Take>
void RoadNetwork::forEachRoadPosition(Take take) const {
    std::size_t position = 0;
    std::size_t nextFirst = 0;
    for (std::size_t p = 0; p < partSizes_.size(); ++p) {
        const std::size_t nPositions = partSizes_[p];
        const std::size_t nPartRoads = partRoads_[p];
        if (nPartRoads > 0) {
            for (std::size_t k = 0; k < nPositions; ++k) take(written_[position + k], k == 0 || k + 1 == nPositions);
            for (std::size_t r = 1; r < nPartRoads; ++r) take(written_[position + roadFirsts_[nextFirst++]], true);
        }
        position += nPositions;
    }
}

void RoadNetwork::finishCollecting(int nThreads) {
    // No road holds a position twice, so a position listed twice is held by
    // two roads. The positions of every road are put in buckets of a few
    // hundred by a hash, each bucket is sorted, and the positions met twice
    // in a bucket are the shared ones: ordered by bucket, then by value.
    std::size_t nRoadPositions = 0;
    for (std::size_t p = 0; p < partSizes_.size(); ++p) {
        if (partRoads_[p] > 0) nRoadPositions += partSizes_[p] + partRoads_[p] - 1;
    }
    nBucketBits_ = 8;
    while (nBucketBits_ < 26 && (nRoadPositions >> nBucketBits_) > 256) ++nBucketBits_;
    const std::size_t nBuckets = std::size_t{1} << nBucketBits_;
    sharedStarts_.assign(nBuckets + 1, 0);
    {
        std::vector<std::size_t> starts(nBuckets + 1, 0);
        forEachRoadPosition([&](std::uint64_t position, bool) { ++starts[bucketOf(position, nBucketBits_) + 1]; });
        for (std::size_t b = 0; b < nBuckets; ++b) starts[b + 1] += starts[b];
        PositionList sorted;
        sorted.resize(nRoadPositions);  // left unzeroed: every entry is written below
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        // A road's ends carry a mark, so that an end no other road holds is
        // seen in the same scan.
        forEachRoadPosition([&](std::uint64_t position, bool isEnd) {
            sorted[next[bucketOf(position, nBucketBits_)]++] = position | (isEnd ? kRoadEnd : 0);
        });
        // The buckets are sorted apart: by several threads, each over a
        // range of buckets with a list of its own, joined in bucket order.
        const auto unmarked = [](std::uint64_t entry) { return entry & ~kRoadEnd; };
        const auto findShared = [&](std::size_t firstBucket, std::size_t endBucket, std::vector<std::uint64_t>& found,
                                    std::size_t& nLoneEnds) {
            for (std::size_t b = firstBucket; b < endBucket; ++b) {
                sharedStarts_[b] = static_cast<std::uint32_t>(found.size());
                const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(starts[b]);
                const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]);
                std::sort(first, last,
                          [&](std::uint64_t a, std::uint64_t c) { return unmarked(a) < unmarked(c); });
                for (auto i = first; i != last;) {
                    auto j = i + 1;
                    while (j != last && unmarked(*j) == unmarked(*i)) ++j;
                    if (j - i >= 2) {
                        found.push_back(unmarked(*i));
                    } else if ((*i & kRoadEnd) != 0) {
                        // An end no other road holds: a node of its own.
                        ++nLoneEnds;
                    }
                    i = j;
                }
            }
        };
        // Threads pay only for many buckets.
        const std::size_t nRanges =
            nRoadPositions < (std::size_t{1} << 16)
                ? 1
                : std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(nThreads), 64));
        std::vector<std::vector<std::uint64_t>> found(nRanges);
        std::vector<std::size_t> nLoneEnds(nRanges, 0);
        std::vector<std::exception_ptr> failures(nRanges);
        const auto runRange = [&](std::size_t t) {
            try {
                findShared(nBuckets * t / nRanges, nBuckets * (t + 1) / nRanges, found[t], nLoneEnds[t]);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        };
        std::vector<std::thread> helpers;
        helpers.reserve(nRanges);
        std::size_t nHelped = 1;  // ranges 1 to nHelped - 1 have a thread of their own
        for (std::size_t t = 1; t < nRanges; ++t) {
            try {
                helpers.emplace_back(runRange, t);
            } catch (...) {
                // No more threads: this one takes the ranges left.
                break;
            }
            nHelped = t + 1;
        }
        runRange(0);
        for (std::size_t t = nHelped; t < nRanges; ++t) runRange(t);
        for (std::thread& helper : helpers) helper.join();
        for (const std::exception_ptr& failure : failures) {
            if (failure != nullptr) std::rethrow_exception(failure);
        }
        std::size_t nShared = 0;
        for (std::size_t t = 0; t < nRanges; ++t) {
            nNodes_ += static_cast<int>(nLoneEnds[t]);
            // The range's bucket starts count from its own list.
            for (std::size_t b = nBuckets * t / nRanges; b < nBuckets * (t + 1) / nRanges; ++b) {
                sharedStarts_[b] += static_cast<std::uint32_t>(nShared);
            }
            nShared += found[t].size();
        }
        shared_.reserve(nShared);
        for (const std::vector<std::uint64_t>& list : found) shared_.insert(shared_.end(), list.begin(), list.end());
    }
    sharedStarts_[nBuckets] = static_cast<std::uint32_t>(shared_.size());
    shared_.shrink_to_fit();
    sharedIds_.assign(shared_.size(), 0);

    nNodes_ += static_cast<int>(shared_.size());
}

bool RoadNetwork::isShared(std::uint64_t position, std::size_t& index) const {
    const std::size_t bucket = bucketOf(position, nBucketBits_);
    const auto first = shared_.begin() + sharedStarts_[bucket];
    const auto last = shared_.begin() + sharedStarts_[bucket + 1];
    const auto found = std::lower_bound(first, last, position);
    if (found == last || *found != position) return false;
    index = static_cast<std::size_t>(found - shared_.begin());
    return true;
}

RecordRoads RoadNetwork::recordRoads(int record) const {
    const auto r = static_cast<std::size_t>(record);
    return r < records_.size() ? records_[r] : RecordRoads::NoCoordinates;
}

std::size_t RoadNetwork::nextCollectedParts(std::vector<PartRoads>& parts) {
    const std::size_t nParts = recordParts_[nextRecord_++];
    if (parts.size() < nParts) parts.resize(nParts);
    for (std::size_t p = 0; p < nParts; ++p) {
        PartRoads& part = parts[p];
        const std::size_t nPositions = partSizes_[nextPart_];
        const std::size_t nPartRoads = partRoads_[nextPart_];
        ++nextPart_;
        const auto from = written_.begin() + static_cast<std::ptrdiff_t>(nextPosition_);
        part.positions.assign(from, from + static_cast<std::ptrdiff_t>(nPositions));
        nextPosition_ += nPositions;
        part.roads.clear();
        int first = 0;
        for (std::size_t r = 0; r < nPartRoads; ++r) {
            const int last =
                r + 1 < nPartRoads ? static_cast<int>(roadFirsts_[nextRoadFirst_++]) : static_cast<int>(nPositions) - 1;
            part.roads.push_back({first, last});
            first = last;
        }
    }
    return nParts;
}

void RoadNetwork::nodesOfRoad(const PartRoads& part, std::size_t road, std::vector<RoadNode>& nodes) {
    nodes.clear();
    const PartRoads::Road& range = part.roads[road];
    for (int k = range.first; k <= range.last; ++k) {
        std::size_t index = 0;
        const bool shared = isShared(part.positions[static_cast<std::size_t>(k)], index);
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
