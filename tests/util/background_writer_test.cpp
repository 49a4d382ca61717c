// The background writer: buffers written whole and in order while the caller refills the ones
// it gets back, nothing written after a failed write, and what waits at destruction written.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/util/background_writer.h"

namespace {

std::string Piece(int i) {
    return std::to_string(i) + ":" + std::string(static_cast<std::size_t>(i % 7) * 1000, char('a' + i % 26)) + ";";
}

TEST(BackgroundWriter, WritesEveryBufferWholeAndInOrderWhileTheCallerRefillsWhatItGetsBack) {
    for (const int delayMicroseconds : {0, 200}) {
        std::string file;
        int writes = 0;
        {
            dm::CBACKGROUNDWRITER writer([&](const std::string& bytes) {
                if (delayMicroseconds) std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
                file += bytes;
                ++writes;
                return true;
            });
            std::string buffer;
            std::string expected;
            for (int i = 0; i < 200; ++i) {
                buffer = Piece(i);
                expected += buffer;
                ASSERT_TRUE(writer.Hand(buffer));
                buffer.assign(buffer.size(), 'x');  // scribbling on what came back changes nothing written
            }
            ASSERT_TRUE(writer.Finish());
            EXPECT_EQ(writes, 200);
            EXPECT_EQ(file, expected) << delayMicroseconds;
        }
    }
}

TEST(BackgroundWriter, NothingIsWrittenAfterAFailedWrite) {
    int writes = 0;
    std::string file;
    dm::CBACKGROUNDWRITER writer([&](const std::string& bytes) {
        ++writes;
        if (writes == 3) return false;
        file += bytes;
        return true;
    });
    std::string buffer;
    int handed = 0;
    for (int i = 0; i < 100; ++i) {
        buffer = Piece(i);
        if (!writer.Hand(buffer)) break;
        ++handed;
    }
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(file, Piece(0) + Piece(1));
    EXPECT_LT(handed, 100);  // the caller learns of the failure and stops making bytes
    buffer = "late";
    EXPECT_FALSE(writer.Hand(buffer));
}

TEST(BackgroundWriter, WhatWaitsAtDestructionIsStillWritten) {
    std::string file;
    {
        dm::CBACKGROUNDWRITER writer([&](const std::string& bytes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            file += bytes;
            return true;
        });
        std::string buffer = "one;";
        ASSERT_TRUE(writer.Hand(buffer));
        buffer = "two;";
        ASSERT_TRUE(writer.Hand(buffer));
    }
    EXPECT_EQ(file, "one;two;");
}

}  // namespace
