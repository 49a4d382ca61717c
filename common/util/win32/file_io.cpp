/*
 * Reads, replaces, appends to and lists files with Win32 calls, and reports failure through result
 * codes or bools. A replacement goes through a temporary file whose handle the steps share in
 * handle_: open, write, flush and close, then move over path_. The old contents stay in place
 * until that last move, and CloseAndRemoveTemporary drops the attempt instead.
 */
#include <windows.h>

#include <algorithm>

#include "common/util/file_io.h"

#include "common/util/ascii_case.h"
#include "common/util/wide_text.h"

namespace dm {
namespace {

// Closes its handle on every way out of a function. It cannot be copied, since two owners would
// close the same handle twice.
class CFILEHANDLE {
public:
    explicit CFILEHANDLE(HANDLE handle) : handle_(handle) {}
    ~CFILEHANDLE() {
        if (Valid()) CloseHandle(handle_);
    }
    CFILEHANDLE(const CFILEHANDLE&) = delete;
    CFILEHANDLE& operator=(const CFILEHANDLE&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// WriteFile counts in 32 bits, so the bytes go in pieces of at most 1 GiB: 2.5 GiB takes at least
// three calls. A write of zero bytes counts as failure, or the loop would never end.
bool WriteAll(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

// `out` is filled only by the swap at the end, so a failure leaves it empty. A file of exactly
// `limit` bytes is still read.
int ReadWholeFile(const std::u16string& path, std::string& out, std::size_t limit) {
    out.clear();
    CFILEHANDLE file(
        CreateFileW(dm::Wide(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return kFileCannotOpen;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return kFileReadError;
    if (static_cast<unsigned long long>(size.QuadPart) > limit) return kFileTooLarge;
    std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.Get(), &data[done], chunk, &got, nullptr)) return kFileReadError;
        if (got == 0) break;  // the file shrank while we read
        done += got;
    }
    data.resize(done);
    out.swap(data);
    return kFileOk;
}

int CREPLACEMENTFILE::OpenTemporary() {
    // Only a file is ever replaced, and never one marked read-only: those stay as they are.
    const DWORD attributes = GetFileAttributesW(dm::Wide(path_));
    // A missing target passes. INVALID_FILE_ATTRIBUTES has all bits set, so without the first test
    // a new file would look like a read-only folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        return kFileCannotOpen;
    }
    HANDLE file =
        CreateFileW(dm::Wide(temporary_), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kFileCannotOpen;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return kFileOk;
}

bool CREPLACEMENTFILE::WriteTemporary(std::string_view bytes) {
    return WriteAll(reinterpret_cast<HANDLE>(handle_), bytes);
}

bool CREPLACEMENTFILE::FlushAndCloseTemporary() {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Forgotten before the close, so that CloseAndRemoveTemporary cannot close it a second time.
    handle_ = -1;
    const bool flushed = FlushFileBuffers(file) != FALSE;
    // CloseHandle stands first so that it runs even when the flush failed.
    return CloseHandle(file) != FALSE && flushed;
}

bool CREPLACEMENTFILE::ReplaceWithTemporary() {
    return MoveFileExW(dm::Wide(temporary_), dm::Wide(path_), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}

void CREPLACEMENTFILE::CloseAndRemoveTemporary() {
    // The close comes before the delete: the file was opened without sharing, so it could not be
    // deleted while open.
    if (open_ && handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    DeleteFileW(dm::Wide(temporary_));
}

int AppendToFile(const std::u16string& path, const std::string& bytes) {
    CFILEHANDLE file(
        CreateFileW(dm::Wide(path), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return kFileCannotOpen;
    LARGE_INTEGER zero{};
    // OPEN_ALWAYS keeps existing contents but starts at offset 0; without this move the new bytes
    // would overwrite the beginning.
    if (!SetFilePointerEx(file.Get(), zero, nullptr, FILE_END)) return kFileWriteError;
    if (!WriteAll(file.Get(), bytes)) return kFileWriteError;
    return kFileOk;
}

std::vector<std::u16string> ListFiles(const std::u16string& folder, const std::u16string& suffix) {
    // "*" and our own suffix test: a pattern such as "*.txt" would also match longer
    // extensions through their short 8.3 names.
    std::vector<std::u16string> names;
    // `folder` must end with its separator, because nothing is put between it and the "*".
    std::u16string pattern = folder + u"*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(dm::Wide(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::u16string name(dm::Utf16(found.cFileName));
        if (dm::EndsWithIgnoreAsciiCase<char16_t>(name, suffix)) names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace dm
