/*
 * Turns UTF-16 text into UTF-8 for test messages, and gives the tests a temporary folder, the
 * entries of one tab and the bytes of a file. The folder lives as long as its CSCRATCHFOLDER
 * object: the constructor creates it and keeps its path, File appends a name to that path, and the
 * destructor removes the folder. EntriesInTab walks the shared log list from the oldest entry.
 */
#include "tests/log/log_test_support.h"

#include <filesystem>
#include <random>

#include "client/log/log_panel_model.h"
#include "common/util/file_io.h"

namespace fs = std::filesystem;

std::string Utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            // U+1F600 arrives as D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The index
            // moves past the second half here.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

CSCRATCHFOLDER::CSCRATCHFOLDER() {
    std::random_device random;
    const fs::path folder =
        fs::temp_directory_path() / ("dm-log-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(folder);
    const std::string text = folder.string();  // ASCII: the temporary folder and our name
    path_.assign(text.begin(), text.end());
#ifdef _WIN32
    path_ += u'\\';
#else
    path_ += u'/';
#endif
}

CSCRATCHFOLDER::~CSCRATCHFOLDER() {
    // With an error code remove_all does not throw on a file system error; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(fs::path(std::string(path_.begin(), path_.end())), ignored);
}

std::u16string CSCRATCHFOLDER::File(const std::u16string& name) const { return path_ + name; }

std::vector<CLOGENTRY*> EntriesInTab(CLOGPANELMODEL& panel, std::u16string_view name) {
    std::vector<CLOGENTRY*> out;
    const CLOGTAB* tab = panel.TabRecord(panel.FindTab(name));
    if (!tab) return out;
    for (CLOGENTRY* e = LogList_Oldest(); e; e = e->newer) {
        if (LogEntry_InTab(e, tab->id)) out.push_back(e);
    }
    return out;
}

std::string OnDisk(const std::u16string& path) {
    std::string bytes;
    return dm::ReadWholeFile(path, bytes, 64u << 20) == dm::kFileOk ? bytes : "<missing>";
}
