// The window chain on real windows: several procedures hook one window and unhook in any order.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/ui/chain_window.h"

namespace {

// A message from the application's private range: DefWindowProcW does nothing with it, so its only
// effect is one letter per procedure it passes through.
constexpr UINT kProbe = WM_APP + 7;
// Each procedure adds its letter before it forwards, so the string reads in call order: "RQP"
// means R ran first and P last.
std::string g_trace;

// Looks up the next older procedure by the caller's own address, so each hook must pass itself as
// `self`; passing another one would skip or repeat links. A null result ends the chain at
// DefWindowProcW.
LRESULT Forward(HWND w, WNDPROC self, UINT m, WPARAM wp, LPARAM lp) {
    WNDPROC previous = ChainPrevProc(w, self);
    return previous ? CallWindowProcW(previous, w, m, wp, lp) : DefWindowProcW(w, m, wp, lp);
}

// P is the class procedure: it registers itself at WM_CREATE, as the main window does.
LRESULT CALLBACK ProcP(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Only the address is used. It is static so that WM_DESTROY detaches with the same owner that
    // WM_CREATE attached with.
    static int owner;
    if (m == WM_CREATE) ChainAttach(w, &ProcP, &owner);
    if (m == kProbe) g_trace += "P";
    if (m == WM_DESTROY) ChainDetach(w, &ProcP, &owner);
    // P is the oldest link, so it has nothing to look up and ends the chain itself.
    return DefWindowProcW(w, m, wp, lp);
}
LRESULT CALLBACK ProcQ(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kProbe) g_trace += "Q";
    return Forward(w, &ProcQ, m, wp, lp);
}
LRESULT CALLBACK ProcR(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kProbe) g_trace += "R";
    return Forward(w, &ProcR, m, wp, lp);
}

class ChainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &ProcP;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ChainTestClass";
        // The class is not unregistered, so from the second test in one process this call fails
        // and the earlier registration, with the same procedure, serves.
        RegisterClassW(&wc);
        // WM_CREATE is sent inside this call, so P has its entry by the time the baseline is read
        // below.
        window = CreateWindowExW(0, L"ChainTestClass", L"", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, wc.hInstance,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        baseEntries = ChainEntryCount();
    }
    void TearDown() override {
        // Removes what a test may have left hooked; where it has already detached, these calls
        // change nothing. P's own entry goes during DestroyWindow, so the count must then be 0.
        ChainDetach(window, &ProcR, &r);
        ChainDetach(window, &ProcQ, &q);
        DestroyWindow(window);
        EXPECT_EQ(ChainEntryCount(), 0);
    }
    // The window belongs to this thread, so SendMessageW calls the procedure directly and the
    // trace is complete when it returns.
    std::string Probe() {
        g_trace.clear();
        SendMessageW(window, kProbe, 0, 0);
        return g_trace;
    }
    // Reads the procedure the window really has, to compare with what the registry says.
    WNDPROC Current() { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)); }

    HWND window = nullptr;
    int baseEntries = 0;
    // Owners for Q and R; the tests use their addresses, not their values.
    int q = 0, r = 0;
};

TEST_F(ChainWindowTest, ThreeProceduresChainNewestFirst) {
    EXPECT_EQ(baseEntries, 1);
    ASSERT_NE(ChainAttach(window, &ProcQ, &q), nullptr);
    ASSERT_NE(ChainAttach(window, &ProcR, &r), nullptr);
    EXPECT_EQ(ChainPrevProc(window, &ProcR), &ProcQ);
    EXPECT_EQ(ChainPrevProc(window, &ProcQ), &ProcP);
    EXPECT_EQ(ChainPrevProc(window, &ProcP), nullptr);
    EXPECT_EQ(ChainFirstProc(window), &ProcR);
    EXPECT_EQ(ChainOwner(window, &ProcQ), &q);
    EXPECT_EQ(Current(), &ProcR);
    EXPECT_EQ(Probe(), "RQP");
}

// Taking out the middle link must join R to P and leave the window's procedure alone, since R is
// still in front.
TEST_F(ChainWindowTest, DetachMiddleThenNewest) {
    ChainAttach(window, &ProcQ, &q);
    ChainAttach(window, &ProcR, &r);
    ChainDetach(window, &ProcQ, &q);
    EXPECT_EQ(ChainPrevProc(window, &ProcR), &ProcP);
    EXPECT_EQ(Current(), &ProcR);
    EXPECT_EQ(Probe(), "RP");
    ChainDetach(window, &ProcR, &r);
    EXPECT_EQ(Current(), &ProcP);
    EXPECT_EQ(Probe(), "P");
}

// Taking out the front link must put the one before it back on the window, first Q and then P.
TEST_F(ChainWindowTest, DetachNewestThenMiddle) {
    ChainAttach(window, &ProcQ, &q);
    ChainAttach(window, &ProcR, &r);
    ChainDetach(window, &ProcR, &r);
    EXPECT_EQ(Current(), &ProcQ);
    EXPECT_EQ(Probe(), "QP");
    ChainDetach(window, &ProcQ, &q);
    EXPECT_EQ(Current(), &ProcP);
    EXPECT_EQ(Probe(), "P");
}

