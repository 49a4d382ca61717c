// The bytes of a file of tests/fixtures, for the test programs (which are built with
// DM_TEST_DATA_DIR); on Windows through the drive Z: that Wine maps to /.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/util/file_io.h"

inline std::string FixtureBytes(std::string_view name) {
    std::string path = std::string(DM_TEST_DATA_DIR "/") + std::string(name);
#ifdef _WIN32
    path = "Z:" + path;
#endif
    std::string bytes;
    if (dm::ReadWholeFile(std::filesystem::path(path).u16string(), bytes, 1u << 20) != dm::kFileOk) {
        throw std::runtime_error("missing fixture " + path);
    }
    return bytes;
}
