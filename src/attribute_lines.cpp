#include "attribute_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ascii_text.h"
#include "console.h"
#include "road_network.h"

namespace orvtessel {
namespace {

// `consequence` says what the missing column means, from its "; ".
void warnIfMissing(const ColumnTitle& columnTitle, const std::string& argument,
                   const std::string& consequence) {
    const std::string* sameButCase = nullptr;
    for (const std::string& name : columnTitle.names) {
        if (name == argument) return;
        if (sameButCase == nullptr && equalsIgnoringCase(name, argument)) sameButCase = &name;
    }
    std::string message = "[WRN] The table has no column " + argument + consequence;
    message += sameButCase != nullptr ? " Did you mean " + *sameButCase + "?\n" : "\n";
    printOut(message);
}

int fieldNamed(const ColumnTitle& columnTitle, const std::optional<std::string>& name) {
    if (!name) return -1;
    for (std::size_t j = 0; j < columnTitle.names.size(); ++j) {
        if (columnTitle.names[j] == *name) return static_cast<int>(j);
    }
    return -1;
}

// The keys a routable map's sections get from the program itself. Map
// compilers read every key that starts with "Nod" (in this case) as a
// routing node, so a column such as Node or NodeFrom would break the road.
bool isRoutingKey(std::string_view name) {
    if (equalsIgnoringCase(name, "RoadID") || equalsIgnoringCase(name, "RouteParam")) return true;
    if (name.substr(0, 3) == "Nod") return true;
    return name.size() > 3 && equalsIgnoringCase(name.substr(0, 3), "Nod") &&
           std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Up to five distinct values as a warning shows them ("" for an empty one,
// line breaks as spaces), and "..." when there were more.
std::string shownValues(const std::vector<std::string>& values) {
    std::string shownList;
    for (std::size_t i = 0; i < values.size() && i < 5; ++i) {
        if (i > 0) shownList += ", ";
        // A line break in a value would split the warning's line.
        std::string shown = values[i].empty() ? "\"\"" : values[i];
        for (char& c : shown) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        shownList += shown;
    }
    if (values.size() > 5) shownList += ", ...";
    return shownList;
}

// Keeps up to six distinct values, ASCII case ignored.
void noteDistinct(std::vector<std::string>& values, std::string_view value) {
    if (values.size() < 6 &&
        std::none_of(values.begin(), values.end(),
                     [&](const std::string& seen) { return equalsIgnoringCase(seen, value); })) {
        values.emplace_back(value);
    }
}

}  // namespace

ColumnTitle readColumnTitle(DBFHandle hDBF) {
    ColumnTitle columnTitle;
    const int nColumns = DBFGetFieldCount(hDBF);
    columnTitle.names.reserve(static_cast<std::size_t>(nColumns > 0 ? nColumns : 0));
    for (int j = 0; j < nColumns; ++j) {
        char Title[50] = {};
        int nWidth = 0;
        int nDecimals = 0;
        DBFGetFieldInfo(hDBF, j, Title, &nWidth, &nDecimals);
        columnTitle.names.emplace_back(Title);
    }
    return columnTitle;
}

void warnAboutMissingColumns(const ColumnTitle& columnTitle, const RunOptions& options,
                             bool checkType) {
    // With a type map the sections still get a Type line: the rule for an
    // empty value.
    if (checkType) {
        warnIfMissing(columnTitle, options.typeColumn,
                      options.typeMapPath ? "; sections get the type the type map gives an empty value."
                                          : "; sections get no Type line.");
    }
    // The type column's warning covers a label naming the same column.
    if (options.labelColumn != options.typeColumn || !checkType) {
        warnIfMissing(columnTitle, options.labelColumn, "; sections get no Label line.");
    }
    if (options.speedColumn) warnIfMissing(columnTitle, *options.speedColumn, "; roads get no speed limit.");
    if (options.onewayColumn) {
        warnIfMissing(columnTitle, *options.onewayColumn, "; roads are written two-way.");
    }
    for (const RunOptions::ColumnKey& given : options.keys) {
        warnIfMissing(columnTitle, given.column, "; sections get no " + given.key + " line.");
    }
    if (!options.columns) return;
    for (const std::string& name : *options.columns) {
        if (options.routable && isRoutingKey(name)) {
            printOut("[WRN] The column " + name +
                     " is not written: the sections of a routable map get their RoadID, RouteParam and Nod "
                     "lines from the program.\n");
            continue;
        }
        // The type, label and keyed columns have had their warnings.
        if (name == options.typeColumn || name == options.labelColumn || options.keyOf(name) != nullptr) {
            continue;
        }
        warnIfMissing(columnTitle, name, "; sections get no such line.");
    }
}

void warnAboutCompilerKeys(const ColumnTitle& columnTitle, const RunOptions& options) {
    // Listed columns are written as asked for, keyed ones under their keys.
    if (!options.includeAll || options.columns) return;
    static constexpr const char* kKeys[] = {"Type",    "SubType",  "Label", "Label2", "Label3",
                                            "EndLevel", "Levels", "RoadID", "RouteParam"};
    const auto isNumbered = [](std::string_view name, std::string_view stem) {
        return name.size() == stem.size() + 1 && equalsIgnoringCase(name.substr(0, stem.size()), stem) &&
               name.back() >= '0' && name.back() <= '9';
    };
    for (const std::string& name : columnTitle.names) {
        if (name == options.typeColumn || name == options.labelColumn || options.keyOf(name) != nullptr) {
            continue;
        }
        // A routable map leaves these out: the program writes them.
        if (options.routable && isRoutingKey(name)) continue;
        bool isKey = isNumbered(name, "Data") || isNumbered(name, "Origin");
        for (const char* key : kKeys) isKey = isKey || equalsIgnoringCase(name, key);
        if (isKey) {
            printOut("[WRN] The column " + name +
                     " is written as a key that map compilers read and may override the section's "
                     "own; give n as include all, or rename the column.\n");
        }
    }
}

AttributeLines::AttributeLines(DBFHandle hDBF, const ColumnTitle& columnTitle,
                               const RunOptions& options, TextCodePage& text,
                               const TypeMap* typeMap)
    : hDBF_(hDBF),
      text_(text),
      typeMap_(typeMap),
      endLevel_(options.endLevel),
      typeColumnField_(fieldNamed(columnTitle, options.typeColumn)),
      speedField_(options.routable ? fieldNamed(columnTitle, options.speedColumn) : -1),
      onewayField_(options.routable ? fieldNamed(columnTitle, options.onewayColumn) : -1) {
    // The type and label columns keep their places: in column order among
    // the others, or before the listed columns. A keyed column is written
    // under its key, the type and label columns besides their own lines.
    const bool listed = options.columns.has_value();
    bool typeWritten = false;
    int field = 0;
    for (const std::string& name : columnTitle.names) {
        if (name == options.typeColumn) {
            if (typeMap == nullptr) {
                columns_.push_back({field, "Type=", Kind::Value, true});
            } else if (!typeWritten) {
                // With a type map the column is only looked up; its first
                // place gets the Type line.
                if (!typeMap->onlyDefault()) typeField_ = field;
                if (name == options.labelColumn) {
                    columns_.push_back({field, "Label=", Kind::MappedTypeAndLabel, false});
                } else {
                    columns_.push_back({field, "Type=", Kind::MappedType, false});
                }
            }
            typeWritten = true;
        } else if (name == options.labelColumn) {
            columns_.push_back({field, "Label=", Kind::Value, false});
        }
        if (!listed) {
            if (const std::string* key = options.keyOf(name)) {
                columns_.push_back({field, *key + "=", Kind::Value, false});
            } else if (options.includeAll && name != options.typeColumn && name != options.labelColumn &&
                       !(options.routable && isRoutingKey(name))) {
                columns_.push_back({field, text.convertName(name) + "=", Kind::Value, false});
            }
        }
        ++field;
    }
    if (listed) {
        // Each listed name, every column of that name; then the keyed
        // columns that are not listed, in column order.
        const std::vector<std::string>& list = *options.columns;
        const auto addColumns = [&](const std::string& name, const std::string& key) {
            for (std::size_t j = 0; j < columnTitle.names.size(); ++j) {
                if (columnTitle.names[j] == name) {
                    columns_.push_back({static_cast<int>(j), key, Kind::Value, false});
                }
            }
        };
        for (const std::string& name : list) {
            // A routable map's sections get these lines from the program.
            if (options.routable && isRoutingKey(name)) continue;
            if (const std::string* key = options.keyOf(name)) {
                addColumns(name, *key + "=");
            } else if (name != options.typeColumn && name != options.labelColumn) {
                addColumns(name, text.convertName(name) + "=");
            }
        }
        field = 0;
        for (const std::string& name : columnTitle.names) {
            const std::string* key = options.keyOf(name);
            if (key != nullptr && std::find(list.begin(), list.end(), name) == list.end()) {
                columns_.push_back({field, *key + "=", Kind::Value, false});
            }
            ++field;
        }
    }
    // Without a type column the Type line comes first.
    if (typeMap != nullptr && !typeWritten) {
        columns_.insert(columns_.begin(), Column{-1, "Type=", Kind::MappedType, false});
    }
}

const TypeRule* AttributeLines::findRule(int record, std::string_view& value) {
    if (typeField_ >= 0) {
        const char* stored = DBFReadStringAttribute(hDBF_, record, typeField_);
        if (stored != nullptr) value = text_.valueAsUtf8(stored);
    }
    return typeMap_->find(value);
}

bool AttributeLines::selectRecord(int record) {
    if (typeMap_ == nullptr) return true;
    std::string_view value;
    rule_ = findRule(record, value);
    if (rule_ != nullptr) {
        if (!rule_->leftOut) return true;
        if (counting_) ++nLeftOut_;
        return false;
    }
    if (!counting_) return false;
    if (nUnlisted_ == 0) firstUnlisted_ = record + 1;
    ++nUnlisted_;
    // Values differing only in ASCII case are one value to the type map.
    noteDistinct(unlistedValues_, value);
    return false;
}

bool AttributeLines::isLeftOut(int record) {
    if (typeMap_ == nullptr) return false;
    std::string_view value;
    const TypeRule* rule = findRule(record, value);
    if (rule == nullptr || !rule->leftOut) return false;
    if (counting_) ++nLeftOut_;
    return true;
}

void AttributeLines::write(OutputStream& out, int record) {
    bool badType = false;
    for (const Column& column : columns_) {
        if (column.kind != Kind::Value) {
            writeMappedType(out, record, column);
            continue;
        }
        out.writeRaw(column.key);
        // No text (an unreadable record) gives an empty value: the section
        // keeps its keys.
        const char* value = DBFReadStringAttribute(hDBF_, record, column.field);
        std::string_view written;
        if (value != nullptr) written = text_.writeValue(out, value, record);
        // The type as written: converted, and with any CR or LF, which are
        // written as spaces, no number.
        if (column.isType) badType |= !isTypeNumber(written);
        out.newline();
    }
    if (badType && record != lastBadTypeRecord_) {
        if (nBadTypes_ == 0) firstBadType_ = record + 1;
        ++nBadTypes_;
        lastBadTypeRecord_ = record;
    }
}

// The Type line of the type map's rule, and for a type column that is also
// the label column its Label line.
void AttributeLines::writeMappedType(OutputStream& out, int record, const Column& column) {
    out.writeRaw("Type=", 5);
    out.writeRaw(rule_->typeText);
    out.newline();
    if (column.kind == Kind::MappedTypeAndLabel) {
        out.writeRaw(column.key);
        const char* value = DBFReadStringAttribute(hDBF_, record, column.field);
        if (value != nullptr) text_.writeValue(out, value, record);
        out.newline();
    }
}

RoadParameters AttributeLines::roadParameters(int record) {
    RoadParameters road;
    // The type as the section writes it: the rule's, or the type column's.
    std::string typeText;
    if (rule_ != nullptr) {
        typeText = rule_->typeText;
    } else if (typeColumnField_ >= 0) {
        const char* stored = DBFReadStringAttribute(hDBF_, record, typeColumnField_);
        if (stored != nullptr) typeText = stored;
    }
    defaultRoadClassAndSpeed(typeText, road.roadClass, road.speed);
    if (rule_ != nullptr && rule_->roadClass >= 0) road.roadClass = rule_->roadClass;
    if (rule_ != nullptr && rule_->roadSpeed >= 0) road.speed = rule_->roadSpeed;
    if (speedField_ >= 0) {
        const int limitClass = speedClassOfLimit(DBFReadStringAttribute(hDBF_, record, speedField_));
        if (limitClass >= 0) road.speed = std::min(road.speed, limitClass);
    }
    if (onewayField_ >= 0) {
        const char* stored = DBFReadStringAttribute(hDBF_, record, onewayField_);
        std::string_view value =
            trimmed(stored != nullptr ? text_.valueAsUtf8(stored) : std::string_view(), " \t");
        // A numeric column stores a null value as asterisks: an empty value.
        if (value.find_first_not_of('*') == std::string_view::npos) value = std::string_view();
        const auto is = [&](std::initializer_list<const char*> spellings) {
            return std::any_of(spellings.begin(), spellings.end(),
                               [&](const char* spelling) { return equalsIgnoringCase(value, spelling); });
        };
        if (is({"F", "yes", "true", "1"})) {
            road.oneWay = 1;
        } else if (is({"T", "-1", "reverse"})) {
            road.oneWay = -1;
        } else if (!value.empty() && !is({"B", "no", "false", "0"}) && counting_) {
            if (nUnknownOneway_ == 0) firstUnknownOneway_ = record + 1;
            ++nUnknownOneway_;
            noteDistinct(unknownOnewayValues_, value);
        }
    }
    return road;
}

void AttributeLines::printOnewayWarning() const {
    if (nUnknownOneway_ == 0) return;
    printOut("\n[WRN] " + std::to_string(nUnknownOneway_) +
             " records have a one-way value that is not understood; they were written two-way "
             "(first: record " +
             std::to_string(firstUnknownOneway_) + "; values: " + shownValues(unknownOnewayValues_) + ").");
}

void AttributeLines::printUnlistedWarning() const {
    if (nUnlisted_ == 0) return;
    const std::string values = shownValues(unlistedValues_);
    printOut("\n[WRN] " + std::to_string(nUnlisted_) +
             " records have a type value the type map does not list and were skipped (first: "
             "record " +
             std::to_string(firstUnlisted_) + "; values: " + values + ").");
}

void AttributeLines::printLeftOutLine() const {
    if (nLeftOut_ > 0) {
        printOut("\n[INF] " + std::to_string(nLeftOut_) +
                 " records were left out by the type map's - rules.");
    }
}

void AttributeLines::printClosingWarnings() const {
    text_.printClosingWarnings();
    if (nBadTypes_ > 0) {
        char message[200];
        std::snprintf(message, sizeof message,
                      "\n[WRN] %i records have a type value that is not a number, which map "
                      "compilers reject (first: record %i).",
                      nBadTypes_, firstBadType_);
        printOut(message);
    }
}

}  // namespace orvtessel
