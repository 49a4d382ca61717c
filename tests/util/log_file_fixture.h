// A test that reads what the program writes to Drifmar_log.txt: the program's folder is a
// scratch folder of the test's own and the clock stands at 2007-01-15 09:05:03.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/util/clock.h"
#include "common/util/module_path.h"
#include "tests/util/recording_prompt.h"
#include "tests/util/scratch_folder.h"

class CLOGFILECLOCK : public dm::IClock {
public:
    dm::LocalTime Now() override { return dm::LocalTime{2007, 1, 15, 9, 5, 3}; }
    std::uint32_t TickCount() override { return 0; }
};

class LogFileFixture : public testing::Test {
protected:
    void SetUp() override {
        dm::SetClock(&clock_);
        dm::SetModuleFolderForTests(folder_.Path());
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        dm::SetClock(nullptr);
    }
    std::string Log() { return FileBytes(folder_.File(u"Drifmar_log.txt")); }
    CLOGFILECLOCK clock_;
    CSCRATCHFOLDER folder_;
};
