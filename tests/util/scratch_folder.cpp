/*
 * Gives each test a randomly named folder under the system's temporary one and removes it in the
 * destructor, with helpers to read and write whole files. The helpers use the program's own file
 * functions: a failed read becomes the text "<missing>", a failed write throws.
 */
#include "tests/util/scratch_folder.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "common/util/file_io.h"

namespace fs = std::filesystem;

CSCRATCHFOLDER::CSCRATCHFOLDER() {
    std::random_device random;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("dm-test-" + std::to_string(random()));
        // False means that the name is already taken, so another number is tried; other errors
        // throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate.u16string();
            // File() appends names directly, so the separator must be here.
            path_.push_back(static_cast<char16_t>(fs::path::preferred_separator));
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

CSCRATCHFOLDER::~CSCRATCHFOLDER() {
    // With an error code remove_all does not throw on a file error, which would end the program in
    // a destructor.
    std::error_code ignored;
    fs::remove_all(fs::path(path_), ignored);
}

std::u16string CSCRATCHFOLDER::MakeFolder(std::u16string_view name) const {
    fs::path folder = fs::path(path_) / fs::path(std::u16string(name));
    fs::create_directories(folder);
    return folder.u16string();
}

std::string FileBytes(const std::u16string& path) {
    std::string bytes;
    // A file over 1 GiB counts as missing too.
    if (dm::ReadWholeFile(path, bytes, 1u << 30) != dm::kFileOk) return "<missing>";
    return bytes;
}

void PutFileBytes(const std::u16string& path, const std::string& bytes) {
    if (dm::WriteWholeFile(path, bytes) != dm::kFileOk) throw std::runtime_error("cannot write test file");
}
