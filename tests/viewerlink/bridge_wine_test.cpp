// The hand-off under Wine with the client's real timer 4 on a real main window. The test
// program itself exports GLM_RequestSSTP and stands in for the viewer library, so the bridge
// finds the export by name exactly as it finds the library's.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "client/viewerlink/sstp_bridge.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/ui/win32/timer_host.h"

namespace {

struct Offer {
    std::wstring text;
    DWORD at;
    void* viewer;
};
std::vector<Offer> g_offers;
std::deque<int> g_results;

}  // namespace

// Keeps a copy of the whole text first, since the loop then cuts the caller's buffer at each CR.
// Answers come from g_results in order, and are 0 once that runs out.
extern "C" __declspec(dllexport) int GLM_RequestSSTP(void* viewer, wchar_t* text) {
    std::wstring copy(text);
    // Writing a NUL does not end the loop: the step moves on to the LF behind it before the test
    // runs again.
    for (wchar_t* p = text; *p; ++p) {
        if (*p == L'\r') *p = 0;  // the viewer ends lines in place
    }
    g_offers.push_back({copy, GetTickCount(), viewer});
    int r = g_results.empty() ? 0 : g_results.front();
    if (!g_results.empty()) g_results.pop_front();
    return r;
}

namespace {

struct Row {
    std::u16string channel, ghost, script;
    std::uint32_t flags;
};

// In-memory log whose entries are the addresses of its rows. The deque matters: push_back leaves
// existing rows where they are, so an entry held by the bridge stays valid when a test adds more.
class RowLog : public IBridgeLog {
public:
    Entry Oldest() override { return rows.empty() ? nullptr : &rows.front(); }
    Entry Newer(Entry e) override {
        // The newest row and an unknown entry both give null; comparing i + 1 keeps an empty log
        // from underflowing.
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            if (&rows[i] == e) return &rows[i + 1];
        }
        return nullptr;
    }
    std::u16string Channel(Entry e) override { return At(e).channel; }
    std::u16string Ghost(Entry e) override { return At(e).ghost; }
    std::u16string Script(Entry e) override { return At(e).script; }
    std::uint32_t Flags(Entry e) override { return At(e).flags; }
    void SetFlags(Entry e, std::uint32_t f) override { const_cast<Row&>(At(e)).flags = f; }
    const Row& At(Entry e) { return *static_cast<const Row*>(e); }
    std::deque<Row> rows;
};

int g_userMessages = 0;
int g_mainOwner = 0;
// The main window registers its own procedure in the window chain, as the client's does;
// the bridge's timer host hooks in after it.
LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // WM_CREATE arrives inside CreateWindowExW, so this procedure is already in the chain when
    // MakeMainWindow returns.
    if (m == WM_CREATE) ChainAttach(w, &MainProc, &g_mainOwner);
    if (m == WM_DESTROY) ChainDetach(w, &MainProc, &g_mainOwner);
    if (m == WM_USER + 7) ++g_userMessages;
    return DefWindowProcW(w, m, wp, lp);
}

HWND MakeMainWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BridgeTestMain";
    // From the second test on this fails because the class is still registered; the window is then
    // made from the existing class.
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"BridgeTestMain", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                           nullptr);
}

void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // The short wait keeps the loop from spinning yet wakes for new messages.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

class BridgeWine : public ::testing::Test {
protected:
    void SetUp() override {
        g_offers.clear();
        g_results.clear();
        main = MakeMainWindow();
        ASSERT_NE(main, nullptr);
        // Counted after the window's own procedure has attached but before the bridge hooks in, so
        // Release must bring the count back to exactly this.
        chainBefore = ChainEntryCount();
        // The library handle goes in by address, which lets a test clear it after Initialize.
        hand = std::make_unique<CWIN32SSTPBRIDGE>(main, &library, &viewerHandle, log);
        ASSERT_EQ(hand->Initialize(u"ドリフマ"), 0);
        bridge = &hand->Bridge();
    }
    void TearDown() override {
        hand.reset();
        DestroyWindow(main);
    }
    HWND main = nullptr;
    HMODULE library = GetModuleHandleW(nullptr);
    void* viewerHandle = reinterpret_cast<void*>(0x1234);
    RowLog log;
    int chainBefore = 0;
    std::unique_ptr<CWIN32SSTPBRIDGE> hand;
    CSSTPBRIDGE* bridge = nullptr;
};

