/*
 * Checks the clock, date text, program folder and screen metric helpers. They rest on process-wide
 * settings that the tests replace: the clock, the module folder and the recorded instance. A test
 * that replaces one puts it back when done, because later tests in the same process read the same
 * setting.
 */
#include <gtest/gtest.h>

#include "common/util/clock.h"
#include "common/util/date_time_text.h"
#include "common/util/file_io.h"
#include "common/util/module_path.h"
#include "common/util/screen_metrics.h"
#include "tests/util/scratch_folder.h"

namespace {

// A clock that stands still: both answers come from public fields, which a test sets before it
// calls the code under test.
class CFIXEDCLOCK : public dm::IClock {
public:
    dm::LocalTime now;
    std::uint32_t tick = 0;
    dm::LocalTime Now() override { return now; }
    std::uint32_t TickCount() override { return tick; }
};

class ClockTest : public testing::Test {
protected:
    void SetUp() override { dm::SetClock(&clock_); }
    // The installed pointer refers to a member of this fixture, so it is taken out before the
    // fixture is destroyed; a null argument brings back the default clock.
    void TearDown() override { dm::SetClock(nullptr); }
    CFIXEDCLOCK clock_;
};

TEST_F(ClockTest, DateTimeTextHasTwoDigitFields) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::u16string text;
    } cases[] = {
        {2007, 1, 15, 9, 5, 3, u"07/01/15 09:05:03"},     {2007, 1, 5, 0, 0, 9, u"07/01/05 00:00:09"},
        {2010, 12, 31, 23, 59, 59, u"10/12/31 23:59:59"}, {2000, 2, 29, 12, 30, 0, u"00/02/29 12:30:00"},
        {1999, 10, 10, 10, 10, 10, u"99/10/10 10:10:10"},
    };
    for (const Case& c : cases) {
        clock_.now = dm::LocalTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
        std::u16string text = GetDateTimeText();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), 17u);
    }
}

TEST_F(ClockTest, TheInstalledClockAnswersUntilRemoved) {
    clock_.tick = 0xFFFFFFF0u;
    EXPECT_EQ(dm::Clock().TickCount(), 0xFFFFFFF0u);
    dm::SetClock(nullptr);
    dm::LocalTime now = dm::Clock().Now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.second, 59);
    std::uint32_t first = dm::Clock().TickCount();
    std::uint32_t second = dm::Clock().TickCount();
    // Unsigned subtraction gives the true distance even if the counter wraps between the two
    // readings: 5 - 0xFFFFFFF0 is 21.
    EXPECT_LT(second - first, 1000u);
}

TEST(ModulePath, IsTheProgramFolderFollowedByTheName) {
    std::u16string path = GetModulePath(u"Drifmar_cfg.txt");
    ASSERT_GT(path.size(), std::u16string(u"Drifmar_cfg.txt").size());
    EXPECT_EQ(path.substr(path.size() - 15), u"Drifmar_cfg.txt");
    char16_t separator = path[path.size() - 16];
    EXPECT_TRUE(separator == u'/' || separator == u'\\');
    // The folder is the one this test program lies in: the program itself is found there.
    std::u16string folder = path.substr(0, path.size() - 15);
    std::string bytes;
    bool found = false;
    for (const std::u16string& name : dm::ListFiles(folder, u""))
        if (name.find(u"test_util") != std::u16string::npos) found = true;
    EXPECT_TRUE(found);
}

TEST(ModulePath, TestsMayPointItElsewhere) {
    CSCRATCHFOLDER folder;
    dm::SetModuleFolderForTests(folder.Path());
    std::u16string ghosts = GetModulePath(u"ghosts\\");
    // Only the folder part of the combined path is kept, and the plain file name is added to it.
    // Reading the file through the scratch folder then proves that the override points at that
    // very folder.
    PutFileBytes(GetModulePath(u"ghosts\\..\\probe.txt").substr(0, folder.Path().size()) + u"probe.txt", "x");
    dm::SetModuleFolderForTests(u"");
    EXPECT_EQ(ghosts.substr(0, folder.Path().size()), folder.Path());
    EXPECT_EQ(ghosts.size(), folder.Path().size() + 7);
    EXPECT_TRUE(ghosts.back() == u'/' || ghosts.back() == u'\\');
    EXPECT_EQ(FileBytes(folder.File(u"probe.txt")), "x");
    EXPECT_NE(GetModulePath(u"x").substr(0, folder.Path().size()), folder.Path()) << "restored";
}

TEST(ScreenMetrics, RecordsTheInstance) {
    int marker = 0;
    InitScreenMetrics(&marker);
    EXPECT_EQ(dm::Screen().instance, &marker);
    EXPECT_GT(dm::Screen().logPixelsX, 0);
    EXPECT_GT(dm::Screen().logPixelsY, 0);
    // Drops the address of marker before that local goes out of scope.
    InitScreenMetrics(nullptr);
}

}  // namespace
