// The type map: a text file of rules "VALUE = TYPE [END_LEVEL] [FIELD=N...]"
// that turns the type column's values (text classes such as "motorway")
// into map type numbers, end levels and, for roads, their class and speed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvtessel {

struct TypeRule {
    std::string value;      // as the file writes it
    std::string typeText;   // the type number as the file writes it
    int endLevel = -1;      // -1 when the rule gives none
    bool leftOut = false;   // "VALUE = -": the records it matches get no section
    int roadClass = -1;     // road_class=C (0 to 4), -1 when not given
    int roadSpeed = -1;     // road_speed=S (0 to 7), -1 when not given
};

class TypeMap {
public:
    // Reads the file. On failure returns nothing and sets `error` to the
    // whole "[ERR] ..." line.
    static std::optional<TypeMap> read(const std::string& path, std::string& error);

    // The rule for a value (UTF-8, or bytes as stored), ASCII letters
    // compared without case; the "*" rule when no other names it; nullptr
    // when there is neither.
    const TypeRule* find(std::string_view value) const;

    // True when "*" is the only rule: every record gets its type, and the
    // type column need not be read.
    bool onlyDefault() const { return rules_.size() == 1 && defaultIndex_ >= 0; }

    std::size_t size() const { return rules_.size(); }
    const std::vector<TypeRule>& rules() const { return rules_; }

private:
    // Takes one line of the file: nothing for a blank or comment line, else
    // the rule; returns the reason when the line is no rule.
    const char* addRule(std::string_view line, std::string& key);

    std::vector<TypeRule> rules_;
    std::unordered_map<std::string, std::size_t> byValue_;  // lower-cased value -> rule
    long defaultIndex_ = -1;  // the "*" rule's index, or -1
    std::string unknownField_;  // the name of a field the rules do not know
    mutable std::string key_;  // reused for lookups
};

// How a type map's field reads as a type number: decimal digits without a
// leading zero, or 0x / 0X and hexadecimal digits, from 1 to 2^31 - 1 (map
// compilers read a type as a signed 32-bit number and stop on larger ones).
enum class TypeNumberText { Number, NoNumber, TooLarge };
TypeNumberText readTypeMapNumber(std::string_view text);

}  // namespace orvtessel