TEST_F(BridgeWine, OffersTheRequestTextEveryTickUntilTheViewerTakesIt) {
    log.rows.push_back({u"雑談", u"さくら", u"\\h\\s[0]live\\e", CSSTPBRIDGE::kLogAutoPlay});
    const std::u16string channel = u"【確認】", ghost = u"せりこ", script = u"\\u preview \\e";
    ASSERT_EQ(bridge->Enqueue(&channel, &ghost, &script, nullptr), 0);
    // Three busy answers, then the preview is taken by the fourth offer and the logged row by the
    // fifth.
    g_results = {2, 2, 2, 0, 0};
    // At 200 ms a tick this leaves room for about six ticks, one more than the answers, to show
    // that nothing else is offered.
    Pump(1250);
    ASSERT_GE(g_offers.size(), 5u);
    const std::wstring hwnd = std::to_wstring(reinterpret_cast<std::uintptr_t>(main));
    const std::wstring preview =
        L"SEND SSTP/1.4\r\nSender: ドリフマ / 【確認】\r\nCharset: UCS-2\r\nIfGhost: せりこ\r\n"
        L"Script: \\u preview \\e\r\nHWnd: " +
        hwnd + L"\r\nX-Bottle-IfGhost: せりこ\r\n\r\n";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_offers[i].text, preview) << i;
    EXPECT_EQ(g_offers[0].viewer, viewerHandle);
    for (int i = 1; i < 5; ++i) {
        const DWORD gap = g_offers[i].at - g_offers[i - 1].at;
        // The bounds lie loosely round the 200 ms period, as timer messages may come early or
        // late.
        EXPECT_GE(gap, 150u) << i;
        EXPECT_LE(gap, 400u) << i;
    }
    EXPECT_NE(g_offers[4].text.find(L"Sender: ドリフマ / 雑談\r\n"), std::wstring::npos);
    EXPECT_NE(g_offers[4].text.find(L"Script: \\h\\s[0]live\\e\r\n"), std::wstring::npos);
    EXPECT_EQ(log.rows[0].flags, 0u);
    EXPECT_EQ(bridge->QueueLength(), 0u);
    EXPECT_EQ(g_offers.size(), 5u);  // nothing more to play
}

TEST_F(BridgeWine, OtherMessagesStillReachTheMainWindow) {
    g_userMessages = 0;
    SendMessageW(main, WM_USER + 7, 0, 0);
    EXPECT_EQ(g_userMessages, 1);
    hand->Release();
    EXPECT_EQ(ChainEntryCount(), chainBefore);  // the main window is unhooked
    // A released bridge refuses a second Initialize.
    EXPECT_EQ(hand->Initialize(u"again"), 1);
    SendMessageW(main, WM_USER + 7, 0, 0);
    EXPECT_EQ(g_userMessages, 2);
    Pump(450);
    log.rows.push_back({u"c", u"g", u"s", CSSTPBRIDGE::kLogAutoPlay});
    Pump(450);
    EXPECT_TRUE(g_offers.empty());  // the timer stopped with the release
}

TEST_F(BridgeWine, NoViewerLibraryTakesEveryRequest) {
    library = nullptr;
    log.rows.push_back({u"c", u"g", u"one", CSSTPBRIDGE::kLogAutoPlay});
    log.rows.push_back({u"c", u"g", u"two", CSSTPBRIDGE::kLogAutoPlay});
    // One row goes per tick, so two rows need two ticks of 200 ms.
    Pump(650);
    EXPECT_TRUE(g_offers.empty());
    EXPECT_EQ(log.rows[0].flags, 0u);
    EXPECT_EQ(log.rows[1].flags, 0u);
}

}  // namespace
