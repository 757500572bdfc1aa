/*
 * Runs the program under test through the shell inside a scratch "work" folder, capturing stdout,
 * stderr and the exit status in files kept in that folder's parent, out of the program's sight.
 * runProgram() normally runs each command twice, with --threads 1 and then --threads 4. Between
 * the runs it saves and restores the work folder so both start from the same files, and it expects
 * the same status, console text and resulting files. maskRunningTime() and crlf() bring real and
 * expected texts into a comparable form.
 */
#include "program_run.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "layer_writer.h"

namespace testsupport {
namespace {

// Wraps text in single quotes, and each embedded quote becomes '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

// ORVTESSEL_TEST_PROGRAM names another build of the program to run (the
// sanitizer builds of CI run this suite against their own binaries).
std::string programPath() {
    const char* other = std::getenv("ORVTESSEL_TEST_PROGRAM");
    // An empty variable counts as unset.
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(ORVTESSEL_BINARY);
}

std::filesystem::path scratchFolder(const std::string& name) {
    // The parent is wiped and recreated on every call. Capture files go beside "work", not inside
    // it, so they are neither seen by the program nor saved and restored with the folder.
    std::filesystem::path folder = std::filesystem::path(ORVTESSEL_SCRATCH) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "work");
    return folder / "work";
}

namespace {

RunResult runCommand(const std::filesystem::path& workDir, const std::string& shellPrefix,
                     const std::vector<std::string>& args, const std::string& stdoutTail) {
    const std::filesystem::path errFile = workDir.parent_path() / "stderr.txt";
    const std::filesystem::path statusFile = workDir.parent_path() / "status.txt";
    // Removing the status file keeps an earlier run's status from being read if the shell never
    // writes a new one.
    std::filesystem::remove(statusFile);
    // Braces group the program and the status echo, so stdoutTail redirects the program's stdout.
    // "echo $?" records the program's own exit status, not that of the cd.
    std::string command =
        "cd " + shellQuote(workDir.string()) + " && { " + shellPrefix + " " + shellQuote(programPath());
    for (const std::string& arg : args) command += " " + shellQuote(arg);
    command += " 2> " + shellQuote(errFile.string()) + "; echo $? > " + shellQuote(statusFile.string()) +
               "; } " + stdoutTail;
    // Only a shell that cannot be started is an error here; the program's status comes from the
    // status file.
    if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot run " + command);
    RunResult result;
    result.err = readFile(errFile);
    const std::string status = readFile(statusFile);
    // An empty status file reads as -1.
    result.status = status.empty() ? -1 : std::stoi(status);
    return result;
}

}  // namespace

RunResult runProgramWith(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                         const std::string& stdoutTail) {
    // The caller's stdoutTail decides where stdout goes, so result.out stays empty.
    return runCommand(workDir, "", args, stdoutTail);
}

RunResult runProgramAfter(const std::filesystem::path& workDir, const std::string& shellPrefix,
                          const std::vector<std::string>& args) {
    const std::filesystem::path outFile = workDir.parent_path() / "stdout.txt";
    // stdout is sent to a file beside the work folder and read back into result.out.
    RunResult result = runCommand(workDir, shellPrefix, args, "> " + shellQuote(outFile.string()));
    result.out = readFile(outFile);
    return result;
}

namespace {

namespace fs = std::filesystem;

// The regular files of a folder (relative path, bytes, permissions) and
// its folders: enough to put the folder back as it was.
struct SavedFile {
    // Owner and group are saved along with bytes and mode, so a restore that cannot give a file
    // back its owner is noticed, and a run that changes ownership makes the two runs differ.
    std::string bytes;
    fs::perms permissions;
    uid_t owner;
    gid_t group;
    bool operator==(const SavedFile& other) const {
        return bytes == other.bytes && permissions == other.permissions && owner == other.owner &&
               group == other.group;
    }
};

struct FolderState {
    std::map<std::string, SavedFile> files;
    std::set<std::string> folders;
    bool restorable = true;  // false with links, FIFOs, devices or large files
};

// 8 << 20 = 8,388,608 bytes. A larger file makes the folder unrestorable, and the command then
// runs only once.
constexpr std::uintmax_t kLargestSavedFile = 8u << 20;

FolderState saveFolder(const fs::path& folder) {
    FolderState state;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // symlink_status() reports a link as a link instead of following it, so links make the
        // folder unrestorable.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            state.folders.insert(name);
        } else if (fs::is_regular_file(status) && entry.file_size() <= kLargestSavedFile) {
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            state.files[name] = {readFile(entry.path()), status.permissions(), info.st_uid, info.st_gid};
        } else {
            state.restorable = false;
        }
    }
    return state;
}

