// Whole-file reads and writes for the core. Paths are UTF-16; on the native build
// backslashes are taken as '/'. Every result is 0 on success, non-zero on failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dm {

enum FileResult : int {
    kFileOk = 0,
    kFileCannotOpen = 1,
    kFileTooLarge = 2,  // larger than the caller's limit; nothing is returned
    kFileReadError = 3,
    kFileWriteError = 4,
};

// Reads the whole file (opened without sharing) into `out`, refusing files over `limit` bytes.
int ReadWholeFile(const std::u16string& path, std::string& out, std::size_t limit);

// A file written whole in the place of another. The bytes go to a temporary file beside it
// (its path and ".tmp", made without sharing), which takes the old file's place in one step
// once every byte is written and flushed to the disk (MoveFileExW with MOVEFILE_REPLACE_EXISTING
// and MOVEFILE_WRITE_THROUGH on Windows, rename natively). Until then, and after any failure,
// a crash or a power cut, the old file is as it was; a temporary file left by a crash is
// replaced by the next save.
class CREPLACEMENTFILE {
public:
    explicit CREPLACEMENTFILE(std::u16string path);
    // Removes the temporary file unless Commit has put it in place.
    ~CREPLACEMENTFILE();
    CREPLACEMENTFILE(const CREPLACEMENTFILE&) = delete;
    CREPLACEMENTFILE& operator=(const CREPLACEMENTFILE&) = delete;

    // Appends to the temporary file, creating it on first use. After a failure nothing more
    // is written and the failure is returned again.
    int Write(std::string_view bytes);
    // Flushes and closes the temporary file and puts it in the old file's place. kFileOk only
    // when every write and the replacement succeeded; otherwise the old file is untouched.
    int Commit();

    static std::u16string TemporaryPath(const std::u16string& path) { return path + u".tmp"; }

private:
    void Discard();
    // The platform's part (posix/file_io.cpp, win32/file_io.cpp).
    int OpenTemporary();  // kFileOk with handle_ set, or kFileCannotOpen
    bool WriteTemporary(std::string_view bytes);
    bool FlushAndCloseTemporary();  // closes in any case; false when either failed
    bool ReplaceWithTemporary();    // the temporary file takes the old one's place
    void CloseAndRemoveTemporary();

    std::u16string path_;
    std::u16string temporary_;
    std::intptr_t handle_ = -1;  // the open temporary file: a descriptor, or a HANDLE on Windows
    bool open_ = false;
    bool created_ = false;  // the temporary file is ours to remove
    bool committed_ = false;
    int result_ = kFileOk;
};

// Writes `bytes` as the whole new content of the file through a CREPLACEMENTFILE.
int WriteWholeFile(const std::u16string& path, const std::string& bytes);
// Opens or creates the file (no sharing), writes `bytes` at its end.
int AppendToFile(const std::u16string& path, const std::string& bytes);
// Files in `folder` (with trailing separator) whose names match "*" + `suffix`
// (case-insensitive suffix, e.g. u".txt"); names only, in the platform's order.
std::vector<std::u16string> ListFiles(const std::u16string& folder, const std::u16string& suffix);

}  // namespace dm
