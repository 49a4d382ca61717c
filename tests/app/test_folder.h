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

#include <gtest/gtest.h>

#include "common/util/user_prompt.h"

// A test that runs the program in a folder of its own, with its boxes answered OK (unless the
// test installs another prompt).
class ProgramFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    struct OkPrompt : dm::IUserPrompt {
        int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
    } okPrompt;
    TestFolder folder;
};
