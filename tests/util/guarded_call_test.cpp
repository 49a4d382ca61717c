// The catch where outside code calls ours: the body's result when it returns, the failure value
// and one report with the exception's text when it throws, whatever it throws; a report that
// throws in turn is dropped.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/util/guarded_call.h"

namespace {

TEST(CallGuarded, GivesTheResultOrTheFailureValueWithOneReport) {
    struct Case {
        const char* name;
        void (*body)();
        std::string what;  // empty: the body returns
    };
    const Case cases[] = {
        {"returns", [] {}, ""},
        {"std::exception", [] { throw std::runtime_error("the tick failed"); }, "the tick failed"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"not a std::exception", [] { throw 7; }, "an exception of no known type"},
        {"a long text", [] { throw std::runtime_error(std::string(1000, 'x')); },
         std::string(dm::kGuardedWhatChars - 1, 'x')},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reports;
        const int result = dm::CallGuarded(
            -1,
            [&] {
                c.body();
                return 5;
            },
            [&](const char* what) { reports.emplace_back(what); });
        if (c.what.empty()) {
            EXPECT_EQ(result, 5) << c.name;
            EXPECT_TRUE(reports.empty()) << c.name;
        } else {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(reports, std::vector<std::string>{c.what}) << c.name;
        }
    }
}

TEST(CallGuarded, AReportThatThrowsStillGivesTheFailureValue) {
    int reports = 0;
    const long result = dm::CallGuarded(
        0L, []() -> long { throw std::logic_error("first"); },
        [&](const char*) {
            ++reports;
            throw std::runtime_error("the report failed too");
        });
    EXPECT_EQ(result, 0L);
    EXPECT_EQ(reports, 1);
}

}  // namespace
