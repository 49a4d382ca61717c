// The bottle log natively, with the panel model: intake of live bottles with the default
// rules, refilling a tab's list, saving a tab as XML against a plain write of the same bytes,
// and the memory of the entries against the bytes of their texts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/xml_log.h"
#include "common/util/file_io.h"
#include "common/util/sjis.h"

namespace {

constexpr int kChannels = 20;
constexpr std::u16string_view kStylesheet = u"http://localhost:8080/xbtl.xsl";

// Bottles as the service carries them: scripts of 60 to 400 characters, mostly Japanese.
struct Bottles {
    std::vector<std::u16string> channels, ghosts, scripts, mids;
    Bottles() {
        std::mt19937 random(11);
        const std::u16string words[] = {u"こんにちは", u"今日は", u"いい天気", u"ですね。", u"\\n",
                                        u"\\s[10]",    u"\\u",    u"\\h",      u"そうだな", u"。",
                                        u"hello ",     u"ボトル", u"&",        u"<"};
        for (int c = 0; c < kChannels; ++c) channels.push_back(u"チャンネル" + std::u16string(1, char16_t(u'A' + c)));
        for (int g = 0; g < 50; ++g)
            ghosts.push_back(u"ゴースト" + std::u16string(1, char16_t(u'a' + g % 26)) +
                             std::u16string(1, char16_t(u'0' + g / 26)));
        for (int s = 0; s < 1024; ++s) {
            const std::size_t length = 60 + random() % 341;
            std::u16string script = u"\\h\\s[0]";
            while (script.size() < length) script += words[random() % std::size(words)];
            script.resize(length - 2);
            scripts.push_back(script + u"\\e");
        }
        for (int m = 0; m < 4096; ++m) {
            std::u16string mid;
            for (int i = 0; i < 16; ++i) mid += u"0123456789abcdef"[random() % 16];
            mids.push_back(mid);
        }
    }
};

const Bottles& Data() {
    static const Bottles data;
    return data;
}

void Intake(LogIntakeContext& context, int i) {
    const Bottles& d = Data();
    LogIntake(&context, u"$broadcastMessage", nullptr, d.channels[i % kChannels].c_str(),
              d.ghosts[i % d.ghosts.size()].c_str(), u"0", u"0", d.scripts[i % d.scripts.size()].c_str(),
              d.mids[i % d.mids.size()].c_str());
}

// 100k live bottles over 20 channels into an empty log.
void BM_IntakeLiveBottles(benchmark::State& state) {
    ActionFile_Parse(ActionFile_DefaultBytes());
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        LogList_Clear();
        {
            CLOGPANELMODEL panel;
            LogIntakeContext context;
            context.panel = &panel;
            state.ResumeTiming();
            for (int i = 0; i < count; ++i) Intake(context, i);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    LogList_Clear();
}
BENCHMARK(BM_IntakeLiveBottles)->Arg(100000)->Unit(benchmark::kMillisecond);

// The cost of a bottle when the log already holds n entries (1k against 100k).
void BM_IntakeWithLogOf(benchmark::State& state) {
    ActionFile_Parse(ActionFile_DefaultBytes());
    const int held = static_cast<int>(state.range(0));
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        LogList_Clear();
        {
            CLOGPANELMODEL panel;
            LogIntakeContext context;
            context.panel = &panel;
            for (int i = 0; i < held; ++i) Intake(context, i);
            state.ResumeTiming();
            for (int i = 0; i < kBatch; ++i) Intake(context, held + i);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    LogList_Clear();
}
BENCHMARK(BM_IntakeWithLogOf)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Refilling the list when a tab of 100k entries is shown.
void BM_ShowTab(benchmark::State& state) {
    ActionFile_Parse(ActionFile_DefaultBytes());
    LogList_Clear();
    CLOGPANELMODEL panel;
    LogIntakeContext context;
    context.panel = &panel;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) Intake(context, i);
    const int current = panel.FindTab(u"カレント");
    for (auto _ : state) {
        panel.SelectTab(current);
        panel.ShowTab();
        benchmark::DoNotOptimize(panel.RowCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
    LogList_Clear();
}
BENCHMARK(BM_ShowTab)->Arg(100000)->Unit(benchmark::kMillisecond);

// XmlLog_Save of a tab of 100k entries, and a plain write of the same bytes.
struct SaveFixture {
    std::u16string path = u"/tmp/dm-bench-log.xml";
    int tab = -1;
    std::string bytes;
    CLOGPANELMODEL panel;
    // `control`: the oldest bottle's script holds U+0001, so the file holds <unit x="1"/> at
    // its end and the save makes it twice.
    explicit SaveFixture(bool control = false) {
        ActionFile_Parse(ActionFile_DefaultBytes());
        LogList_Clear();
        LogIntakeContext context;
        context.panel = &panel;
        if (control) {
            LogIntake(&context, u"$broadcastMessage", nullptr, u"雑談", u"さくら", u"0", u"0", u"\\h\x01\\e",
                      u"0123456789abcdef");
        }
        for (int i = 0; i < 100000; ++i) Intake(context, i);
        tab = panel.TabRecord(panel.FindTab(u"カレント"))->id;
        bytes = XmlLog_Format(tab, kStylesheet);
    }
};

class CBENCHCHOOSER : public IXmlLogFileChooser {
public:
    std::u16string path;
    bool ChooseSavePath(const std::u16string&, std::u16string& out) override {
        out = path;
        return true;
    }
    bool ChooseOpenPath(std::u16string& out) override {
        out = path;
        return true;
    }
};

void BM_XmlLogSave(benchmark::State& state) {
    SaveFixture f(state.range(0) != 0);
    CBENCHCHOOSER chooser;
    chooser.path = f.path;
    const int index = f.panel.FindTab(u"カレント");
    for (auto _ : state) {
        if (XmlLog_Save(f.panel, index, chooser, kStylesheet) != kXmlLogOk) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
    std::remove("/tmp/dm-bench-log.xml");
    LogList_Clear();
}
// Both rates are by elapsed time, which is what a user waits for: a plain write of this much
// spends about half of it waiting for the disk, not on the processor (the CPU column shows
// it). The save's CPU column counts both of its threads.
// Argument 1: the same tab with one control in its oldest bottle (the file made twice).
BENCHMARK(BM_XmlLogSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    SaveFixture f;
    for (auto _ : state) {
        if (dm::WriteWholeFile(f.path, f.bytes) != dm::kFileOk) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
    std::remove("/tmp/dm-bench-log.xml");
    LogList_Clear();
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The share of the shared Shift-JIS converter in a save: the same text, converted alone into
// room made once.
void BM_ConvertTheSameText(benchmark::State& state) {
    SaveFixture f;
    const std::u16string text = dm::SjisToUtf16(f.bytes);
    std::string out(text.size() * 2, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(dm::EncodeSjis(text, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
    LogList_Clear();
}
BENCHMARK(BM_ConvertTheSameText)->Unit(benchmark::kMillisecond);

// Heap taken by 100k entries against the UTF-16 bytes of their seven texts.
void BM_EntryMemory(benchmark::State& state) {
    const Bottles& d = Data();
    double ratio = 0;
    for (auto _ : state) {
        LogList_Clear();
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        std::size_t textBytes = 0;
        for (int i = 0; i < 100000; ++i) {
            const std::u16string& script = d.scripts[i % d.scripts.size()];
            const std::u16string& channel = d.channels[i % kChannels];
            const std::u16string& ghost = d.ghosts[i % d.ghosts.size()];
            const std::u16string& mid = d.mids[i % d.mids.size()];
            LogEntry_New(u"07/01/02 03:04:05", channel.c_str(), ghost.c_str(), u"12", u"3", script.c_str(), mid.c_str(),
                         LOGF_BROADCAST);
            textBytes += 2 * (17 + channel.size() + ghost.size() + 2 + 1 + script.size() + mid.size());
        }
        const std::size_t after = mallinfo2().uordblks;
        ratio = static_cast<double>(after - before) / static_cast<double>(textBytes);
        state.counters["text_MB"] = static_cast<double>(textBytes) / 1e6;
        state.counters["heap_MB"] = static_cast<double>(after - before) / 1e6;
    }
    state.counters["heap_per_text_byte"] = ratio;
    LogList_Clear();
}
BENCHMARK(BM_EntryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
