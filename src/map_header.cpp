/*
 * Writes the head of the output file and reads the headers of maps already written. The head is
 * either the built-in [IMG ID] block with command-line fields put in place of its lines, or a copy
 * of a dictionary file with its bare ID= and Name= lines filled in and Routing=Y placed.
 * MapHeaderReader is fed header lines one at a time and keeps the first value of each key it
 * tracks; info() then derives the final code page. copyDictionary reads the whole file through the
 * reader before it writes, so that conversions use the code page it finds. readExistingHeader
 * streams a map and feeds the reader only the lines between [IMG ID] and [END-IMG ID], while
 * mapHoldsRoads scans a whole map for a RoadID key.
 */
#include "map_header.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "ascii_text.h"
#include "console.h"
#include "text_code_page.h"
#include "text_file.h"

namespace orvtessel {
namespace {

// writeDefaultHeader replaces lines here by their exact prefix ("ID=", "Name=", "Codepage=",
// "LBLcoding=") or exact text ("[END-IMG ID]"), so a field has no effect unless its line keeps
// that form.
constexpr std::string_view kDefaultHeader =
    ";#################\n"
    ";Created by Orlavane tessel\n"
    ";#################\n"
    ";\n"
    "[IMG ID]\n"
    "ID=99999999\n"
    "Name=test_map\n"
    "Elevation=M\n"
    "LBLcoding=9\n"
    "Codepage=1250\n"
    "Marine=N\n"
    "Copyright=Check the Copyright details for the source file!\n"
    "Preprocess=F\n"
    ";TreSize=3000\n"
    "POIIndex=N\n"
    "Transparent=Y\n"
    "Levels=4\n"
    "Level0=24\n"
    "Level1=22\n"
    "Level2=20\n"
    "Level3=18\n"
    "Zoom0=1\n"
    "Zoom1=2\n"
    "Zoom2=3\n"
    "Zoom3=4\n"
    "[END-IMG ID]\n"
    "\n";

// These must match the block's Codepage=1250 and Levels=4 lines, because writeDefaultHeader
// reports them without parsing the block.
constexpr const char* kDefaultHeaderCodePage = "1250";
constexpr const char* kUtf8CodePage = "65001";
constexpr int kDefaultHeaderLevels = 4;

// With this deleter a FilePtr closes its file on every return path; unique_ptr does not call it
// for a null pointer.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The value of a "key=value" line whose key is `key` (in any case, blanks
// around key and value ignored); nothing for any other line.
std::optional<std::string_view> valueOf(std::string_view headerLine, std::string_view key) {
    // The first '=' splits the line, so "Name=a=b" gives "a=b", and " codepage = 1252" matches
    // "Codepage" with the value "1252".
    const std::size_t equals = headerLine.find('=');
    if (equals == std::string_view::npos ||
        !equalsIgnoringCase(trimmed(headerLine.substr(0, equals), " \t"), key)) {
        return std::nullopt;
    }
    return trimmed(headerLine.substr(equals + 1), " \t");
}

}  // namespace

// "UTF-8" is returned only when the code page was derived from LBLcoding=10, not when a
// Codepage=65001 line set it.
std::string MapHeaderInfo::codePageName() const {
    if (utf8ByLabelCoding) return "UTF-8";
    return codePage ? *codePage : "none";
}

// Each key counts only at its first line. Codepage is guarded by its optional, and the others by
// seen flags, because their results may stay unset. For example, "Levels=abc" marks Levels as seen
// and leaves nLevels empty, and a later "Levels=4" is then ignored.
void MapHeaderReader::readLine(std::string_view headerLine) {
    if (!info_.codePage) {
        if (const auto value = valueOf(headerLine, "Codepage")) {
            info_.codePage = std::string(*value);
            info_.codePage65001Line = *value == "65001";
        }
    }
    if (!routingSeen_) {
        if (const auto value = valueOf(headerLine, "Routing")) {
            routingSeen_ = true;
            info_.routing = equalsIgnoringCase(*value, "Y");
        }
    }
    if (!labelCodingSeen_) {
        if (const auto value = valueOf(headerLine, "LBLcoding")) {
            labelCodingSeen_ = true;
            labelCoding10_ = *value == "10";
        }
    }
    if (!levelsSeen_) {
        if (const auto value = valueOf(headerLine, "Levels")) {
            levelsSeen_ = true;
            // Nine digits at most keep std::stoi below int overflow (999999999 < 2^31). Signs and
            // empty values are refused.
            const bool isNumber = !value->empty() && value->size() <= 9 &&
                                  std::all_of(value->begin(), value->end(),
                                              [](char c) { return c >= '0' && c <= '9'; });
            if (isNumber) info_.nLevels = std::stoi(std::string(*value));
        }
    }
}

// Deriving the code page here, after all lines, lets a Codepage= line win over LBLcoding=10 in
// whichever order the two appear.
MapHeaderInfo MapHeaderReader::info() const {
    MapHeaderInfo info = info_;
    if (!info.codePage && labelCoding10_) {
        info.codePage = kUtf8CodePage;
        info.utf8ByLabelCoding = true;
    }
    return info;
}

// info is filled before writing so that the map name is converted to the declared code page. A
// UTF-8 request becomes "65001" internally, while the block itself gets LBLcoding=10 and no
// Codepage line.
MapHeaderInfo writeDefaultHeader(OutputStream& out, const DefaultHeaderFields& fields) {
    MapHeaderInfo info;
    info.codePage = kDefaultHeaderCodePage;
    info.nLevels = kDefaultHeaderLevels;
    const bool utf8 = fields.codePage && *fields.codePage == "UTF-8";
    if (fields.codePage) {
        info.codePage = utf8 ? kUtf8CodePage : *fields.codePage;
        info.utf8ByLabelCoding = utf8;
    }
    // With no field set, the block is written in one piece.
    if (!fields.mapId && !fields.mapName && !fields.codePage && !fields.routing) {
        out.write(kDefaultHeader);
        return info;
    }
    // The block line by line, with the lines the fields replace.
    forEachLine(kDefaultHeader, [&](std::string_view line, bool) {
        // substr clamps its count, so lines shorter than the prefix simply fail the comparison.
        if (fields.mapId && line.substr(0, 3) == "ID=") {
            out.write("ID=" + *fields.mapId);
        } else if (fields.mapName && line.substr(0, 5) == "Name=") {
            out.write("Name=");
            // The converted name goes through writeRaw, which does not split it at LF the way
            // write does.
            out.writeRaw(TextCodePage::convertCommandLineText(*fields.mapName, info.codePage));
        } else if (fields.codePage && line.substr(0, 9) == "Codepage=") {
            // A UTF-8 map declares itself by LBLcoding=10 alone: mkgmap
            // stops on Codepage=65001.
            if (utf8) return;
            out.write("Codepage=" + *fields.codePage);
        } else if (utf8 && line.substr(0, 10) == "LBLcoding=") {
            out.write("LBLcoding=10");
        } else if (fields.routing && line == "[END-IMG ID]") {
            out.write("Routing=Y\n[END-IMG ID]");
        } else {
            out.write(line);
        }
        // The skipped Codepage line returns before this point, so it leaves no empty line behind.
        out.newline();
    });
    return info;
}

DictionaryStatus copyDictionary(OutputStream& out, const std::string& dictionaryPath,
                                const std::optional<std::string>& mapId,
                                const std::optional<std::string>& mapName, MapHeaderInfo& info,
                                bool routing) {
    // Read whole first: the code page the ID and name are converted to may
    // come after their lines.
    std::string text;
    switch (readTextFile(dictionaryPath, text)) {
        case TextFileStatus::Read:
            break;
        case TextFileStatus::CannotRead:
            return DictionaryStatus::NotFound;
        case TextFileStatus::TooLarge:
            return DictionaryStatus::TooLarge;
    }
    MapHeaderReader reader;
    // The reader sees every line of the dictionary, including lines after [END-IMG ID].
    forEachLine(text, [&](std::string_view line, bool) { reader.readLine(line); });
    info = reader.info();

    std::optional<std::string> writtenId;
    std::optional<std::string> writtenName;
    if (mapId) writtenId = TextCodePage::convertCommandLineText(*mapId, info.codePage);
    if (mapName) writtenName = TextCodePage::convertCommandLineText(*mapName, info.codePage);
    // A routable map says Routing=Y: in place of the dictionary's own
    // Routing= lines, or before its [END-IMG ID] (which map compilers read
    // in any case).
    const auto isHeaderEnd = [](std::string_view line) {
        return equalsIgnoringCase(trimmed(line, " \t"), "[END-IMG ID]");
    };
    bool routingWritten = false;
    int routingLines = 0;
    // Only the header's own lines count: those before its [END-IMG ID].
    bool inHeader = true;
    // A first pass finds whether the header itself holds a Routing= line. If it does, that line is
    // rewritten and no extra line is added.
    if (routing) {
        forEachLine(text, [&](std::string_view line, bool) {
            if (isHeaderEnd(line)) inHeader = false;
            if (inHeader) routingWritten |= valueOf(line, "Routing").has_value();
        });
    }
    inHeader = true;
    forEachLine(text, [&](std::string_view dictionaryLine, bool) {
        // Only the first [END-IMG ID] ends the header; later copies of it pass through as ordinary
        // lines.
        const bool endOfHeader = inHeader && isHeaderEnd(dictionaryLine);
        if (endOfHeader) inHeader = false;
        if (routing && !routingWritten && endOfHeader) {
            out.write("Routing=Y\n");
            routingWritten = true;
        }
        if (routing && inHeader && valueOf(dictionaryLine, "Routing")) {
            // The first becomes Routing=Y; the header holds no other.
            if (routingLines++ > 0) return;
            out.write("Routing=Y");
        } else if (mapId && dictionaryLine == "ID=") {
            out.write("ID=");
            out.write(*writtenId);
            printOut("[INF] Using custom ID: " + *mapId + "\n");
        } else if (mapName && dictionaryLine == "Name=") {
            out.write("Name=");
            out.write(*writtenName);
            printOut("[INF] Using custom map name: " + *mapName + "\n");
        } else {
            // The line holds no LF; a lone CR stays as it is.
            out.writeRaw(dictionaryLine);
        }
        out.newline();
    });
    // A dictionary with no [END-IMG ID] still gets Routing=Y, at its end.
    if (routing && !routingWritten) {
        out.write("Routing=Y\n");
    }
    // This is set even if the dictionary said Routing=N, because that line was written as
    // Routing=Y.
    if (routing) info.routing = true;
    return DictionaryStatus::Copied;
}

// The scan streams the file and keeps at most six key characters per line. " RoadID =5" matches;
// "Road ID=5" and "RoadIDx=1" stop early and do not. A file that cannot be opened counts as
// holding no roads.
bool mapHoldsRoads(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    // Line by line, only the start of each line kept: its key, which map
    // compilers read with blanks around it as well.
    char chunk[65536];
    std::string key;
    bool atLineStart = true;
    bool afterKey = false;  // a blank after the key's first characters
    std::size_t nRead = 0;
    while ((nRead = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        for (std::size_t i = 0; i < nRead; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                atLineStart = true;
                afterKey = false;
                key.clear();
                continue;
            }
            if (!atLineStart) continue;
            if (c == ' ' || c == '\t') {
                // Blanks before the first key character leave afterKey false, so leading
                // indentation is skipped.
                afterKey = !key.empty();
                continue;
            }
            if (c == '=') {
                if (equalsIgnoringCase(key, "RoadID")) return true;
                atLineStart = false;
            } else if (afterKey || key.size() == 6) {
                // Blanks inside the key, or a key longer than RoadID.
                atLineStart = false;
            } else {
                key.push_back(c);
            }
        }
    }
    return false;
}

// The order of the checks decides the reason. stat follows links, so a dangling link fails as "no
// such file", and a folder fails as "cannot be read". The file must also be writable, since the
// run appends to it.
bool readExistingHeader(const std::string& path, MapHeaderInfo& info, std::string& reason) {
    struct stat linkInfo {};
    struct stat fileInfo {};
    if (lstat(path.c_str(), &linkInfo) != 0 || stat(path.c_str(), &fileInfo) != 0) {
        reason = "no such file";
        return false;
    }
    FilePtr file(S_ISREG(fileInfo.st_mode) ? std::fopen(path.c_str(), "rb") : nullptr);
    if (!file) {
        reason = "cannot be read";
        return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
        reason = "cannot be written";
        return false;
    }

    // Line by line until "[END-IMG ID]"; only the current line is kept.
    MapHeaderReader reader;
    bool inHeader = false;
    bool complete = false;
    bool broken = false;
    std::string line;
    // Matching here is exact, unlike the trimmed, case-free check in copyDictionary. Any line
    // before [IMG ID] that is neither empty nor a ';' comment marks the file broken, which is then
    // reported as "no map header".
    const auto takeLine = [&](std::string_view headerLine) {
        if (!inHeader) {
            if (headerLine == "[IMG ID]") {
                inHeader = true;
            } else if (!headerLine.empty() && headerLine.front() != ';') {
                broken = true;
            }
        } else if (headerLine == "[END-IMG ID]") {
            complete = true;
        } else {
            reader.readLine(headerLine);
        }
    };
    char chunk[65536];
    std::size_t nRead = 0;
    while (!complete && !broken && (nRead = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        std::string_view rest(chunk, nRead);
        for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos && !complete && !broken;
             lf = rest.find('\n')) {
            // A line split across two chunks is joined in `line`, and a trailing CR is dropped so
            // that CRLF files match the markers.
            line.append(rest.data(), lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            takeLine(line);
            line.clear();
            rest.remove_prefix(lf + 1);
        }
        if (!complete && !broken) line.append(rest.data(), rest.size());
    }
    // A last line with no LF is still taken, so a file ending in "[END-IMG ID]" without a newline
    // counts as complete.
    if (!complete && !broken && !line.empty() && std::ferror(file.get()) == 0) takeLine(line);
    // A read error is reported as "cannot be read", even when a header was already found.
    if (std::ferror(file.get()) != 0) {
        reason = "cannot be read";
        return false;
    }
    if (!complete) {
        reason = "no map header";
        return false;
    }
    info = reader.info();
    return true;
}

}  // namespace orvtessel
