// Whole-file reads and writes for the core. Paths are UTF-16; on the native build
// backslashes are taken as '/'. Every result is 0 on success, non-zero on failure.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace dm {

enum FileResult : int {
    kFileOk = 0,
    kFileCannotOpen = 1,
    kFileTooLarge = 2,   // larger than the caller's limit; nothing is returned
    kFileReadError = 3,
    kFileWriteError = 4,
};

// Reads the whole file (opened without sharing) into `out`, refusing files over `limit` bytes.
int ReadWholeFile(const std::u16string& path, std::string& out, std::size_t limit);
// Creates or replaces the file (no sharing) and writes `bytes`.
int WriteWholeFile(const std::u16string& path, const std::string& bytes);
// Opens or creates the file (no sharing), writes `bytes` at its end.
int AppendToFile(const std::u16string& path, const std::string& bytes);
// Files in `folder` (with trailing separator) whose names match "*" + `suffix`
// (case-insensitive suffix, e.g. u".txt"); names only, in the platform's order.
std::vector<std::u16string> ListFiles(const std::u16string& folder, const std::u16string& suffix);

}  // namespace dm
