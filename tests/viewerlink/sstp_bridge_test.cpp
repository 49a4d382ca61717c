/*
 * Checks the request text and the bridge's queue, automatic play and release without a window, a
 * real timer or a viewer. The fixture wires the bridge to three fakes: one holds the tick
 * callback, one the log rows and one the viewer's answers. A test fills the rows or queue, calls
 * Tick once per timer period, then looks at the texts offered and the flags left behind. Init must
 * come before Tick, because it registers the callback that Tick runs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "client/viewerlink/sstp_bridge.h"

namespace {

class FakeTimers : public dm::ITimerHost {
public:
    // Starting an id again replaces its period and callback.
    bool StartTimer(unsigned id, unsigned ms, std::function<void()> tick) override {
        timers[id] = {ms, std::move(tick)};
        return true;
    }
    void StopTimer(unsigned id) override { timers.erase(id); }
    // Runs the callback at once; at() throws when the timer is not running, so a tick after
    // Release fails loudly.
    void Tick(unsigned id) { timers.at(id).second(); }
    std::map<unsigned, std::pair<unsigned, std::function<void()>>> timers;
};

struct LogRow {
    std::u16string channel, ghost, script;
    std::uint32_t flags;
};

class FakeLog : public IBridgeLog {
public:
    IBridgeLog::Entry Oldest() override { return entries.empty() ? nullptr : &entries.front(); }
    // Searches by address; the newest entry, like an unknown one, has no successor and gives null.
    IBridgeLog::Entry Newer(IBridgeLog::Entry e) override {
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            if (&entries[i] == e) return &entries[i + 1];
        }
        return nullptr;
    }
    std::u16string Channel(IBridgeLog::Entry e) override { return At(e).channel; }
    std::u16string Ghost(IBridgeLog::Entry e) override { return At(e).ghost; }
    std::u16string Script(IBridgeLog::Entry e) override { return At(e).script; }
    std::uint32_t Flags(IBridgeLog::Entry e) override { return At(e).flags; }
    void SetFlags(IBridgeLog::Entry e, std::uint32_t f) override {
        const_cast<LogRow&>(At(e)).flags = f;
        ++flagChanges;
    }
    const LogRow& At(IBridgeLog::Entry e) { return *static_cast<const LogRow*>(e); }
    std::deque<LogRow> entries;  // oldest first; a deque keeps addresses stable
    int flagChanges = 0;
};

class FakeOwner : public IBridgeOwner {
public:
    std::uint64_t MainWindowHandle() override { return 4294967295u + 10u; }
    // The text is recorded before the answer is chosen, so offers that are refused or find no
    // viewer count too. An empty optional stands for a missing viewer; otherwise the next scripted
    // answer is used, and 0 when none is left.
    std::optional<int> RequestSSTP(char16_t* text) override {
        offered.push_back(text);
        if (!viewer) return std::nullopt;
        int r = results.empty() ? 0 : results.front();
        if (!results.empty()) results.pop_front();
        return r;
    }
    bool viewer = true;
    std::deque<int> results;
    std::vector<std::u16string> offered;
};

constexpr std::uint32_t kAuto = CSSTPBRIDGE::kLogAutoPlay;
constexpr std::uint32_t kRequest = CSSTPBRIDGE::kLogPlayRequest;

std::u16string ScriptOf(const std::u16string& request) {
    // The 10 is the length of the searched text, CR and LF included. The request must hold a
    // Script line.
    std::size_t a = request.find(u"\r\nScript: ") + 10;
    return request.substr(a, request.find(u"\r\n", a) - a);
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() : bridge(timers, log) {}
    void Init() { ASSERT_EQ(bridge.Initialize(&owner, &sender, 4), 0); }
    FakeTimers timers;
    FakeLog log;
    FakeOwner owner;
    std::u16string sender = u"ドリフマ";
    // Declared last, so it is built after the fakes it refers to and destroyed before them.
    CSSTPBRIDGE bridge;
};

TEST(SSTPRequest, TextExactly) {
    EXPECT_EQ(BuildSSTPRequest(u"ドリフマ", u"【確認】", u"さくら", u"\\h\\s[0]abc\\e", 1234),
              u"SEND SSTP/1.4\r\nSender: ドリフマ / 【確認】\r\nCharset: UCS-2\r\nIfGhost: さくら\r\n"
              u"Script: \\h\\s[0]abc\\e\r\nHWnd: 1234\r\nX-Bottle-IfGhost: さくら\r\n\r\n");
}

TEST(SSTPRequest, ShortChannelsAndEmptyGhost) {
    // A channel shorter than two characters is left out along with its separator; the
    // two-character one below is kept.
    for (const char16_t* channel : {u"", u"x"}) {
        std::u16string t = BuildSSTPRequest(u"ドリフマ", channel, u"", u"s", 0);
        EXPECT_NE(t.find(u"\r\nSender: ドリフマ\r\n"), std::u16string::npos);
        EXPECT_NE(t.find(u"\r\nIfGhost: \r\n"), std::u16string::npos);
        EXPECT_NE(t.find(u"\r\nX-Bottle-IfGhost: \r\n"), std::u16string::npos);
        EXPECT_EQ(t.substr(t.size() - 4), u"\r\n\r\n");
    }
    // The largest 64-bit value must come out in unsigned decimal, not as -1.
    std::u16string t = BuildSSTPRequest(u"S", u"ab", u"g", u"s", 18446744073709551615u);
    EXPECT_NE(t.find(u"Sender: S / ab\r\n"), std::u16string::npos);
    EXPECT_NE(t.find(u"HWnd: 18446744073709551615\r\n"), std::u16string::npos);
}

// A script read from a file may hold CR and LF; no value may start a request line of its own.
TEST(SSTPRequest, LineEndsOfValuesNeverReachTheText) {
    // In a script, CR LF, a lone CR and a lone LF each become one \n tag, so LF CR, which is no
    // pair, gives two. Channel and ghost simply lose their line ends.
    struct Case {
        const char16_t* script;
        const char16_t* scriptLine;
    } cases[] = {
        {u"\\h一行目\r\n二行目\\e", u"\\h一行目\\n二行目\\e"},
        {u"a\rb\nc\r\rd", u"a\\nb\\nc\\n\\nd"},
        {u"a\n\rb", u"a\\n\\nb"},
        {u"\\e\r\nSender: evil\r\nIfGhost: evil\r\n\r\n", u"\\e\\nSender: evil\\nIfGhost: evil\\n\\n"},
        {u"\r\n", u"\\n"},
        {u"\r", u"\\n"},
    };
    for (const Case& c : cases) {
        const std::u16string t = BuildSSTPRequest(u"ドリフマ", u"ch\r\nSender: x", u"さくら\nIfGhost: y", c.script, 7);
        EXPECT_EQ(t,
                  u"SEND SSTP/1.4\r\nSender: ドリフマ / chSender: x\r\nCharset: UCS-2\r\nIfGhost: さくらIfGhost: y\r\n"
                  u"Script: " +
                      std::u16string(c.scriptLine) + u"\r\nHWnd: 7\r\nX-Bottle-IfGhost: さくらIfGhost: y\r\n\r\n");
        // Every CR is followed by its LF and every LF comes after a CR: exactly eight lines.
        std::size_t crs = 0, lfs = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == u'\r') {
                ++crs;
                EXPECT_TRUE(i + 1 < t.size() && t[i + 1] == u'\n');
            }
            if (t[i] == u'\n') {
                ++lfs;
                EXPECT_TRUE(i > 0 && t[i - 1] == u'\r');
            }
        }
        // Seven lines with content and the blank one that ends the request.
        EXPECT_EQ(crs, 8u);
        EXPECT_EQ(lfs, 8u);
    }
    // A channel that is only line ends counts as empty: nothing after the sender's name.
    EXPECT_NE(BuildSSTPRequest(u"ドリフマ", u"\r\n", u"g", u"s", 0).find(u"\r\nSender: ドリフマ\r\n"),
              std::u16string::npos);
}

TEST_F(BridgeTest, InitializeChecksItsArgumentsAndStartsTimerFour) {
    EXPECT_EQ(bridge.Initialize(nullptr, &sender, 4), 1);
    EXPECT_EQ(bridge.Initialize(&owner, nullptr, 4), 1);
    EXPECT_EQ(bridge.Initialize(&owner, &sender, 0), 1);
    // A refused Initialize starts no timer and does not spoil the later valid one.
    EXPECT_TRUE(timers.timers.empty());
    Init();
    EXPECT_EQ(timers.timers.at(4).first, 200u);
    bridge.Release();
    EXPECT_TRUE(timers.timers.empty());
}

TEST_F(BridgeTest, QueueGoesFirstAndIsRetriedWhileBusy) {
    Init();
    log.entries.push_back({u"ch", u"g", u"auto", kAuto});
    log.entries.push_back({u"ch", u"g", u"asked", kRequest});
    std::u16string channel = u"ch", ghost = u"g", script = u"asked", preview = u"preview", confirm = u"【確認】";
    EXPECT_EQ(bridge.Enqueue(&channel, &ghost, nullptr, nullptr), 1);
    // Passing the log entry lets the bridge clear its request flag once the script is taken.
    ASSERT_EQ(bridge.Enqueue(&channel, &ghost, &script, &log.entries[1]), 0);
    ASSERT_EQ(bridge.Enqueue(&confirm, &ghost, &preview, nullptr), 0);
    // Answers 2 and 1 leave the request queued, while 0 and 4 remove it. The first request is
    // therefore offered four times, the preview once in spite of its 4, and the logged entry last.
    owner.results = {2, 2, 1, 0, 4, 0};
    for (int i = 0; i < 6; ++i) timers.Tick(4);
    ASSERT_EQ(owner.offered.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ScriptOf(owner.offered[i]), u"asked") << i;
    EXPECT_EQ(ScriptOf(owner.offered[4]), u"preview");
    EXPECT_NE(owner.offered[4].find(u"Sender: ドリフマ / 【確認】\r\n"), std::u16string::npos);
    EXPECT_EQ(ScriptOf(owner.offered[5]), u"auto");  // only once the queue is empty
    EXPECT_EQ(log.entries[1].flags & kRequest, 0u);
    EXPECT_EQ(log.entries[0].flags & kAuto, 0u);
    EXPECT_EQ(bridge.QueueLength(), 0u);
}

TEST_F(BridgeTest, AutoPlayWalksFromTheCursor) {
    Init();
    log.entries.push_back({u"c", u"g", u"E1", 0});
    log.entries.push_back({u"c", u"g", u"E2", kAuto});
    log.entries.push_back({u"c", u"g", u"E3", kAuto | 0x1});
    // E1 has no automatic-play flag, so the first tick passes over it and takes E2.
    timers.Tick(4);
    EXPECT_EQ(bridge.PlayCursor(), &log.entries[1]);
    timers.Tick(4);
    EXPECT_EQ(bridge.PlayCursor(), &log.entries[2]);
    // Only the automatic-play bit goes; the unrelated bit stays.
    EXPECT_EQ(log.entries[2].flags, 0x1u);
    timers.Tick(4);  // nothing left to play
    ASSERT_EQ(owner.offered.size(), 2u);
    EXPECT_EQ(ScriptOf(owner.offered[0]), u"E2");
    EXPECT_EQ(ScriptOf(owner.offered[1]), u"E3");
    // A busy viewer changes nothing: the same entry comes again.
    log.entries.push_back({u"c", u"g", u"E4", kAuto});
    // E4 was added after the cursor's entry once the log had run dry, so play resumes there
    // without starting over.
    owner.results = {2, 2, 0};
    for (int i = 0; i < 3; ++i) timers.Tick(4);
    ASSERT_EQ(owner.offered.size(), 5u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(ScriptOf(owner.offered[i]), u"E4");
    EXPECT_EQ(bridge.PlayCursor(), &log.entries[3]);
}

TEST_F(BridgeTest, EmptyLogAndNoViewer) {
    Init();
    timers.Tick(4);
    EXPECT_TRUE(owner.offered.empty());
    owner.viewer = false;
    log.entries.push_back({u"c", u"g", u"A", kAuto});
    log.entries.push_back({u"c", u"g", u"B", kAuto});
    std::u16string c = u"c", g = u"g", s = u"Q";
    bridge.Enqueue(&c, &g, &s, nullptr);
    // The queued request uses up this tick, so A and B wait for the next two.
    timers.Tick(4);
    EXPECT_EQ(bridge.QueueLength(), 0u);  // taken as if played
    timers.Tick(4);
    EXPECT_EQ(log.entries[0].flags, 0u);
    EXPECT_EQ(log.entries[1].flags, kAuto);  // one per tick
    timers.Tick(4);
    EXPECT_EQ(log.entries[1].flags, 0u);
}

TEST_F(BridgeTest, ReleaseDropsQueuedRequestsAndKeepsTheirFlags) {
    Init();
    log.entries.push_back({u"c", u"g", u"A", kRequest});
    std::u16string c = u"c", g = u"g", s = u"A";
    bridge.Enqueue(&c, &g, &s, &log.entries[0]);
    bridge.Release();
    EXPECT_EQ(bridge.QueueLength(), 0u);
    // The request was never taken, so its entry keeps the flag.
    EXPECT_EQ(log.entries[0].flags, kRequest);
    EXPECT_EQ(bridge.SendRequest(&c, &g, nullptr), 1);
}

}  // namespace
