// The layer's coordinate system, from its .prj file, and the conversion of
// each record's vertices to WGS 84 longitude and latitude.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <shapefil.h>

namespace orvtessel {

// The vertices a section writes: longitude (x) and latitude (y) arrays.
struct Vertices {
    const double* x = nullptr;
    const double* y = nullptr;
};

// The version of PROJ in use, such as "9.1.1".
std::string projVersion();

class CoordinateSystem {
    struct Transformation;

public:
    // Reads the layer's .prj (layer path without its extension, then ".prj"
    // or ".PRJ") and prints what it found: a system to convert from, a
    // conversion without a known datum shift, or a file it cannot read.
    // Without a .prj, or with one in WGS 84 longitude/latitude, the vertices
    // are written as stored and nothing is printed. The operation is chosen
    // for each vertex, so the layer's extent (hSHP) plays no part.
    static CoordinateSystem forLayer(const std::string& layerPath, SHPHandle hSHP);

    CoordinateSystem(CoordinateSystem&&) noexcept;
    CoordinateSystem& operator=(CoordinateSystem&&) noexcept;
    ~CoordinateSystem();

    // The first nUsed vertices of the shape in WGS 84, valid until the next
    // call. Returns false (and counts the record) when a vertex cannot be
    // converted; the record then gets no section. A record with a vertex
    // that is not finite, or whose latitude or longitude as written (six
    // decimals) lies beyond 90.000000 or 180.000000 either way, is counted
    // as well, but written.
    bool toWgs84(const SHPObject& shape, int nUsed, int record, Vertices& vertices) {
        if (transformation_ != nullptr) return convert(shape, nUsed, record, vertices);
        // WGS 84 already: written as stored, only checked.
        vertices.x = shape.padfX;
        vertices.y = shape.padfY;
        checkRange(vertices, nUsed, record);
        return true;
    }

    // Off for a pass that only looks at the records (the road network's
    // first): nothing is counted for the closing warnings then.
    void setCounting(bool counting) { counting_ = counting; }

    // A conversion of its own for another thread: its own PROJ context and
    // operation, chosen as this one's was, so that it converts every
    // vertex as this one does. It counts nothing; noteConversion does.
    class Converter {
    public:
        ~Converter();
        Converter(const Converter&) = delete;
        Converter& operator=(const Converter&) = delete;

        // As toWgs84, without counting: false when a vertex cannot be
        // converted; `outOfRange` tells whether the record is to be counted
        // as out of range.
        bool convert(const SHPObject& shape, int nUsed, Vertices& vertices, bool& outOfRange);

    private:
        friend class CoordinateSystem;
        Converter();
        std::unique_ptr<Transformation> transformation_;
        std::vector<double> x_;
        std::vector<double> y_;
    };
    std::unique_ptr<Converter> makeConverter() const;

    // True when the vertices go through PROJ (the layer is not in WGS 84).
    bool convertsVertices() const { return transformation_ != nullptr; }

    // Counts a record a Converter converted, in record order.
    void noteConversion(int record, bool convertible, bool outOfRange) {
        if (!counting_) return;
        if (!convertible) {
            if (nUnconvertible_ == 0) firstUnconvertible_ = record + 1;
            ++nUnconvertible_;
        } else if (outOfRange) {
            if (nOutOfRange_ == 0) firstOutOfRange_ = record + 1;
            ++nOutOfRange_;
        }
    }

    // The closing warnings, each only when it applies.
    void printUnconvertibleWarning() const;
    void printOutOfRangeWarning() const;

private:
    // The largest doubles written as 90.000000 and 180.000000 with six
    // decimals; the next double up is written 90.000001 and 180.000001. Both
    // lie just below 90.0000005 and 180.0000005, which no double equals, so
    // how the formatter rounds ties plays no part.
    static constexpr double kLargestLatitudeWritten = 0x1.680000218def4p+6;    // 90.0000004999999987...
    static constexpr double kLargestLongitudeWritten = 0x1.68000010c6f7ap+7;  // 180.0000004999999987...

    bool convert(const SHPObject& shape, int nUsed, int record, Vertices& vertices);

    // What counts is the pair as written, with six decimals: 180.00000000000006
    // is written 180.000000 and is in range. NaN and the infinities count as
    // out of range.
    //
    // The check runs over every vertex of every record, so it compares bit
    // patterns, which the compiler turns into vector instructions (it keeps
    // floating-point comparisons one at a time): for doubles without their
    // sign, the order of the bit patterns is the order of the values, with
    // the infinities and NaN above every finite one; and a - b, both below
    // 2^63, has its top bit set exactly when b > a.
    static std::uint64_t magnitudeBits(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits & 0x7FFFFFFFFFFFFFFFull;
    }
    static bool isOutOfRange(const Vertices& vertices, int nUsed) {
        const std::uint64_t latitudeLimit = magnitudeBits(kLargestLatitudeWritten);
        const std::uint64_t longitudeLimit = magnitudeBits(kLargestLongitudeWritten);
        std::uint64_t beyond = 0;
        for (int i = 0; i < nUsed; ++i) {
            beyond |= (latitudeLimit - magnitudeBits(vertices.y[i])) |
                      (longitudeLimit - magnitudeBits(vertices.x[i]));
        }
        return (beyond >> 63) != 0;
    }
    void checkRange(const Vertices& vertices, int nUsed, int record) {
        if (isOutOfRange(vertices, nUsed) && counting_) {
            if (nOutOfRange_ == 0) firstOutOfRange_ = record + 1;
            ++nOutOfRange_;
        }
    }
    CoordinateSystem();

    std::unique_ptr<Transformation> transformation_;
    std::vector<double> x_;
    std::vector<double> y_;
    int nUnconvertible_ = 0;
    int firstUnconvertible_ = 0;
    int nOutOfRange_ = 0;
    int firstOutOfRange_ = 0;
    bool counting_ = true;
};

}  // namespace orvtessel
