/*
 * Turns argv into RunOptions and an action (run, help, version or error). Options come first: each
 * argument that starts with "-" is looked up in kOptions, gets its value inline after "=" or from
 * the next argument, and is checked and stored by the switch in parseCommandLine. The loop stops
 * at "--" or the first positional argument, and the checks that need the whole command line come
 * after it. Every error passes through failed(), which records the message and where it must be
 * printed. helpText describes the same options for the user.
 */
#include "run_options.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ascii_text.h"
#include "code_page_names.h"

namespace orvtessel {
namespace {

// Each entry names one row of kOptions; the switch in parseCommandLine dispatches on it.
enum class OptionId {
    Output,
    Quiet,
    Help,
    Version,
    TypeMap,
    EndLevel,
    LayerCodePage,
    Append,
    Strict,
    MapId,
    MapName,
    MapCodePage,
    Routable,
    SpeedColumn,
    OnewayColumn,
    Key,
    Columns,
    Threads
};

// One option's spellings and whether it takes a value: takesValue decides whether the parser reads
// a value inline or from the next argument, or instead rejects an "=value" given to a flag.
struct KnownOption {
    OptionId id;
    const char* shortName;  // nullptr when there is none
    const char* longName;
    bool takesValue;
};

// Both findOption and isOptionSpelling search this table, so a row added here is recognised at
// once; its OptionId also needs a case in the switch of parseCommandLine, since without one the
// option is accepted and does nothing.
constexpr KnownOption kOptions[] = {
    {OptionId::Output, "-o", "--output", true},
    {OptionId::Quiet, "-q", "--quiet", false},
    {OptionId::Help, "-h", "--help", false},
    {OptionId::Version, "-V", "--version", false},
    {OptionId::TypeMap, nullptr, "--type-map", true},
    {OptionId::EndLevel, nullptr, "--end-level", true},
    {OptionId::LayerCodePage, nullptr, "--layer-code-page", true},
    {OptionId::Append, "-a", "--append", false},
    {OptionId::Strict, nullptr, "--strict", false},
    {OptionId::MapId, nullptr, "--map-id", true},
    {OptionId::MapName, nullptr, "--map-name", true},
    {OptionId::MapCodePage, nullptr, "--map-code-page", true},
    {OptionId::Routable, nullptr, "--routable", false},
    {OptionId::SpeedColumn, nullptr, "--speed-column", true},
    {OptionId::OnewayColumn, nullptr, "--oneway-column", true},
    {OptionId::Key, nullptr, "--key", true},
    {OptionId::Columns, nullptr, "--columns", true},
    {OptionId::Threads, nullptr, "--threads", true},
};

// True when the argument is one of the options' spellings: "-q", "--quiet",
// or a long option with "=" and a value.
bool isOptionSpelling(std::string_view argument) {
    // Short names match only whole. Long names match bare or followed by "=", so "--output=x"
    // counts and "--outputs" does not; "--key=a=b" matches --key because the character after its
    // name is "=".
    for (const KnownOption& known : kOptions) {
        if (known.shortName != nullptr && argument == known.shortName) return true;
        const std::string_view longName = known.longName;
        if (argument.substr(0, longName.size()) == longName &&
            (argument.size() == longName.size() || argument[longName.size()] == '=')) {
            return true;
        }
    }
    return false;
}

// One to eight ASCII digits, leading zeros allowed: "00000001" passes, "123456789" and "12a" fail.
bool isMapId(std::string_view text) {
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exact match against the long or the short spelling; a long name reaches here already cut at its
// "=". Rows without a short name are skipped in short lookups, and nullptr means the option is
// unknown.
const KnownOption* findOption(std::string_view name, bool isLong) {
    for (const KnownOption& known : kOptions) {
        const char* candidate = isLong ? known.longName : known.shortName;
        if (candidate != nullptr && name == candidate) return &known;
    }
    return nullptr;
}

// A key as map compilers read one: 1 to 31 ASCII letters, digits or "_",
// not starting with a digit.
bool isKeyName(std::string_view key) {
    // "2nd" fails on its first character and a 32-character key on its length; "_x" and "Label2"
    // pass.
    if (key.empty() || key.size() > 31 || (key[0] >= '0' && key[0] <= '9')) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The keys the program writes itself, and those that make a section what
// it is (its geometry, its routing), in any ASCII case: a column's value
// under one of them would stand beside or replace the section's own.
bool isProgramKey(std::string_view key) {
    // Compared ignoring ASCII case, so "label" or "ROADID" are taken as these keys too.
    for (const char* reserved : {"Type", "Label", "EndLevel", "RoadID", "RouteParam", "mpID"}) {
        if (equalsIgnoringCase(key, reserved)) return true;
    }
    // Exactly "Data" and one digit, in any case: "DATA3" is reserved.
    if (key.size() == 5 && equalsIgnoringCase(key.substr(0, 4), "Data") && key[4] >= '0' &&
        key[4] <= '9') {
        return true;
    }
    // Nod1=, Nodes1=, ...: the routing nodes of a road.
    return key.size() >= 3 && equalsIgnoringCase(key.substr(0, 3), "Nod");
}

// Reads "COLUMN=KEY" into `options`; the error message when it cannot.
// The key has no "=", so the last one ends the column name.
std::string addColumnKey(RunOptions& options, const std::string& value) {
    // The last "=" splits, so "a=b=Label2" gives the column "a=b" and the key "Label2". "=Label2"
    // fails on an empty column, "a=" on an empty key, which isKeyName rejects.
    const std::size_t equals = value.rfind('=');
    if (equals == std::string::npos || equals == 0 ||
        !isKeyName(std::string_view(value).substr(equals + 1))) {
        return "[ERR] Option --key needs COLUMN=KEY, not " + value + ". Exiting...\n";
    }
    RunOptions::ColumnKey given{value.substr(0, equals), value.substr(equals + 1)};
    // Checked after the syntax, so a malformed value gets the syntax message even when its key
    // would be reserved.
    if (isProgramKey(given.key)) {
        return "[ERR] Key " + given.key + " is written by the program itself. Exiting...\n";
    }
    // A repeat is the same column, compared exactly, or the same key ignoring case; the column is
    // tested first, so when both repeat the message names the column.
    for (const RunOptions::ColumnKey& earlier : options.keys) {
        // Keys, like the program's own, are one key in any case.
        const std::string* twice = earlier.column == given.column ? &given.column
                                   : equalsIgnoringCase(earlier.key, given.key) ? &given.key
                                                                                : nullptr;
        if (twice != nullptr) return "[ERR] Option --key gives " + *twice + " twice. Exiting...\n";
    }
    // Keys keep the order they were given in.
    options.keys.push_back(std::move(given));
    return {};
}

// Reads "A,B,..." into `options`; the error message when it cannot. Names
// are compared exactly, as the type column's.
std::string setColumnList(RunOptions& options, const std::string& value) {
    // Every name is checked before any is stored, and a good list replaces the whole earlier one,
    // so of several --columns only the last counts.
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (true) {
        // npos becomes value.size(), so the last name runs to the end. "A,,B" stops at its empty
        // middle name and "A," at its empty last one.
        const std::size_t comma = std::min(value.find(',', begin), value.size());
        std::string name = value.substr(begin, comma - begin);
        if (name.empty()) return "[ERR] Option --columns has an empty name. Exiting...\n";
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return "[ERR] Option --columns lists " + name + " twice. Exiting...\n";
        }
        names.push_back(std::move(name));
        if (comma == value.size()) break;
        begin = comma + 1;
    }
    options.columns = std::move(names);
    return {};
}

// The command line is taken by value, so a partly filled copy is returned. quietAtError keeps what
// the options read so far said; standardOutputAtError stays set once any earlier -o - set it, and
// is also set when the options so far send the map to standard output.
CommandLine failed(CommandLine commandLine, const std::string& error) {
    commandLine.action = CommandLine::Action::Error;
    commandLine.error = error;
    commandLine.quietAtError = commandLine.options.quiet;
    commandLine.standardOutputAtError =
        commandLine.standardOutputAtError || commandLine.options.toStandardOutput();
    return commandLine;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine commandLine;
    RunOptions& options = commandLine.options;

    // Declared outside the loop because, once it ends, i is the index of the first positional
    // argument.
    int i = 1;
    bool afterDoubleDash = false;
    for (; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The "--" itself is skipped, so the argument after it is the layer even when it starts
        // with "-".
        if (argument == "--") {
            ++i;
            afterDoubleDash = true;
            break;
        }
        // A lone "-" and anything not starting with "-" is the first
        // positional argument.
        if (argument.size() < 2 || argument[0] != '-') break;

        // Only long options split at the first "=", so "--key=a=b" gives the name "--key" and the
        // value "a=b"; "-ofile" stays whole and is unknown.
        const bool isLong = argument.substr(0, 2) == "--";
        std::string_view name = argument;
        std::optional<std::string> inlineValue;
        if (isLong) {
            const std::size_t equals = argument.find('=');
            if (equals != std::string_view::npos) {
                name = argument.substr(0, equals);
                inlineValue = std::string(argument.substr(equals + 1));
            }
        }
        // Short options are not clustered: "-qo" is no option.
        const KnownOption* option = findOption(name, isLong);
        if (option == nullptr) {
            return failed(commandLine, "[ERR] Unknown option " + std::string(argument) +
                                           ". Exiting...\n");
        }
        // A value from the next argument is taken as it is, even one that starts with "-": "-o -q"
        // writes to a file named -q.
        std::string value;
        if (option->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return failed(commandLine,
                              "[ERR] Option " + std::string(name) + " needs a value. Exiting...\n");
            }
            // An empty value is no value: --output= and -o "" alike.
            if (value.empty()) {
                return failed(commandLine,
                              "[ERR] Option " + std::string(name) + " needs a value. Exiting...\n");
            }
        } else if (inlineValue) {
            return failed(commandLine, "[ERR] Option " + std::string(name) +
                                           " does not take the value " + *inlineValue +
                                           ". Exiting...\n");
        }

        // Single-valued options keep the last value given; --key accumulates.
        switch (option->id) {
            case OptionId::Output:
                options.outputOption = value;
                // From here on a command-line error goes to standard error,
                // whatever a later -o says.
                if (value == "-") commandLine.standardOutputAtError = true;
                break;
            case OptionId::Quiet:
                options.quiet = true;
                break;
            case OptionId::TypeMap:
                options.typeMapPath = value;
                break;
            case OptionId::EndLevel:
                // One digit only: "10" and "-1" are rejected.
                if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
                    return failed(commandLine, "[ERR] Option " + std::string(name) +
                                                   " does not take the value " + value +
                                                   ". Exiting...\n");
                }
                options.endLevel = value[0] - '0';
                break;
            case OptionId::LayerCodePage:
                // Validated when read, so an unknown code page stops the run before the layer is
                // opened.
                if (!isKnownCodePage(value)) {
                    return failed(commandLine, "[ERR] Code page " + value + " is unknown. Exiting...\n");
                }
                options.layerCodePage = value;
                break;
            case OptionId::Append:
                options.append = true;
                break;
            case OptionId::Strict:
                options.strict = true;
                break;
            case OptionId::MapId:
                if (!isMapId(value)) {
                    return failed(commandLine, "[ERR] Map ID " + value + " is not 1 to 8 digits. Exiting...\n");
                }
                options.headerMapId = value;
                break;
            case OptionId::MapName:
                if (value.find_first_of("\r\n") != std::string::npos) {
                    return failed(commandLine, "[ERR] Map name cannot hold a line break. Exiting...\n");
                }
                options.headerMapName = value;
                break;
            case OptionId::Routable:
                options.routable = true;
                break;
            case OptionId::Threads: {
                // At most two digits with no leading zero, so stoi always gets 1 to 99 and cannot
                // throw; the range test then keeps 1 to 64. "0", "08" and "100" all fail.
                const bool digits = !value.empty() && value.size() <= 2 && value[0] != '0' &&
                                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
                const int n = digits ? std::stoi(value) : 0;
                if (n < 1 || n > 64) {
                    return failed(commandLine, "[ERR] Option " + std::string(name) + " does not take the value " +
                                                   value + ". Exiting...\n");
                }
                options.threads = n;
                break;
            }
            case OptionId::SpeedColumn:
                options.speedColumn = value;
                break;
            case OptionId::OnewayColumn:
                options.onewayColumn = value;
                break;
            case OptionId::MapCodePage: {
                std::string codePage;
                // What is stored is the code page readMapCodePage hands back in codePage, not the
                // text as typed.
                if (!readMapCodePage(value, codePage)) {
                    return failed(commandLine, "[ERR] Map code page " + value +
                                                   " is not one of 874, 932, 936, 949, 950, 1250 to "
                                                   "1258, UTF-8. Exiting...\n");
                }
                options.headerCodePage = codePage;
                break;
            }
            case OptionId::Key: {
                const std::string error = addColumnKey(options, value);
                if (!error.empty()) return failed(commandLine, error);
                break;
            }
            case OptionId::Columns: {
                const std::string error = setColumnList(options, value);
                if (!error.empty()) return failed(commandLine, error);
                break;
            }
            // Help and version return at once: options after them are not read and the positional
            // checks below are skipped, while an error in an earlier option has already returned.
            case OptionId::Help:
                commandLine.action = CommandLine::Action::Help;
                return commandLine;
            case OptionId::Version:
                commandLine.action = CommandLine::Action::Version;
                return commandLine;
        }
    }

