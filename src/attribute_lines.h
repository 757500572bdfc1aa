// The attribute-column names of the layer and the attribute lines that
// each feature section carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <shapefil.h>

#include "output_stream.h"
#include "run_options.h"
#include "text_code_page.h"
#include "type_map.h"

namespace orvtessel {

// Column names as the attribute table stores them, in column order.
// There is no fixed limit on the number of columns.
struct ColumnTitle {
    std::vector<std::string> names;
};

ColumnTitle readColumnTitle(DBFHandle hDBF);

// Warns when the type or the label column, a column of --key or one that
// --columns lists (or a road column of a routable map) names no column of
// the table, and names a column that differs only in case.
// The type column is left out of the check when `checkType` is false.
void warnAboutMissingColumns(const ColumnTitle& columnTitle, const RunOptions& options,
                             bool checkType = true);

// What a road's RouteParam= line says.
struct RoadParameters {
    int speed = 1;      // 0 to 7
    int roadClass = 0;  // 0 to 4
    int oneWay = 0;     // 0 two-way, 1 one way as stored, -1 one way against it
};

// True for a type value map compilers take as a number: decimal digits
// (with a leading zero, octal ones only), or 0x and hexadecimal digits,
// below 2^31 (they read a signed 32-bit number and stop on larger ones).
// Checked for every section, so kept to plain comparisons.
inline bool isTypeNumber(std::string_view value) {
    constexpr unsigned long long kLimit = 1ull << 31;
    const std::size_t n = value.size();
    unsigned long long number = 0;
    if (n > 2 && value[0] == '0' && (value[1] | 0x20) == 'x') {
        for (std::size_t i = 2; i < n; ++i) {
            const auto c = static_cast<unsigned char>(value[i]);
            unsigned digit = static_cast<unsigned>(c - '0');
            if (digit > 9u) {
                digit = static_cast<unsigned>((c | 0x20) - 'a');
                if (digit > 5u) return false;
                digit += 10;
            }
            number = number * 16 + digit;
            if (number >= kLimit) return false;
        }
        return true;
    }
    if (n == 0) return false;
    // A leading zero makes the number octal to one compiler: 08 is none.
    const unsigned largestDigit = n > 1 && value[0] == '0' ? 7u : 9u;
    const unsigned base = largestDigit + 1;
    for (const char c : value) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
        if (digit > largestDigit) return false;
        number = number * base + digit;
        if (number >= kLimit) return false;
    }
    return true;
}

// Warns once per column that include-all writes under a name map compilers
// read as a key of their own (Label, EndLevel, Data1, ...). Columns that
// --key names, and every column when --columns lists them, are written as
// asked for: no warning.
void warnAboutCompilerKeys(const ColumnTitle& columnTitle, const RunOptions& options);

// Writes the attribute lines of one record: one "key=value" line per
// column, in column order; the type column under "Type", the label column
// under "Label" and, unless include-all is off, every other column under
// its own name. A column named by --key is written under its key whatever
// include-all says (the type and label columns as well as their own
// lines). With --columns, the Type and Label lines come first, then the
// listed columns in their order, then the keyed columns not listed. With a
// type map, the Type line holds the type of the rule the type column's
// value selects.
class AttributeLines {
public:
    // `typeMap` may be null; it must outlive the lines.
    AttributeLines(DBFHandle hDBF, const ColumnTitle& columnTitle, const RunOptions& options,
                   TextCodePage& text, const TypeMap* typeMap);

    // Looks up the record's type in the type map. False when the map has no
    // rule for it, or a "-" rule: the record then gets no section, and is
    // counted.
    bool selectRecord(int record);

    // For a record without coordinates: true when a "-" rule of the type
    // map leaves it out anyway; it is then counted as left out rather than
    // as skipped.
    bool isLeftOut(int record);

    // The rule selectRecord found, and putting it back for writing a record
    // selected earlier (the threaded loop selects ahead of writing).
    const TypeRule* selectedRule() const { return rule_; }
    void useRule(const TypeRule* rule) { rule_ = rule; }

    void write(OutputStream& out, int record);

    // Off for a pass that only looks at the records (the road network's
    // first): selectRecord and roadParameters then count nothing.
    void setCounting(bool counting) { counting_ = counting; }

    // The class, speed and direction of the road of `record`, after
    // selectRecord: from the type map's rule or the type, the speed column
    // and the one-way column.
    RoadParameters roadParameters(int record);

    // The warning about one-way values that are not understood.
    void printOnewayWarning() const;

    // The section's "EndLevel=N" line, when the type map's rule or the
    // --end-level option gives one.
    void writeEndLevel(OutputStream& out) const {
        const int level = rule_ != nullptr && rule_->endLevel >= 0 ? rule_->endLevel : endLevel_;
        if (level >= 0) {
            char line[] = "EndLevel=0\r\n";
            line[9] = static_cast<char>('0' + level);
            out.writeRaw(line, sizeof line - 1);
        }
    }

    // The warning about records whose type value the type map does not list.
    void printUnlistedWarning() const;

    // The line about the records the type map's "-" rules left out.
    void printLeftOutLine() const;

    // The closing warnings about the written values: the text's, then the
    // type values map compilers reject.
    void printClosingWarnings() const;

private:
    enum class Kind {
        Value,              // the key, then the column's value
        MappedType,         // "Type=" and the rule's type; the column is not read
        MappedTypeAndLabel  // the rule's Type line, then the column's value as Label
    };
    struct Column {
        int field;
        std::string key;  // the key followed by "="
        Kind kind;
        bool isType;      // a Type line whose value must be a number
    };

    void writeMappedType(OutputStream& out, int record, const Column& column);
    // The type map's rule for the record's type value (null when none),
    // and the value as UTF-8.
    const TypeRule* findRule(int record, std::string_view& value);

    DBFHandle hDBF_;
    TextCodePage& text_;
    const TypeMap* typeMap_;
    int typeField_ = -1;  // the first column of the type column's name
    int endLevel_ = -1;
    const TypeRule* rule_ = nullptr;
    std::vector<Column> columns_;
    int typeColumnField_ = -1;  // the first column of the type column's name, for road defaults
    int speedField_ = -1;
    int onewayField_ = -1;
    bool counting_ = true;
    int lastBadTypeRecord_ = -1;  // a record of several roads is counted once
    int nUnknownOneway_ = 0;
    int firstUnknownOneway_ = 0;
    std::vector<std::string> unknownOnewayValues_;  // the first six distinct ones
    int nBadTypes_ = 0;
    int firstBadType_ = 0;
    int nLeftOut_ = 0;
    int nUnlisted_ = 0;
    int firstUnlisted_ = 0;
    std::vector<std::string> unlistedValues_;  // the first six distinct ones
};

}  // namespace orvtessel
