// Writes a copy of a layer whose table keeps only the named columns, in the
// table's order, for the benchmark of --columns:
//
//   orvtessel_bench_keep_columns <layer.shp> <output base> <column>...
//
// The .shp and .shx are copied as they are; the bytes each kept column
// stores are copied unchanged, so the converter reads the same values.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <shapefil.h>

namespace {

// Prints the message to standard error and returns 1, so `main` can end with `return fail(...)`
// and exit with status 1.
int fail(const std::string& message) {
    std::fprintf(stderr, "orvtessel_bench_keep_columns: %s\n", message.c_str());
    return 1;
}

// Drops only the last extension, e.g. "data/roads.shp" becomes "data/roads", the base that the
// .shp, .shx and .dbf names are built on.
std::string withoutExtension(const std::string& path) {
    const std::filesystem::path p(path);
    return (p.parent_path() / p.stem()).string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: orvtessel_bench_keep_columns <layer.shp> <output base> <column>...");
    const std::string input = withoutExtension(argv[1]);
    const std::string output = argv[2];
    const std::vector<std::string> wanted(argv + 3, argv + argc);

    // Copy errors come back through `error` rather than as exceptions, and an existing output file
    // is overwritten.
    for (const char* extension : {".shp", ".shx"}) {
        std::error_code error;
        std::filesystem::copy_file(input + extension, output + extension,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return fail("cannot copy " + input + extension + ": " + error.message());
    }
    DBFHandle hIn = DBFOpen((input + ".dbf").c_str(), "rb");
    if (hIn == nullptr) return fail("cannot open " + input + ".dbf");
    DBFHandle hOut = DBFCreate((output + ".dbf").c_str());
    if (hOut == nullptr) return fail("cannot create " + output + ".dbf");

    std::vector<int> kept;
    // Columns are tested in the table's order, so the output keeps that order whatever order the
    // command line names them in.
    for (int j = 0; j < DBFGetFieldCount(hIn); ++j) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(hIn, j, name, &width, &decimals);
        // Names must match exactly, including case.
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
        if (DBFAddNativeFieldType(hOut, name, DBFGetNativeFieldType(hIn, j), width, decimals) < 0) {
            return fail(std::string("cannot add the column ") + name);
        }
        kept.push_back(j);
    }
    // A name the table lacks leaves `kept` shorter than `wanted`, and so does a name listed twice
    // that matches one column.
    if (kept.size() != wanted.size()) return fail("the table lacks a named column, or names one twice");

    std::vector<char> value;
    const int nRecords = DBFGetRecordCount(hIn);
    for (int r = 0; r < nRecords; ++r) {
        const char* record = DBFReadTuple(hIn, r);
        if (record == nullptr) return fail("cannot read record " + std::to_string(r));
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const int field = kept[k];
            // The width and offset come from the input header; a column 10 wide at offset 5 copies
            // record bytes 5 to 14, padding included.
            const int width = hIn->panFieldSize[field];
            value.assign(record + hIn->panFieldOffset[field], record + hIn->panFieldOffset[field] + width);
            value.push_back('\0');
            // `k` is the column's position in the output table, not its index in the input.
            if (!DBFWriteAttributeDirectly(hOut, r, static_cast<int>(k), value.data())) {
                return fail("cannot write record " + std::to_string(r));
            }
        }
    }
    DBFClose(hOut);
    DBFClose(hIn);
    return 0;
}
