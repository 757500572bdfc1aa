// Small text files the user gives the run (the dictionary, the type map):
// read whole, then taken line by line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvtessel {

// The most a text file of the user's may hold: a device that never ends
// (/dev/zero) or a file of another kind named by mistake stops there.
constexpr std::size_t kMaxTextFileBytes = 64u * 1024u * 1024u;

enum class TextFileStatus { Read, CannotRead, TooLarge };

// Reads the file whole, up to kMaxTextFileBytes. A pipe is read to its end
// (`<(...)` in a shell is a real use); a folder, or a read error, cannot be
// read; a file or stream with more bytes is too large.
TextFileStatus readTextFile(const std::string& path, std::string& text);

// Calls takeLine(line, endsWithLf) for each line of the text: everything up
// to the next LF, a CR right before the LF belonging to the line end. A last
// line without a line end is still a line, and a final line end opens no
// further line.
template <typename TakeLine>
void forEachLine(std::string_view text, TakeLine takeLine) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const bool endsWithLf = lf != std::string_view::npos;
        std::string_view line = text.substr(0, lf);
        if (endsWithLf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        takeLine(line, endsWithLf);
        text.remove_prefix(endsWithLf ? lf + 1 : text.size());
    }
}

}  // namespace orvtessel
