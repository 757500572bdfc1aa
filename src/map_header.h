// The head of the output file: the built-in [IMG ID] block, or a copy of
// the user's dictionary file with its bare "ID=" and "Name=" lines filled in.
#pragma once

#include <optional>
#include <string>

#include "output_stream.h"

namespace orvtessel {

// What the rest of the run needs to know of the map's header: its code
// page and its number of levels, as its first "Codepage=" and "Levels="
// lines give them (keys in any case, as map compilers read them).
struct MapHeaderInfo {
    // The code page values are converted to: the "Codepage=" line's value,
    // or "65001" for a header without one whose "LBLcoding=10" makes it a
    // UTF-8 map; nothing otherwise.
    std::optional<std::string> codePage;
    std::optional<int> nLevels;  // nothing without a line whose value is a number
    bool utf8ByLabelCoding = false;  // UTF-8 from LBLcoding=10, with no Codepage= line
    bool codePage65001Line = false;  // a "Codepage=65001" line, which mkgmap cannot read
    bool routing = false;            // its first "Routing=" line says Y

    // The code page as the appending line names it.
    std::string codePageName() const;
};

// Reads the code page and levels from header lines.
class MapHeaderReader {
public:
    void readLine(std::string_view headerLine);
    MapHeaderInfo info() const;

private:
    MapHeaderInfo info_;
    bool levelsSeen_ = false;
    bool labelCodingSeen_ = false;
    bool labelCoding10_ = false;
    bool routingSeen_ = false;
};

// The fields of the built-in block the command line may set.
struct DefaultHeaderFields {
    std::optional<std::string> mapId;     // 1 to 8 digits
    std::optional<std::string> mapName;   // as typed (UTF-8 is converted)
    // "874", "932", "936", "949", "950", "1250" to "1258", or "UTF-8".
    std::optional<std::string> codePage;
    bool routing = false;  // a Routing=Y line before [END-IMG ID]
};

// Writes the built-in block with the given fields; returns what it declares.
MapHeaderInfo writeDefaultHeader(OutputStream& out, const DefaultHeaderFields& fields = {});

enum class DictionaryStatus { Copied, NotFound, TooLarge };

// Copies the dictionary line by line. Fails when the file cannot be opened
// or read (or is a folder), or is too large; the caller then ends the run.
// A map ID or map name in UTF-8 is converted to the dictionary's code page.
// With `routing`, the dictionary's Routing= lines are written Routing=Y,
// and a dictionary without one gets it before its [END-IMG ID] line (at its
// end when it has none).
DictionaryStatus copyDictionary(OutputStream& out, const std::string& dictionaryPath,
                                const std::optional<std::string>& mapId,
                                const std::optional<std::string>& mapName, MapHeaderInfo& info,
                                bool routing = false);

// Reads the header of an existing map the run appends to: the file must
// begin with an "[IMG ID]" line (only empty lines and ";" comments before
// it) and hold an "[END-IMG ID]" line later; the code page and levels are
// read up to that line. On failure returns false with the reason: "no such
// file", "cannot be read", "cannot be written" or "no map header".
bool readExistingHeader(const std::string& path, MapHeaderInfo& info, std::string& reason);

// True when a line of the map at `path` starts with "RoadID=" (the key in
// any case): the map holds roads of a routable map.
bool mapHoldsRoads(const std::string& path);

}  // namespace orvtessel
