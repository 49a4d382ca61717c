// Throughput of the push stream's block cutting and parsing against a plain memmem scan of
// the same bytes, and the scaling of a log download reply with its number of lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/server/reply_parser.h"
#include "client/server/slpp_client.h"
#include "client/server/stream_blocks.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"

namespace {

// 100u << 20 is 104,857,600 bytes. The text ends with the first block that reaches this size, so
// it can run a little over; the rates therefore use bytes.size(), not this constant.
constexpr std::size_t kStreamBytes = 100u << 20;
constexpr std::size_t kReceive = 16384;

// About 100 MB of broadcastMessage blocks with a channel-users block now and then.
const std::string& PushedBytes() {
    // Built once, on the first call. Both benchmarks call this before their timing loop, so the
    // building is not timed and both read the same bytes.
    static const std::string bytes = [] {
        std::string s;
        // The last round starts below kStreamBytes and adds at most one message and one
        // channelUsers block, together well under 512 bytes, so the string never has to grow
        // again.
        s.reserve(kStreamBytes + 512);
        for (unsigned i = 0; s.size() < kStreamBytes; ++i) {
            // The literal is split after \x83 because a hex escape takes every hex digit that
            // follows: joined, the "e" would become part of the escape.
            s += "broadcastMessage\r\nChannel: \x83"
                 "e\x83X\x83g\r\nIfGhost: \x82\xb3\x82\xad\x82\xe7\r\n"
                 "Script: \\t\\u\\s[10]\\h\\s[0]\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\\n\\n[half]"
                 "\\u\\s[10]hello there, this is bottle number " +
                 std::to_string(i) + "\\e\r\nMID: " + std::to_string(1000000000000000ull + i) + "\r\n\r\n";
            // True for i = 0, 16, 32 and so on: one channelUsers block after every sixteenth
            // message, starting with the first.
            if (i % 16 == 0)
                s += "channelUsers\r\nChannel: \x83"
                     "e\x83X\x83g\r\nNum: 12\r\n\r\n";
        }
        return s;
    }();
    return bytes;
}

int Nothing(const char*, const char* const*, const char* const*, void*) { return 0; }

void BM_CutAndParseStream(benchmark::State& state) {
    const std::string& bytes = PushedBytes();
    std::string block;
    std::vector<const char*> keys, values;
    std::size_t blocks = 0;
    for (auto _ : state) {
        // A new cutter for each pass, so nothing left in the buffer by one pass reaches the next.
        // The block and the two vectors live outside the loop and can keep their room.
        dm::CSLPPBLOCKCUTTER cutter;
        for (std::size_t at = 0; at < bytes.size(); at += kReceive) {
            // The first 104,857,600 bytes make 6400 full pieces; what the text runs over that
            // makes a last, shorter one.
            std::size_t n = std::min(kReceive, bytes.size() - at);
            cutter.Append(bytes.data() + at, n);
            // One piece can complete many blocks, so all are taken out before the next Append. A
            // block that straddles two pieces comes out after the later one.
            while (cutter.NextBlock(block)) {
                dm::ParseStreamBlock(block, &Nothing, nullptr, keys, values);
                ++blocks;
            }
        }
    }
    benchmark::DoNotOptimize(blocks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CutAndParseStream)->Unit(benchmark::kMillisecond);

void BM_MemmemScanStream(benchmark::State& state) {
    const std::string& bytes = PushedBytes();
    std::size_t found = 0;
    for (auto _ : state) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        // Each search starts behind the four bytes just found. After the last separator the rest
        // is too short to match, and memmem returns null.
        while (const void* hit = memmem(p, static_cast<std::size_t>(end - p), "\r\n\r\n", 4)) {
            ++found;
            p = static_cast<const char*>(hit) + 4;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemmemScanStream)->Unit(benchmark::kMillisecond);

// A log reply of `lines` lines, dispatched to a client whose intake only counts.
struct Counter : dm::ILogIntakeSink {
    void LogIntake(const dm::INTAKEITEM&) override { ++items; }
    std::size_t items = 0;
};
// Claims that each timer was started but drops its callback, so no timed work runs during the
// measurement.
struct NoTimers : dm::ITimerHost {
    bool StartTimer(unsigned, unsigned, std::function<void()>) override { return true; }
    void StopTimer(unsigned) override {}
};

std::string LogReply(std::size_t lines) {
    std::string s = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nResult: OK\r\nExtraMessage: \r\n";
    for (std::size_t i = 0; i < lines; ++i)
        s += "20071224" + std::to_string(100000 + i % 100000).substr(0, 6) + "\t" + std::to_string(4000000000ull + i) +
             "\t\x83"
             "e\x83X\x83g\t\x82\xb3\x82\xad\x82\xe7\t-\t3\t1\t\\t\\u\\s[10]\\h\\s[0]hello, line " +
             std::to_string(i) + "\\e\r\n";
    return s;
}

void BM_FetchLogReply(benchmark::State& state) {
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    const std::string reply = LogReply(lines);
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/dm-bench-XXXXXX";
    std::string folder = std::string(mkdtemp(pattern)) + "/";
    dm::SetModuleFolderForTests(std::u16string(folder.begin(), folder.end()));
    CCONFIGFILE config(std::u16string(folder.begin(), folder.end()) + u"Drifmar_cfg.txt");
    config.SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
    Counter counter;
    NoTimers timers;
    dm::CLIENTCONTEXT context;
    context.window = &counter;
    context.config = &config;
    context.pollTimers = &timers;
    context.keepTimers = &timers;
    context.intake = &counter;
    CBIC_SLPPCLIENT client;
    client.Attach(&context);
    for (auto _ : state) {
        // Each pass parses a fresh copy, so whatever the parser does to its text cannot reach the
        // next pass. The copying is part of the measured time.
        std::string copy = reply;
        dm::ParseHttpReply(copy, dm::kReplyLog, &CBIC_SLPPCLIENT::RDP_Dispatch, &client);
    }
    // The counter is new for each call of this function and adds up over all passes, so the total
    // must be exactly lines times iterations.
    if (counter.items != lines * state.iterations()) state.SkipWithError("lines lost");
    state.SetComplexityN(static_cast<std::int64_t>(lines));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_FetchLogReply)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