    // The road columns describe roads.
    if (!options.routable) {
        // Checked after the loop, so --routable may come before or after the column options.
        if (options.speedColumn) {
            return failed(commandLine, "[ERR] Option --speed-column needs --routable. Exiting...\n");
        }
        if (options.onewayColumn) {
            return failed(commandLine, "[ERR] Option --oneway-column needs --routable. Exiting...\n");
        }
    }

    // An option typed after the layer would be taken as an argument (-q as
    // include all); after "--" everything is an argument.
    if (!afterDoubleDash) {
        // Starts past the layer, so only the later arguments are checked: "roads TYPE LABEL -q"
        // fails. Only exact option spellings count, so a column or dictionary named "-x" still
        // passes as an argument.
        for (int a = i + 1; a < argc; ++a) {
            if (isOptionSpelling(argv[a])) {
                return failed(commandLine, "[ERR] Option " + std::string(argv[a]) +
                                               " comes after the layer; options go before it. "
                                               "Exiting...\n");
            }
        }
    }

    // The layer, type column and label column are required; include all, dictionary, map ID and
    // map name are optional, in that order.
    const int nArguments = argc - i;
    if (nArguments < 3 || nArguments > 7) {
        return failed(commandLine, "[ERR] Incorrect parameter! Exiting...\n");
    }
    const char* const* positional = argv + i;
    options.layerPath = positional[0];
    options.typeColumn = positional[1];
    options.labelColumn = positional[2];
    // Anything but exactly "n" includes all columns, so "N" and "no" include them too.
    if (nArguments >= 4) options.includeAll = std::string(positional[3]) != "n";
    if (nArguments >= 5) options.dictionaryPath = positional[4];
    if (nArguments >= 6) options.mapId = positional[5];
    if (nArguments >= 7) options.mapName = positional[6];
    // Appending needs an existing file to extend, which standard output is not.
    if (options.append && options.toStandardOutput()) {
        return failed(commandLine,
                      "[ERR] --append needs an output file, not standard output. Exiting...\n");
    }
    // The map ID and map name are positional arguments 6 and 7, which can be given only after a
    // dictionary, so this one check covers all three.
    if (options.append && options.dictionaryPath) {
        return failed(commandLine, "[ERR] A dictionary, map ID or map name cannot be given with "
                                   "--append. Exiting...\n");
    }
    // The header options fill the built-in block only.
    if (options.append || options.dictionaryPath) {
        // Any of the three header options, together with the dictionary or --append, is an error;
        // they are tested in this order, so the first given is the one named.
        const std::pair<bool, const char*> headerOptions[] = {
            {options.headerMapId.has_value(), "--map-id"},
            {options.headerMapName.has_value(), "--map-name"},
            {options.headerCodePage.has_value(), "--map-code-page"},
        };
        for (const auto& [given, name] : headerOptions) {
            if (given) {
                return failed(commandLine, std::string("[ERR] Option ") + name +
                                               " cannot be given with a dictionary or --append. "
                                               "Exiting...\n");
            }
        }
    }
    // Plain concatenation: roads.shp gives roads.shp.mp, roads gives roads.mp.
    options.outputFileName = options.outputOption ? *options.outputOption : options.layerPath + ".mp";
    return commandLine;
}

// Fixed text that repeats the spellings, ranges and rules enforced above, so a change to kOptions
// or to a check needs a matching change here.
const char* helpText() {
    return "Usage: orvtessel [options] <layer> <type column> <label column>\n"
           "                 [<include all> [<dictionary> [<map ID> [<map name>]]]]\n"
           "\n"
           "Converts one shapefile layer (.shp, .shx, .dbf) into a Polish map source\n"
           "file (.mp).\n"
           "\n"
           "Arguments:\n"
           "  <layer>          the layer: roads.shp, roads.dbf and roads name the same\n"
           "  <type column>    the column written under the key Type\n"
           "  <label column>   the column written under the key Label\n"
           "  <include all>    every other column is written too, unless this is n\n"
           "  <dictionary>     a header file used instead of the built-in [IMG ID] block\n"
           "  <map ID>         fills the dictionary's bare ID= lines\n"
           "  <map name>       fills the dictionary's bare Name= lines\n"
           "\n"
           "Options (before the arguments; -- ends them):\n"
           "  -o, --output FILE  write the map to FILE instead of <layer>.mp;\n"
           "                     - writes it to standard output (messages then go to\n"
           "                     standard error)\n"
           "  -q, --quiet        print only warnings and errors\n"
           "  -a, --append       add the sections to the end of the existing map in the\n"
           "                     output file, in its header's code page (no dictionary,\n"
           "                     map ID or map name then)\n"
           "  --type-map FILE    take each section's type (and end level) from the rules\n"
           "                     \"VALUE = TYPE [END_LEVEL]\" of FILE, looked up by the\n"
           "                     type column's value\n"
           "  --end-level N      give every section EndLevel=N (0 to 9)\n"
           "  --map-id ID        the built-in header's map ID (1 to 8 digits)\n"
           "  --map-name NAME    the built-in header's map name\n"
           "  --map-code-page CP the built-in header's code page: 874, 932, 936, 949,\n"
           "                     950, 1250 to 1258, or UTF-8 (LBLcoding=10 and no\n"
           "                     Codepage= line; compile with mkgmap --code-page=65001)\n"
           "  --strict           fail the run, leaving the output as it was, when any\n"
           "                     warning was given\n"
           "  --threads N        convert and format on N threads (1 to 64; default: the\n"
           "                     cores this process may use, at most 8)\n"
           "  --routable         make every line a road of a routable map (nodes where\n"
           "                     roads share a vertex; class and speed from the type)\n"
           "  --speed-column COL cap each road's speed at the limit in COL (km/h)\n"
           "  --oneway-column COL\n"
           "                     one-way roads from COL (yes/F/1, -1/T/reverse, no/B/0)\n"
           "  --layer-code-page CP\n"
           "                     the layer's code page (UTF-8, 1252, CP1251, ISO-8859-2,\n"
           "                     ...), instead of its .cpg file or language driver\n"
           "  --key COLUMN=KEY   write the column under KEY (CityName, ZipCode, StreetDesc,\n"
           "                     HouseNumber, Phone, Label2, ...) instead of its own name,\n"
           "                     whatever <include all> says; may be repeated\n"
           "  --columns A,B,...  write these columns, in this order, after the type and\n"
           "                     label, instead of what <include all> asks for\n"
           "  -h, --help         print this help and exit\n"
           "  -V, --version      print the version and the libraries' versions and exit\n"
           "\n"
           "Exit status: 0 when the map was written, 1 when the run failed, 2 for a\n"
           "command-line error.\n";
}

}  // namespace orvtessel
