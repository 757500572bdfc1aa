// One feature section per shape record: [POI], [POLYLINE] or [POLYGON],
// with its Data0= coordinate lines, the record's attribute lines, the
// mpID= line of a multi-part polygon, and [END].
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <shapefil.h>

#include "attribute_lines.h"
#include "coordinate_system.h"
#include "output_stream.h"
#include "road_network.h"

namespace orvtessel {

// True when the record has at least one vertex to write. A record without
// one gets no section at all: an empty Data0= line makes a map compiler
// reject the whole file.
bool shapeHasCoordinates(const SHPObject& shape);

// The writers expect shapeHasCoordinates(shape). `record` is the 0-based
// index shared by the geometry and the attribute table. Each writes its
// vertices in WGS 84, and nothing at all when they cannot be converted to
// it (the coordinate system counts such records).
void writePoiSection(OutputStream& out, const SHPObject& shape, int record,
                     CoordinateSystem& coordinates, AttributeLines& attributes);
void writePolylineSection(OutputStream& out, const SHPObject& shape, int record,
                          CoordinateSystem& coordinates, AttributeLines& attributes);
void writePolygonSection(OutputStream& out, const SHPObject& shape, int record,
                         CoordinateSystem& coordinates, AttributeLines& attributes);

// Text formatted ahead, on another thread: its room is kept when it is
// cleared.
class FormattedText {
public:
    // Room for n more bytes at the end; commit(end) keeps what was written.
    char* reserve(std::size_t n) {
        if (bytes_.size() < used_ + n) bytes_.resize(std::max(2 * bytes_.size(), used_ + n));
        return bytes_.data() + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.data()); }
    void append(std::string_view text) {
        char* p = reserve(text.size());
        std::memcpy(p, text.data(), text.size());
        commit(p + text.size());
    }
    void clear() { used_ = 0; }
    std::string_view view() const { return std::string_view(bytes_.data(), used_); }

private:
    std::vector<char> bytes_;
    std::size_t used_ = 0;
};

// For writing on other threads: the record's Data0= lines as a section of
// its kind holds them (a point's first vertex only; one line per part
// otherwise), appended to `text`. Returns the number of parts written.
int formatDataLines(FormattedText& text, const SHPObject& shape, const Vertices& vertices, bool pointOnly);

// The section of a record whose Data0= lines were formatted before:
// `opening` is "[POI]", "[POLYLINE]" or "[POLYGON]"; a polygon of more than
// one part gets its mpID= line.
void writeFormattedSection(OutputStream& out, const char* opening, std::string_view dataLines, int nParts,
                           bool polygon, int record, AttributeLines& attributes);


// Splits the parts of a line record with vertices into roads, into the
// first entries of `parts`, each part reversed for a road one way against
// its stored direction; returns the number of parts.
std::size_t splitRoads(const SHPObject& shape, const Vertices& vertices, bool reversed, RoadNetwork& network,
                       PartSplitter& splitter, std::vector<PartRoads>& parts);

// The sections of a line record split into roads (its first nParts
// parts), one per road (the network tells where its nodes are), each with
// RoadID=, RouteParam= and Nod lines after its attribute lines; a part with
// fewer than two distinct positions gets a plain section. Returns false
// when there was such a part.
bool writeRoadSections(OutputStream& out, const std::vector<PartRoads>& parts, std::size_t nParts, int record,
                       AttributeLines& attributes, RoadNetwork& network, const RoadParameters& road,
                       std::vector<RoadNode>& nodes);

}  // namespace orvtessel
