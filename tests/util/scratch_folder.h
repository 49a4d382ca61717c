// A temporary folder of the test's own, removed with everything in it at the end.
#pragma once
#include <string>
#include <string_view>

class CSCRATCHFOLDER {
public:
    CSCRATCHFOLDER();
    ~CSCRATCHFOLDER();
    CSCRATCHFOLDER(const CSCRATCHFOLDER&) = delete;
    CSCRATCHFOLDER& operator=(const CSCRATCHFOLDER&) = delete;

    // The folder with its trailing separator.
    const std::u16string& Path() const { return path_; }
    std::u16string File(std::u16string_view name) const { return path_ + std::u16string(name); }
    // Makes a folder `name` inside and returns its path (without a trailing separator).
    std::u16string MakeFolder(std::u16string_view name) const;

private:
    std::u16string path_;
};

// The file's bytes, or "<missing>" when it cannot be read.
std::string FileBytes(const std::u16string& path);
void PutFileBytes(const std::u16string& path, const std::string& bytes);
