// A temporary folder of the test's own, removed with its files at the end.
#pragma once
#include <string>

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    const std::wstring& Path() const { return path_; }  // with a trailing backslash
    std::wstring File(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

std::string ReadFileBytes(const std::wstring& path);
