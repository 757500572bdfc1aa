/*
 * Parses the type map into rules and answers lookups by value. read loads the whole file, drops a
 * UTF-8 byte order mark and hands each line to addRule. addRule checks the rule, indexes it in
 * byValue_ under its lower-cased value and appends it to rules_. The first bad line stops the
 * parse and becomes the error. The "*" rule is then moved from byValue_ into defaultIndex_, so
 * find falls back to it. find lower-cases into the shared mutable key_, so concurrent lookups on
 * one map would share that buffer.
 */
#include "type_map.h"

#include <cctype>

#include "ascii_text.h"
#include "text_file.h"

namespace orvtessel {
namespace {

constexpr std::string_view kBlanks = " \t";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void lowerAscii(std::string_view text, std::string& lowered) {
    lowered.assign(text.data(), text.size());
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

// Splits the text after "=" into fields separated by blanks.
std::vector<std::string_view> fieldsOf(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

}  // namespace

TypeNumberText readTypeMapNumber(std::string_view text) {
    // Values are capped at kLimit (2^31), so a long digit string never overflows the accumulator.
    // For example, "0x7FFFFFFF" is a Number, while "0x80000000" and "9999999999" are TooLarge.
    constexpr unsigned long long kLimit = 1ull << 31;
    unsigned long long value = 0;
    bool tooLarge = false;
    // "0x" alone is too short for this branch, and the decimal branch then rejects it for its
    // leading zero.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char c : text.substr(2)) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return TypeNumberText::NoNumber;
            // OR-ing with 0x20 lower-cases an ASCII letter, so 'F' and 'f' both give 15.
            const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * 16 + static_cast<unsigned>(digit);
            tooLarge |= value >= kLimit;
            if (tooLarge) value = kLimit;
        }
    } else {
        // Decimal numbers may not start with zero, so "0" and "007" are no number. Hex numbers may
        // ("0x0001"), but "0x0" still ends as no number below.
        if (text.empty() || text[0] == '0') return TypeNumberText::NoNumber;
        for (const char c : text) {
            if (c < '0' || c > '9') return TypeNumberText::NoNumber;
            value = value * 10 + static_cast<unsigned>(c - '0');
            tooLarge |= value >= kLimit;
            if (tooLarge) value = kLimit;
        }
    }
    if (tooLarge) return TypeNumberText::TooLarge;
    return value != 0 ? TypeNumberText::Number : TypeNumberText::NoNumber;
}

std::optional<TypeMap> TypeMap::read(const std::string& path, std::string& error) {
    std::string content;
    switch (readTextFile(path, content)) {
        case TextFileStatus::Read:
            break;
        case TextFileStatus::CannotRead:
            error = "[ERR] Type map " + path + " cannot be read. Exiting...\n";
            return std::nullopt;
        case TextFileStatus::TooLarge:
            error = "[ERR] Type map " + path + " is larger than 64 MiB. Exiting...\n";
            return std::nullopt;
    }
    std::string_view rest = content;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);

