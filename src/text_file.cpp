/*
 * Reads a file whole into a string and checks its size twice: once from fstat before reading,
 * which covers a regular file, and again as each chunk arrives, which covers a device or pipe that
 * reports no size.
 */
#include "text_file.h"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace orvtessel {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TextFileStatus readTextFile(const std::string& path, std::string& text) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return TextFileStatus::CannotRead;
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return TextFileStatus::CannotRead;
        if (S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) > kMaxTextFileBytes) {
            return TextFileStatus::TooLarge;
        }
    }
    char chunk[65536];
    std::size_t nRead = 0;
    while ((nRead = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        // A device or pipe tells no size: counted as it comes.
        if (text.size() + nRead > kMaxTextFileBytes) {
            // A stream found too large leaves the text empty, not holding the part already read.
            text.clear();
            return TextFileStatus::TooLarge;
        }
        text.append(chunk, nRead);
    }
    // The loop ends on end of file and on a read error alike; ferror tells the two apart.
    return std::ferror(file.get()) == 0 ? TextFileStatus::Read : TextFileStatus::CannotRead;
}

}  // namespace orvtessel