void restoreFolder(const fs::path& folder, const FolderState& state) {
    // Empties the folder but keeps the folder itself, then recreates the saved subfolders before
    // writing files into them.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (const std::string& name : state.folders) fs::create_directories(folder / name);
    for (const auto& [name, file] : state.files) {
        writeFile(folder / name, file.bytes);
        fs::permissions(folder / name, file.permissions);
        // A failed chown counts as a test failure only when running with effective user id 0.
        if (::chown((folder / name).c_str(), file.owner, file.group) != 0 && geteuid() == 0) {
            ADD_FAILURE() << "cannot give " << (folder / name) << " back its owner";
        }
    }
}

bool namesThreads(const std::vector<std::string>& args) {
    // Matches both "--threads N" and "--threads=N", since any argument starting with "--threads"
    // counts.
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg.rfind("--threads", 0) == 0; });
}

std::vector<std::string> withThreads(const std::string& nThreads, const std::vector<std::string>& args) {
    // The thread option goes first, ahead of the positional arguments.
    std::vector<std::string> all = {"--threads", nThreads};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

RunResult runProgram(const std::filesystem::path& workDir, const std::vector<std::string>& args) {
    // ORVTESSEL_TEST_ONE_RUN=1 (the suite under AddressSanitizer, which the
    // release suite has compared already) makes one run of each.
    const char* oneRun = std::getenv("ORVTESSEL_TEST_ONE_RUN");
    // With this set to exactly "1", the command runs once, as given, with no comparison.
    if (oneRun != nullptr && std::string(oneRun) == "1") return runProgramAfter(workDir, "", args);
    const FolderState before = saveFolder(workDir);
    // A test that chooses its own thread count, or a folder that cannot be put back, gets a single
    // run as given.
    if (namesThreads(args) || !before.restorable) return runProgramAfter(workDir, "", args);
    // The same run on one thread and on four, from the same folder: the
    // console, the exit status and every file must come out the same.
    const RunResult single = runProgramAfter(workDir, "", withThreads("1", args));
    const FolderState afterSingle = saveFolder(workDir);
    restoreFolder(workDir, before);
    const RunResult threaded = runProgramAfter(workDir, "", withThreads("4", args));
    const FolderState afterThreaded = saveFolder(workDir);
    EXPECT_EQ(single.status, threaded.status) << "--threads 1 and 4 differ in " << workDir;
    // Running times differ from run to run, so they are masked before comparing.
    EXPECT_EQ(maskRunningTime(single.out), maskRunningTime(threaded.out)) << "--threads 1 and 4 differ in " << workDir;
    EXPECT_EQ(single.err, threaded.err) << "--threads 1 and 4 differ in " << workDir;
    EXPECT_EQ(afterSingle.folders, afterThreaded.folders) << "--threads 1 and 4 differ in " << workDir;
    EXPECT_TRUE(afterSingle.files == afterThreaded.files) << "--threads 1 and 4 write other files in " << workDir;
    // The caller sees the four-thread run's result, and the folder holds that run's files.
    return threaded;
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted, because directory_iterator gives no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string maskRunningTime(const std::string& out) {
    // The last line is "\n[INF] Running time was: 1.2 seconds\n" or
    // "\n[INF] Running time was: 3 minutes 4 seconds.\n".
    const std::string head = "\n[INF] Running time was: ";
    const std::size_t start = out.rfind(head);
    // Text without the running-time line, or without a final newline, is returned unchanged.
    if (start == std::string::npos || out.empty() || out.back() != '\n') return out;
    // The figure is everything between the head and the final newline.
    const std::string figure = out.substr(start + head.size(), out.size() - start - head.size() - 1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < figure.size() && isDigit(figure[i])) ++i;
        return i > first;
    };
    const auto literal = [&](const std::string& text) {
        if (figure.compare(i, text.size(), text) != 0) return false;
        i += text.size();
        return true;
    };
    bool matches = false;
    // For example, "1.2 seconds" matches as digits, ".", digits, " seconds". "3 minutes 4
    // seconds." first fails at "."; it then goes back to just after "3" and matches " minutes ",
    // digits, " seconds.". Both forms must end exactly at the figure's end.
    if (digits()) {
        const std::size_t afterNumber = i;
        matches = literal(".") && digits() && literal(" seconds") && i == figure.size();
        if (!matches) {
            i = afterNumber;
            matches = literal(" minutes ") && digits() && literal(" seconds.") && i == figure.size();
        }
    }
    // An unrecognized figure leaves the output unchanged, so the comparison shows the real text.
    return matches ? out.substr(0, start) + head + "<T>\n" : out;
}

std::string crlf(const std::string& text) {
    std::string result;
    // The extra eighth is only a capacity guess for the inserted CRs.
    result.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        // Every "\n" becomes "\r\n". A "\r\n" already present would become "\r\r\n".
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

}  // namespace testsupport
