// Exact fixed-point formatting of doubles ("%.0f" to "%.9f").
//
// Values are rounded to nearest and exact ties go away from zero
// (0.0078125 with six decimals gives 0.007813), unlike the C library,
// which rounds ties to even. The decimal separator is always a point,
// there is no digit grouping and the locale is never consulted. A negative
// value that rounds to zero keeps its sign ("-0.000000"), and NaN and the
// infinities are written "nan", "-nan", "inf" and "-inf", as printf does.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvtessel {

// Largest number of decimals the formatter accepts.
constexpr int kMaxFixedDecimals = 9;

// Enough room for any finite double with kMaxFixedDecimals decimals:
// 309 integer digits, sign, point and decimals.
constexpr std::size_t kFixedBufferSize = 336;

// Writes `value` with `nDecimals` decimals (0 to kMaxFixedDecimals) to `out`,
// which must hold kFixedBufferSize bytes, and returns the end of the text.
// No terminating NUL is written.
char* formatFixed(char* out, double value, int nDecimals);

// The same, as a string.
std::string fixedString(double value, int nDecimals);

// The magnitude as formatFixed writes it with six decimals, in millionths
// (exactly the written digits, ties away from zero). Only for magnitudes
// from 0 to 2147.483647: returns false for anything else (NaN included).
bool sixDecimalUnits(double magnitude, std::uint32_t& units);

// The same, with the common case inline: a scaled value whose fraction is
// further than 2^-20 from one half rounds on the side it lies (the product
// is off by at most half an ulp, 2^-23, below 2^31).
inline bool sixDecimalUnitsQuickly(double magnitude, std::uint32_t& units) {
    if (magnitude >= 0.0 && magnitude < 2147.0) {
        const double product = magnitude * 1e6;
        const auto whole = static_cast<std::uint32_t>(product);
        const double aboveHalf = (product - static_cast<double>(whole)) - 0.5;
        // One test that is nearly always true: the side of one half, which
        // is as often one as the other, takes no branch.
        if (std::fabs(aboveHalf) > 0x1.0p-20) {
            units = whole + static_cast<std::uint32_t>(aboveHalf > 0.0);
            return true;
        }
    }
    return sixDecimalUnits(magnitude, units);
}

}  // namespace orvtessel
