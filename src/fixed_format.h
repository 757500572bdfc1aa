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
#include <cstring>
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

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[201] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Writes millionths as formatFixed writes a value of that magnitude with
// six decimals (its own quick path comes here): "-" when `negative`, the
// whole part, a point and six digits. Returns the end of the text.
inline char* formatSixDecimalUnits(char* out, std::uint32_t units, bool negative) {
    *out = '-';
    out += negative ? 1 : 0;
    const std::uint32_t whole = units / 1000000u;
    const std::uint32_t fraction = units - whole * 1000000u;
    const auto pair = [](char* to, std::uint32_t n) { std::memcpy(to, kDigitPairs + 2 * n, 2); };
    if (whole < 10) {
        *out++ = static_cast<char>('0' + whole);
    } else if (whole < 100) {
        pair(out, whole);
        out += 2;
    } else if (whole < 1000) {
        *out++ = static_cast<char>('0' + whole / 100);
        pair(out, whole % 100);
        out += 2;
    } else {
        // Below 2^32 millionths: at most 4294 whole units.
        pair(out, whole / 100);
        pair(out + 2, whole % 100);
        out += 4;
    }
    *out++ = '.';
    pair(out, fraction / 10000);
    pair(out + 2, fraction / 100 % 100);
    pair(out + 4, fraction % 100);
    return out + 6;
}

}  // namespace orvtessel