    TypeMap map;
    const auto lineError = [&](int lineNumber, const char* reason) {
        error = "[ERR] Type map " + path + ", line " + std::to_string(lineNumber) + ": " + reason +
                ". Exiting...\n";
        return std::nullopt;
    };
    int lineNumber = 0;
    const char* reason = nullptr;
    std::string key;
    forEachLine(rest, [&](std::string_view line, bool endsWithLf) {
        // After the first bad line every further line is skipped before it is counted, so
        // lineNumber stays on the failing line.
        if (reason != nullptr) return;
        ++lineNumber;
        // A CR that ends the file belongs to the line end as well.
        if (!endsWithLf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // key is one buffer reused for every line's lower-cased value.
        reason = map.addRule(line, key);
    });
    if (reason != nullptr) {
        // The unknown field is named.
        const std::string named = std::string_view(reason) == "unknown field"
                                      ? std::string(reason) + " " + map.unknownField_
                                      : std::string(reason);
        return lineError(lineNumber, named.c_str());
    }
    // A file holding only blank and comment lines ends here.
    if (map.rules_.empty()) {
        error = "[ERR] Type map " + path + " holds no rule. Exiting...\n";
        return std::nullopt;
    }
    // "*" names no value: it is the rule for every value no other names.
    const auto star = map.byValue_.find("*");
    // onlyDefault depends on this: "*" keeps its place in rules_ but leaves byValue_.
    if (star != map.byValue_.end()) {
        map.defaultIndex_ = static_cast<long>(star->second);
        map.byValue_.erase(star);
    }
    return map;
}

const char* TypeMap::addRule(std::string_view line, std::string& key) {
    // The trimmed text only decides whether the line is blank or a comment. The value and fields
    // are cut from the line itself, split at the first "=", so a value cannot contain "=".
    const std::string_view ruleText = trimmed(line, kBlanks);
    if (ruleText.empty() || ruleText.front() == '#') return nullptr;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "no \"=\"";
    TypeRule rule;
    rule.value = std::string(trimmed(line.substr(0, equals), kBlanks));
    if (rule.value.empty()) return "no value";
    const std::vector<std::string_view> fields = fieldsOf(line.substr(equals + 1));
    // For "VALUE = -" nothing may follow the dash, so the field loop never runs for a left-out
    // rule.
    if (!fields.empty() && fields[0] == "-") {
        if (fields.size() > 1) return "text after the -";
        rule.leftOut = true;
    } else if (fields.empty()) {
        return "no type number";
    } else if (const TypeNumberText number = readTypeMapNumber(fields[0]);
               number != TypeNumberText::Number) {
        return number == TypeNumberText::TooLarge ? "type number too large" : "no type number";
    }
    // The number is kept as written: "0x1" stays "0x1".
    if (!rule.leftOut) rule.typeText = std::string(fields[0]);
    // After the type: an end level, then road fields in any order.
    for (std::size_t f = 1; f < fields.size(); ++f) {
        const std::string_view field = fields[f];
        const std::size_t fieldEquals = field.find('=');
        // A field without "=" is an end level only right after the type. For "a = 1 3 4", the "4"
        // is text after the end level. For "a = 1 road_class=2 3", the "3" is an unknown field.
        if (fieldEquals == std::string_view::npos) {
            if (f != 1 && rule.endLevel >= 0) return "text after the end level";
            if (f != 1) {
                unknownField_ = std::string(field);
                return "unknown field";
            }
            if (field.size() != 1 || field[0] < '0' || field[0] > '9') return "no end level from 0 to 9";
            rule.endLevel = field[0] - '0';
            continue;
        }
        const std::string_view name = field.substr(0, fieldEquals);
        const std::string_view number = field.substr(fieldEquals + 1);
        // A single digit only: "road_class=04" is rejected. A repeated road field keeps its last
        // value.
        const bool oneDigit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
        if (name == "road_class") {
            if (!oneDigit || number[0] > '4') return "class not 0 to 4";
            rule.roadClass = number[0] - '0';
        } else if (name == "road_speed") {
            if (!oneDigit || number[0] > '7') return "speed not 0 to 7";
            rule.roadSpeed = number[0] - '0';
        } else {
            unknownField_ = std::string(name);
            return "unknown field";
        }
    }
    lowerAscii(rule.value, key);
    // Values are compared after lower-casing, so "Motorway" after "motorway" is a duplicate, and
    // the duplicate rule is not added.
    if (!byValue_.emplace(key, rules_.size()).second) return "value listed twice";
    rules_.push_back(std::move(rule));
    return nullptr;
}

const TypeRule* TypeMap::find(std::string_view value) const {
    lowerAscii(value, key_);
    const auto found = byValue_.find(key_);
    if (found != byValue_.end()) return &rules_[found->second];
    return defaultIndex_ >= 0 ? &rules_[static_cast<std::size_t>(defaultIndex_)] : nullptr;
}

}  // namespace orvtessel
