// Shared pieces of the log tests: a clock set by hand, a scratch folder, and a fixture that
// starts every test with an empty log, no rules and that clock installed.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "common/util/clock.h"

class CFIXEDCLOCK : public dm::IClock {
public:
    dm::LocalTime now;
    CFIXEDCLOCK() { Set(2007, 3, 4, 5, 6, 7); }
    void Set(int year, int month, int day, int hour, int minute, int second) {
        now.year = year;
        now.month = month;
        now.day = day;
        now.hour = hour;
        now.minute = minute;
        now.second = second;
    }
    dm::LocalTime Now() override { return now; }
    std::uint32_t TickCount() override { return 0; }
};

// A folder of its own under the system's temporary folder, removed with its files.
class CSCRATCHFOLDER {
public:
    CSCRATCHFOLDER();
    ~CSCRATCHFOLDER();
    // The path of a file in the folder, as the core takes it.
    std::u16string File(const std::u16string& name) const;

private:
    std::u16string path_;  // with a trailing separator
};

// The bytes of a file, or "<missing>" when it cannot be read.
std::string OnDisk(const std::u16string& path);

class CLOGPANELMODEL;
// The entries of the panel's tab of that name, oldest first (none when there is no such tab).
std::vector<CLOGENTRY*> EntriesInTab(CLOGPANELMODEL& panel, std::u16string_view name);

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogList_Clear();
        ActionFile_Clear();
        dm::SetClock(&clock);
    }
    void TearDown() override {
        dm::SetClock(nullptr);
        LogList_Clear();
        ActionFile_Clear();
    }
    CFIXEDCLOCK clock;
};

// The stylesheet address the tests save their logs with.
constexpr std::u16string_view kTestStylesheet = u"http://localhost:8080/xbtl.xsl";

// UTF-16 text of a UTF-8 literal in test messages.
std::string Utf8(std::u16string_view text);
