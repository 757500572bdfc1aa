#include "feature_sections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fixed_format.h"

namespace orvtessel {
namespace {

constexpr int kCoordinateDecimals = 6;
// "(" latitude "," longitude ")" ","
constexpr std::size_t kMaxPairBytes = 2 * kFixedBufferSize + 4;
static_assert(kMaxPairBytes <= OutputStream::kMinReserve);

// The pairs of vertices begin..end-1, latitude (Y) before longitude (X),
// separated by ",".
void writeVertexRun(OutputStream& out, const Vertices& vertices, int begin, int end) {
    for (int i = begin; i < end; ++i) {
        char* p = out.reserve(kMaxPairBytes);
        *p++ = '(';
        p = formatFixed(p, vertices.y[i], kCoordinateDecimals);
        *p++ = ',';
        p = formatFixed(p, vertices.x[i], kCoordinateDecimals);
        *p++ = ')';
        if (i + 1 < end) *p++ = ',';
        out.commit(p);
    }
}

// The longest line of a road's routing: "RouteParam=" and its fields, or
// a node line of three numbers.
constexpr std::size_t kMaxRoadLineBytes = 96;

char* appendText(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A number from 0 up, in decimal digits.
char* appendNumber(char* p, int number) {
    char digits[12];
    int n = 0;
    auto value = static_cast<unsigned>(number);
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// The vertices first to last of a split part, separated by ",": each
// from its position's millionths, which are the written digits, or from
// its written text for a position only that tells.
void writeVertexList(OutputStream& out, const RoadNetwork& network, const PartRoads& part, int first, int last) {
    for (int k = first; k <= last; ++k) {
        const std::uint64_t position = part.positions[static_cast<std::size_t>(k)];
        RoadNetwork::WrittenCoordinate latitude{};
        RoadNetwork::WrittenCoordinate longitude{};
        if (RoadNetwork::writtenCoordinates(position, latitude, longitude)) {
            char* p = out.reserve(kMaxPairBytes);
            *p++ = '(';
            p = formatSixDecimalUnits(p, latitude.units, latitude.negative);
            *p++ = ',';
            p = formatSixDecimalUnits(p, longitude.units, longitude.negative);
            *p++ = ')';
            if (k < last) *p++ = ',';
            out.commit(p);
        } else {
            out.writeRaw("(");
            out.writeRaw(network.positionText(position));
            out.writeRaw(k < last ? ")," : ")");
        }
    }
}

// Calls writePart(begin, end) for each part with vertices, in storage
// order. Part p runs from its start to the next part's start, the last one
// to nVertices. The first part always begins at vertex 0, a record without
// a part table is one part, and starts outside the vertices or out of
// order are clamped, so no vertex outside 0..nVertices-1 is read.
template <typename WritePart>
int forEachPart(const SHPObject& shape, WritePart writePart) {
    const int nVertices = shape.nVertices;
    if (shape.nParts <= 0 || shape.panPartStart == nullptr) {
        writePart(0, nVertices);
        return 1;
    }
    int nWritten = 0;
    int begin = 0;
    for (int p = 0; p < shape.nParts; ++p) {
        const int end = p + 1 < shape.nParts
                            ? std::clamp(shape.panPartStart[p + 1], begin, nVertices)
                            : nVertices;
        if (end > begin) {
            writePart(begin, end);
            ++nWritten;
        }
        begin = end;
    }
    return nWritten;
}

int writePartLines(OutputStream& out, const SHPObject& shape, const Vertices& vertices) {
    return forEachPart(shape, [&](int begin, int end) {
        out.writeRaw("Data0=");
        writeVertexRun(out, vertices, begin, end);
        out.newline();
    });
}

}  // namespace

bool shapeHasCoordinates(const SHPObject& shape) {
    return shape.nVertices > 0 && shape.padfX != nullptr && shape.padfY != nullptr;
}

void writePoiSection(OutputStream& out, const SHPObject& shape, int record,
                     CoordinateSystem& coordinates, AttributeLines& attributes) {
    // A point uses its first vertex only.
    Vertices vertices;
    if (!coordinates.toWgs84(shape, 1, record, vertices)) return;
    // The end level comes first: map compilers fix a point's levels as
    // they read its coordinates.
    out.writeRaw("[POI]\r\n");
    attributes.writeEndLevel(out);
    out.writeRaw("Data0=");
    writeVertexRun(out, vertices, 0, 1);
    out.newline();
    attributes.write(out, record);
    out.writeRaw("[END]\r\n\r\n");
}

void writePolylineSection(OutputStream& out, const SHPObject& shape, int record,
                          CoordinateSystem& coordinates, AttributeLines& attributes) {
    Vertices vertices;
    if (!coordinates.toWgs84(shape, shape.nVertices, record, vertices)) return;
    out.writeRaw("[POLYLINE]\r\n");
    attributes.writeEndLevel(out);
    // One Data0= line per part: joining parts would invent segments.
    writePartLines(out, shape, vertices);
    attributes.write(out, record);
    out.writeRaw("[END]\r\n\r\n");
}

void writePolygonSection(OutputStream& out, const SHPObject& shape, int record,
                         CoordinateSystem& coordinates, AttributeLines& attributes) {
    Vertices vertices;
    if (!coordinates.toWgs84(shape, shape.nVertices, record, vertices)) return;
    out.writeRaw("[POLYGON]\r\n");
    attributes.writeEndLevel(out);
    const int nParts = writePartLines(out, shape, vertices);
    attributes.write(out, record);
    if (nParts > 1) {
        char number[24];
        const int n = std::snprintf(number, sizeof number, "mpID=%d", record + 1);
        out.writeRaw(number, static_cast<std::size_t>(n));
        out.newline();
    }
    out.writeRaw("[END]\r\n\r\n");
}

int formatDataLines(FormattedText& text, const SHPObject& shape, const Vertices& vertices, bool pointOnly) {
    const auto appendRun = [&](int begin, int end) {
        text.append("Data0=");
        for (int i = begin; i < end; ++i) {
            char* p = text.reserve(kMaxPairBytes);
            *p++ = '(';
            p = formatFixed(p, vertices.y[i], kCoordinateDecimals);
            *p++ = ',';
            p = formatFixed(p, vertices.x[i], kCoordinateDecimals);
            *p++ = ')';
            if (i + 1 < end) *p++ = ',';
            text.commit(p);
        }
        text.append("\r\n");
    };
    if (pointOnly) {
        appendRun(0, 1);
        return 1;
    }
    return forEachPart(shape, appendRun);
}

void writeFormattedSection(OutputStream& out, const char* opening, std::string_view dataLines, int nParts,
                           bool polygon, int record, AttributeLines& attributes) {
    out.writeRaw(opening);
    out.newline();
    attributes.writeEndLevel(out);
    out.writeRaw(dataLines);
    attributes.write(out, record);
    if (polygon && nParts > 1) {
        char number[24];
        const int n = std::snprintf(number, sizeof number, "mpID=%d", record + 1);
        out.writeRaw(number, static_cast<std::size_t>(n));
        out.newline();
    }
    out.writeRaw("[END]\r\n\r\n");
}

std::size_t splitRoads(const SHPObject& shape, const Vertices& vertices, bool reversed, RoadNetwork& network,
                       PartSplitter& splitter, std::vector<PartRoads>& parts) {
    std::size_t nParts = 0;
    forEachPart(shape, [&](int begin, int end) {
        if (parts.size() <= nParts) parts.emplace_back();
        network.splitPart(vertices.x, vertices.y, begin, end, reversed, parts[nParts++], splitter);
    });
    return nParts;
}

bool writeRoadSections(OutputStream& out, const std::vector<PartRoads>& parts, std::size_t nParts, int record,
                       AttributeLines& attributes, RoadNetwork& network, const RoadParameters& road,
                       std::vector<RoadNode>& nodes) {
    bool allRoads = true;
    for (std::size_t p = 0; p < nParts; ++p) {
        const PartRoads& part = parts[p];
        if (part.roads.empty()) {
            // No road: the part as a plain line, its repeats written once.
            allRoads = false;
            out.writeRaw("[POLYLINE]\r\n");
            attributes.writeEndLevel(out);
            out.writeRaw("Data0=");
            writeVertexList(out, network, part, 0, static_cast<int>(part.positions.size()) - 1);
            out.newline();
            attributes.write(out, record);
            out.writeRaw("[END]\r\n\r\n");
            continue;
        }
        for (std::size_t r = 0; r < part.roads.size(); ++r) {
            const PartRoads::Road& range = part.roads[r];
            out.writeRaw("[POLYLINE]\r\n");
            attributes.writeEndLevel(out);
            out.writeRaw("Data0=");
            writeVertexList(out, network, part, range.first, range.last);
            out.newline();
            attributes.write(out, record);
            char* q = out.reserve(kMaxRoadLineBytes);
            q = appendText(q, "RoadID=");
            q = appendNumber(q, network.nextRoadId());
            q = appendText(q, "\r\nRouteParam=");
            *q++ = static_cast<char>('0' + road.speed);
            *q++ = ',';
            *q++ = static_cast<char>('0' + road.roadClass);
            q = appendText(q, road.oneWay != 0 ? ",1,0,0,0,0,0,0,0,0,0\r\n" : ",0,0,0,0,0,0,0,0,0,0\r\n");
            out.commit(q);
            network.nodesOfRoad(part, r, nodes);
            int k = 0;
            for (const RoadNode& node : nodes) {
                q = out.reserve(kMaxRoadLineBytes);
                q = appendText(q, "Nod");
                q = appendNumber(q, ++k);
                *q++ = '=';
                q = appendNumber(q, node.vertex);
                *q++ = ',';
                q = appendNumber(q, node.id);
                q = appendText(q, ",0\r\n");
                out.commit(q);
            }
            out.writeRaw("[END]\r\n\r\n");
        }
    }
    return allRoads;
}

}  // namespace orvtessel
