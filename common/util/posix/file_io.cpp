/*
 * Reads, appends to and lists files with POSIX calls, and supplies the platform steps for
 * replacing a file. A replacement fills a temporary file, flushes and closes it, then renames it
 * over the target, so whoever opens the path finds the old content or the new, not a mixture.
 * Those steps share handle_, which holds the temporary's descriptor from a successful open until
 * it is closed and set to -1. Paths arrive as UTF-16 and are converted to native bytes for the
 * system calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/util/file_io.h"

#include "common/util/ascii_case.h"
#include "common/util/posix_path.h"

namespace dm {
namespace {

// Owns one descriptor and closes it on every way out of a function. Copying is deleted because two
// owners would close the same number twice.
class CFILEDESCRIPTOR {
public:
    explicit CFILEDESCRIPTOR(int fd) : fd_(fd) {}
    ~CFILEDESCRIPTOR() {
        if (fd_ >= 0) close(fd_);
    }
    CFILEDESCRIPTOR(const CFILEDESCRIPTOR&) = delete;
    CFILEDESCRIPTOR& operator=(const CFILEDESCRIPTOR&) = delete;
    int Get() const { return fd_; }
    // Closes now and tells whether the close reported a failure (a late write error).
    bool CloseFailed() {
        int fd = fd_;
        // Cleared before the close, so the destructor does not close a number that may by then
        // belong to another file.
        fd_ = -1;
        return fd >= 0 && close(fd) != 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if it accepts 4 of 10, the next call starts at
        // offset 4 with 6 left.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int ReadWholeFile(const std::u16string& path, std::string& out, std::size_t limit) {
    out.clear();
    CFILEDESCRIPTOR file(open(posix::ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return kFileCannotOpen;
    struct stat info {};
    if (fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode)) return kFileCannotOpen;
    // Checking the reported size first refuses a large file without reading it; a file of exactly
    // `limit` bytes passes.
    if (info.st_size > 0 && static_cast<unsigned long long>(info.st_size) > limit) return kFileTooLarge;
    std::string data;
    if (info.st_size > 0) data.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = read(file.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kFileReadError;
        }
        if (n == 0) break;
        // The size may change while we read (or be unknown, as for special files).
        if (data.size() + static_cast<std::size_t>(n) > limit) return kFileTooLarge;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    // The caller's string is filled only here, so every failure leaves it empty.
    out.swap(data);
    return kFileOk;
}

int CREPLACEMENTFILE::OpenTemporary() {
    // Only a file is ever replaced, and never one we may not write: a folder, a device, a pipe
    // or a read-only file in its place stays as it is.
    const std::string native = posix::ToNativePath(path_);
    struct stat old {};
    const bool exists = stat(native.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || access(native.c_str(), W_OK) != 0)) return kFileCannotOpen;
    const int fd = open(posix::ToNativePath(temporary_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kFileCannotOpen;
    // fchmod is not narrowed by the umask, unlike the mode given to open, which is also ignored
    // when the temporary already exists.
    if (exists) fchmod(fd, old.st_mode & 07777);  // the new file keeps the old one's permissions
    handle_ = fd;
    return kFileOk;
}

bool CREPLACEMENTFILE::WriteTemporary(std::string_view bytes) { return WriteAll(static_cast<int>(handle_), bytes); }

bool CREPLACEMENTFILE::FlushAndCloseTemporary() {
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content. The close below runs even when this fails, so the descriptor is not
    // leaked.
    const bool flushed = fsync(fd) == 0;
    return close(fd) == 0 && flushed;
}

bool CREPLACEMENTFILE::ReplaceWithTemporary() {
    const std::string native = posix::ToNativePath(path_);
    if (rename(posix::ToNativePath(temporary_).c_str(), native.c_str()) != 0) return false;
    // The rename reaches the disk with the folder's entry.
    const std::size_t slash = native.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    // The new file is already in place by now, so a failure to open or sync the folder does not
    // turn the result into false.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// Also runs after a failed flush or rename, when the descriptor is already closed and only the
// unlink is left to do.
void CREPLACEMENTFILE::CloseAndRemoveTemporary() {
    if (open_ && handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
    unlink(posix::ToNativePath(temporary_).c_str());
}

int AppendToFile(const std::u16string& path, const std::string& bytes) {
    CFILEDESCRIPTOR file(open(posix::ToNativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (file.Get() < 0) return kFileCannotOpen;
    if (!WriteAll(file.Get(), bytes)) return kFileWriteError;
    return file.CloseFailed() ? kFileWriteError : kFileOk;
}

// Returns bare names in the order readdir yields them, unsorted; a folder that cannot be opened
// gives an empty list.
std::vector<std::u16string> ListFiles(const std::u16string& folder, const std::u16string& suffix) {
    std::vector<std::u16string> names;
    std::string native = posix::ToNativePath(folder);
    DIR* dir = opendir(native.empty() ? "." : native.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        std::string full = native;
        if (!full.empty() && full.back() != '/') full += '/';
        full += name;
        // stat follows symbolic links, so a link to a regular file is listed, while folders and
        // entries that cannot be examined are skipped.
        if (stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        std::u16string wide = posix::FromNativeName(name);
        if (dm::EndsWithIgnoreAsciiCase<char16_t>(wide, suffix)) names.push_back(std::move(wide));
    }
    closedir(dir);
    return names;
}

}  // namespace dm