// A repeated attach leaves one entry, while New refuses the pair with null. With two entries the
// probe could show Q twice.
TEST_F(ChainWindowTest, AttachTwiceKeepsOneEntryAndNewRefusesDuplicate) {
    ChainAttach(window, &ProcQ, &q);
    ChainAttach(window, &ProcQ, &q);
    EXPECT_EQ(ChainEntryCount(), baseEntries + 1);
    EXPECT_EQ(CCHAINWINDOW::New(window, &ProcQ, &q), nullptr);
    EXPECT_EQ(ChainEntryCount(), baseEntries + 1);
    EXPECT_EQ(Probe(), "QP");
}

TEST_F(ChainWindowTest, DeletingAnEntryUnlinksItOnce) {
    CCHAINWINDOW* entry = ChainAttach(window, &ProcQ, &q);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ChainEntryCount(), baseEntries + 1);
    // Only the registry entry goes; the window still calls Q. A probe at this moment would go from
    // Q straight to DefWindowProcW, because Forward finds no previous procedure, and would miss P.
    delete entry;
    EXPECT_EQ(ChainEntryCount(), baseEntries);
    EXPECT_EQ(ChainOwner(window, &ProcQ), nullptr);
    EXPECT_EQ(ChainFirstProc(window), &ProcP);
    // The window procedure is the caller's to put back; the registry holds nothing of Q.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProcP));
    ChainDetach(window, &ProcQ, &q);  // nothing left to free
    EXPECT_EQ(ChainEntryCount(), baseEntries);
    // The registry still works around the gap: a new hook, and the oldest entry deleted.
    ASSERT_NE(ChainAttach(window, &ProcR, &r), nullptr);
    EXPECT_EQ(ChainPrevProc(window, &ProcR), &ProcP);
    EXPECT_EQ(Probe(), "RP");
    ChainDetach(window, &ProcR, &r);
    EXPECT_EQ(Probe(), "P");
}

TEST_F(ChainWindowTest, NoEntryEverForwardsToItself) {
    // First without an owner, then with one: the second is refused.
    CCHAINWINDOW* ownerless = CCHAINWINDOW::New(window, &ProcQ, nullptr);
    // New accepts a null owner, though ChainAttach refuses one.
    ASSERT_NE(ownerless, nullptr);
    EXPECT_EQ(ownerless->previous, &ProcP);
    EXPECT_EQ(CCHAINWINDOW::New(window, &ProcQ, &q), nullptr);
    EXPECT_EQ(ChainAttach(window, &ProcQ, &q), nullptr);
    EXPECT_EQ(ChainEntryCount(), baseEntries + 1);
    EXPECT_EQ(ChainPrevProc(window, &ProcQ), &ProcP);
    // With another procedure hooked in between, a second Q would make R and Q forward to
    // each other for ever.
    ASSERT_NE(ChainAttach(window, &ProcR, &r), nullptr);
    EXPECT_EQ(CCHAINWINDOW::New(window, &ProcQ, &q), nullptr);
    // Walks the whole registry from the newest entry to the oldest. An entry whose previous is its
    // own procedure would make Forward recurse without end.
    for (CCHAINWINDOW* e = CCHAINWINDOW::Newest(); e; e = e->Older()) EXPECT_NE(e->previous, e->procedure);
    EXPECT_EQ(Current(), &ProcR);
    // Puts Q in front by hand without touching the registry, so the probe enters the chain at Q
    // and must still reach P.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProcQ));
    EXPECT_EQ(Probe(), "QP");
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProcR));
    EXPECT_EQ(Probe(), "RQP");
    ChainDetach(window, &ProcR, &r);
    // The entry was made without an owner, so it is detached with null as well.
    ChainDetach(window, &ProcQ, nullptr);
    EXPECT_EQ(ChainEntryCount(), baseEntries);
    EXPECT_EQ(Current(), &ProcP);
}

TEST_F(ChainWindowTest, MissingArgumentsGiveNothing) {
    EXPECT_EQ(ChainAttach(nullptr, &ProcQ, &q), nullptr);
    EXPECT_EQ(ChainAttach(window, nullptr, &q), nullptr);
    EXPECT_EQ(ChainAttach(window, &ProcQ, nullptr), nullptr);
    EXPECT_EQ(ChainPrevProc(nullptr, &ProcP), nullptr);
    EXPECT_EQ(ChainOwner(window, nullptr), nullptr);
    EXPECT_EQ(ChainFirstProc(nullptr), nullptr);
    ChainDetach(window, &ProcQ, &q);  // not attached: nothing happens
    EXPECT_EQ(ChainEntryCount(), baseEntries);
}

}  // namespace
