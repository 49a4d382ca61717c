// The channel selection dialog on its template under Wine, driven with clicks and keys: the
// rows and their check boxes, the description following the selection, select all and clear
// all, OK kept open, Cancel, Done, the self-confirming bit; and the send panel's channel box.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/settings_catalogue.h"
#include "client/ids/resource_ids.h"
#include "client/log/win32/channel_dialog.h"
#include "client/server/channel_list.h"
#include "common/pocketpc/full_screen_dialog.h"
#include "tests/log/win32/dialog_script.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"
#include "tests/util/scratch_folder.h"

namespace {

class ChannelDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is shared by the whole process, so channels left by an earlier test would come
        // before these three and shift the row numbers used below.
        ChannelList_Clear();
        config = std::make_unique<CCONFIGFILE>(folder.File(u"Drifmar_cfg.txt"));
        FillInDefaults(*config);
        // The number is what the second column shows. The last argument decides the third column:
        // false gives 通常, and true gives 受信, a channel that only receives.
        chat = Channel_Add(u"雑談", u"何でも話すところ", 12, false);
        test = Channel_Add(u"テスト", u"試しに送るところ", 3, false);
        news = Channel_Add(u"お知らせ", u"運営からのお知らせ", 40, true);
    }
    void TearDown() override { ChannelList_Clear(); }
    static HWND List(HWND dialog) { return GetDlgItem(dialog, IDC_CHANNEL_LIST); }
    static std::wstring Cell(HWND dialog, int row, int column) {
        wchar_t text[64] = {};
        ListView_GetItemText(List(dialog), row, column, text, 64);
        return text;
    }
    // Gives one value per row, top first, and an empty vector for a list without rows, so a caller
    // that reads element 0 needs at least one channel.
    static std::vector<bool> Checks(HWND dialog) {
        std::vector<bool> checks;
        for (int row = 0; row < ListView_GetItemCount(List(dialog)); ++row)
            checks.push_back(ListView_GetCheckState(List(dialog), row) != 0);
        return checks;
    }
    // LVIR_LABEL bounds the item's text without its check box, so a click 20 pixels into it
    // selects the row and leaves the check as it was. The point is turned into screen coordinates
    // for ClickAt.
    static POINT RowPoint(HWND dialog, int row) {
        RECT r{};
        ListView_GetItemRect(List(dialog), row, &r, LVIR_LABEL);
        POINT p{r.left + 20, (r.top + r.bottom) / 2};
        ClientToScreen(List(dialog), &p);
        return p;
    }
    static std::wstring Info(HWND dialog) {
        wchar_t text[64] = {};
        GetDlgItemTextW(dialog, IDC_CHANNEL_INFO, text, 64);
        return text;
    }
    INT_PTR Run(CCHANNELDIALOG& dialog, const std::function<void(HWND)>& script) {
        return RunDialogScript(
            dialog, [&] { return dialog.Run(&window); }, script);
    }

    // Members are destroyed in reverse order, so the window and the settings object are gone
    // before the folder that holds the settings file is removed.
    CSCRATCHFOLDER folder;
    std::unique_ptr<CCONFIGFILE> config;
    CCONTROLHOST window;
    CCHANNEL *chat = nullptr, *test = nullptr, *news = nullptr;
};

TEST_F(ChannelDialogTest, EveryRowStartsCheckedAndOkMarksTheCheckedChannels) {
    // The three channels start differently on purpose: only news has the bit. At the end chat must
    // have gained it, news kept it and test still lack it, which follows the check boxes and not
    // the earlier flags.
    news->flags |= CHF_SELECTED;  // whatever the channels were before, every row starts checked
    CCHANNELDIALOG dialog(*config);
    std::vector<std::wstring> cells;
    std::vector<bool> checksAtStart;
    std::wstring infoSelected, infoNone;
    int widths[3] = {};
    RECT client{};
    const INT_PTR result = Run(dialog, [&](HWND d) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) cells.push_back(Cell(d, row, column));
        checksAtStart = Checks(d);
        for (int c = 0; c < 3; ++c) widths[c] = ListView_GetColumnWidth(List(d), c);
        GetClientRect(d, &client);
        ClickAt(RowPoint(d, 1));
        // The description is filled in while messages are handled, so the script pumps them until
        // the text appears, for two seconds at most, instead of reading it straight after the
        // click.
        PumpUntil([&] { return !Info(d).empty(); }, 2000);
        infoSelected = Info(d);
        PressKey(VK_SPACE);  // unchecks the row with the focus
        PumpFor(100);
        // A click below the rows takes the selection away.
        RECT list{};
        GetClientRect(List(d), &list);
        // A point in the middle of the list and 10 pixels above its lower edge, which the three
        // rows do not reach.
        POINT empty{list.right / 2, list.bottom - 10};
        ClientToScreen(List(d), &empty);
        // Lets the double-click time run out, so that the next click cannot be paired with the one
        // on row 1.
        PumpFor(GetDoubleClickTime());
        ClickAt(empty);
        PumpUntil([&] { return Info(d).empty(); }, 2000);
        infoNone = Info(d);
        SaveScreenPng(ScreenshotFolder() + L"channel_dialog.png", RECT{0, 0, 240, 320});
        ClickControl(d, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cells, (std::vector<std::wstring>{L"雑談", L"12", L"通常", L"テスト", L"3", L"通常", L"お知らせ", L"40",
                                                L"受信"}));
    EXPECT_EQ(checksAtStart, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(infoSelected, L"試しに送るところ") << "the description follows the selection";
    EXPECT_EQ(infoNone, L"") << "and empties when it goes";
    // The name column takes what the other two leave: a client area 240 pixels wide would give
    // 140, 40 and 40, with 20 pixels over.
    EXPECT_EQ(widths[0], client.right - 100);
    EXPECT_EQ(widths[1], 40);
    EXPECT_EQ(widths[2], 40);
    EXPECT_TRUE(chat->flags & CHF_SELECTED);
    EXPECT_FALSE(test->flags & CHF_SELECTED) << "unchecked with the space bar";
    EXPECT_TRUE(news->flags & CHF_SELECTED);
}

// Done's strip keeps it off the list: the header's "種類" and every control stay whole.
TEST_F(ChannelDialogTest, DoneCoversNeitherTheHeaderNorAnyControl) {
    CCHANNELDIALOG dialog(*config);
    std::vector<std::pair<int, bool>> covered;
    // Both start at the failing value, so the test cannot pass if the script never gets as far as
    // setting them.
    bool headerCovered = true, doneOnTop = false;
    const INT_PTR result = Run(dialog, [&](HWND d) {
        HWND done = DoneButtonOf(d);
        RECT doneRect{};
        GetWindowRect(done, &doneRect);
        // This visits only the direct children of the dialog. The list's header is a child of the
        // list, so it is checked separately below.
        for (HWND child = GetWindow(d, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (child == done) continue;
            RECT r{}, both{};
            GetWindowRect(child, &r);
            covered.emplace_back(GetDlgCtrlID(child), IntersectRect(&both, &r, &doneRect) != FALSE);
        }
        HWND header = ListView_GetHeader(List(d));
        RECT kind{}, both{};
        // The rectangle comes in the header's own coordinates. Mapping its two corners to the
        // screen makes it comparable with doneRect.
        Header_GetItemRect(header, 2, &kind);
        MapWindowPoints(header, nullptr, reinterpret_cast<POINT*>(&kind), 2);
        headerCovered = IntersectRect(&both, &kind, &doneRect) != FALSE;
        doneOnTop = WindowFromPoint(CentreOf(done)) == done;
        SaveScreenPng(ScreenshotFolder() + L"channel_dialog_done_strip.png", RECT{0, 0, 240, 320});
        ClickAt(CentreOf(done));
    });
    EXPECT_EQ(result, 0) << "Done ends it like OK";
    EXPECT_FALSE(headerCovered) << "the header's 種類";
    EXPECT_TRUE(doneOnTop);
    // The count keeps the loop below from passing on an empty list. It covers every direct child
    // except Done, so it changes when a control is added to the dialog.
    EXPECT_EQ(covered.size(), 7u);
    for (const auto& [id, under] : covered) EXPECT_FALSE(under) << "control " << id << " lies under Done";
}

TEST_F(ChannelDialogTest, ClearAllThenOkStaysOpenWithTheBitsWrittenAndSelectAllChecksEveryRow) {
    // With the bit set beforehand, its absence after OK shows that OK wrote the cleared check
    // boxes to the channels.
    chat->flags |= CHF_SELECTED;
    CCHANNELDIALOG dialog(*config);
    bool openAfterOk = false;
    std::vector<bool> cleared, all;
    // All bits set, so the check for a cleared CHF_SELECTED fails unless the script really stored
    // the channel's flags.
    std::uint8_t chatFlags = 0xFF;
    const INT_PTR result = Run(dialog, [&](HWND d) {
        ClickControl(d, IDC_CLEAR_ALL);
        PumpUntil([&] { return !Checks(d)[0]; }, 2000);
        cleared = Checks(d);
        ClickControl(d, IDOK);
        PumpFor(200);
        openAfterOk = IsWindow(d) && IsWindowVisible(d);
        // Taken while the dialog is still open, to tell the effect of OK from that of the later
        // select all and Cancel.
        chatFlags = chat->flags;
        ClickControl(d, IDC_SELECT_ALL);
        PumpUntil([&] { return Checks(d)[0]; }, 2000);
        all = Checks(d);
        ClickControl(d, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cleared, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(openAfterOk) << "nothing checked: OK keeps the dialog open";
    EXPECT_FALSE(chatFlags & CHF_SELECTED) << "the bits were written all the same";
    EXPECT_EQ(all, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(chat->flags & CHF_SELECTED) << "Cancel changes no bit";
}

TEST_F(ChannelDialogTest, CancelChangesNoBitAndDoneEndsLikeOk) {
    chat->flags |= CHF_SELECTED;
    CCHANNELDIALOG cancelled(*config);
    EXPECT_EQ(Run(cancelled,
                  [&](HWND d) {
                      ClickControl(d, IDC_CLEAR_ALL);
                      PumpFor(100);
                      SetForegroundWindow(d);
                      PressKey(VK_ESCAPE);
                  }),
              -1);
    EXPECT_EQ(chat->flags & CHF_SELECTED, CHF_SELECTED);
    EXPECT_EQ(test->flags & CHF_SELECTED, 0);

    CCHANNELDIALOG done(*config);
    EXPECT_EQ(Run(done, [&](HWND d) { ClickAt(CentreOf(DoneButtonOf(d))); }), 0);
    // Only chat had the bit before. Done gives it to all three because every row starts checked
    // and none was changed.
    for (CCHANNEL* c : {chat, test, news}) EXPECT_TRUE(c->flags & CHF_SELECTED);
}

// Escape cancels the dialog from whichever control has the focus, with the check boxes
// changed or not; no bit changes. (Alt+C belongs to 全解除(&C) and to &Cancel at once, so
// Escape is the key that cancels.)
TEST_F(ChannelDialogTest, EscapeCancelsFromEveryControl) {
    struct Case {
        int focus;
        const char* name;
    };
    for (const Case& c :
         {Case{IDC_CHANNEL_LIST, "the list"}, Case{IDC_CHANNEL_INFO, "the description"}, Case{IDOK, "OK"},
          Case{IDCANCEL, "Cancel"}, Case{IDC_SELECT_ALL, "全選択"}, Case{IDC_CLEAR_ALL, "全解除"}}) {
        // Each round sets the bits anew, so the outcome for one control does not depend on the
        // round before it.
        chat->flags |= CHF_SELECTED;
        test->flags &= ~CHF_SELECTED;
        CCHANNELDIALOG dialog(*config);
        bool focused = false;
        const INT_PTR result = Run(dialog, [&](HWND d) {
            // A row unchecked with the keyboard first, as a user changes the choice.
            SetForegroundWindow(d);
            // The click gives row 1 the focus, which the space bar needs to toggle that row's
            // check box.
            ClickAt(RowPoint(d, 1));
            PressKey(VK_SPACE);
            PumpFor(100);
            SetFocus(GetDlgItem(d, c.focus));
            // GetFocus reports only windows of the calling thread, so this holds only while the
            // script runs on the dialog's own thread.
            focused = GetFocus() == GetDlgItem(d, c.focus);
            PressKey(VK_ESCAPE);  // for the dialog's own loop, once the script returns
        });
        EXPECT_TRUE(focused) << c.name << " had the focus";
        EXPECT_EQ(result, -1) << c.name << ": Escape cancelled";
        EXPECT_EQ(chat->flags & CHF_SELECTED, CHF_SELECTED) << c.name;
        EXPECT_EQ(test->flags & CHF_SELECTED, 0) << c.name;
    }
}

TEST_F(ChannelDialogTest, WithoutChannelsOkStaysOpen) {
    ChannelList_Clear();
    CCHANNELDIALOG dialog(*config);
    bool open = false;
    EXPECT_EQ(Run(dialog,
                  [&](HWND d) {
                      ClickControl(d, IDOK);
                      PumpFor(200);
                      open = IsWindow(d) != FALSE;
                      // OK has left the dialog open, so the script itself has to end it, and the
                      // result is that of a cancel.
                      ClickControl(d, IDCANCEL);
                  }),
              -1);
    EXPECT_TRUE(open);
}

TEST_F(ChannelDialogTest, TheRunnerConfirmsAtOnceWithBit0x200) {
    CCHANNELDIALOGRUNNER runner(&window, *config);
    // 5207 does not contain bit 0x200, so the value becomes 5719. It is set after the runner was
    // built and changed again below, so the runner must read the property at each run.
    config->SetValue("WndMain.Property", CONFIGVALUE::Int(5207 | 0x200));
    const DWORD start = GetTickCount();
    EXPECT_EQ(runner.Run(window.Handle()), 0);
    // The difference is unsigned and stays right when the tick count wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 milliseconds.
    EXPECT_LT(GetTickCount() - start, 3000u) << "it closed by itself";
    for (CCHANNEL* c : {chat, test, news}) EXPECT_TRUE(c->flags & CHF_SELECTED);

    // Without the bit it waits for the user; a cancel answers non-zero.
    config->SetValue("WndMain.Property", CONFIGVALUE::Int(5207));
    // Scheduled before the call because Run returns only once the dialog has closed. The cancel is
    // posted, so the dialog handles it in its own message loop.
    AfterDelay(500, [] {
        if (HWND d = FindWindowW(nullptr, L"ﾁｬﾝﾈﾙ選択")) PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_NE(runner.Run(window.Handle()), 0);
}

// The runner starts the rows with the channels kept the last time (SLPP.Channels): every row
// when nothing is kept or none of the kept is offered, every row with bit 0x200, and the kept
// ones when the user opens the dialog, also with bit 0x200.
TEST_F(ChannelDialogTest, TheRunnerChecksTheKeptChannels) {
    CCHANNELDIALOGRUNNER runner(&window, *config);
    struct Case {
        const char* kept;  // SLPP.Channels as written in the file; null: absent
        int property;
        bool asked;
        std::vector<bool> checks;
    } cases[] = {
        {nullptr, 5207, false, {true, true, true}},
        {"\"\x83\x65\x83\x58\x83\x67\"", 5207, false, {false, true, false}},  // "テスト"
        {"\"\x83\x65\x83\x58\x83\x67\", \"\x82\xa8\x92\x6d\x82\xe7\x82\xb9\"", 5207, true, {false, true, true}},
        {"\"gone\"", 5207, false, {true, true, true}},
        {"\"\x83\x65\x83\x58\x83\x67\"", 5207 | 0x200, true, {false, true, false}},
    };
    // Clearing the settings first keeps the channels of one case out of the next. For the null
    // case SLPP.Channels is then absent, not merely empty.
    for (const Case& c : cases) {
        config->Clear();
        FillInDefaults(*config);
        config->SetValue("WndMain.Property", CONFIGVALUE::Int(c.property));
        if (c.kept) {
            CONFIGVALUE raw = CONFIGVALUE::Text(c.kept, false);
            config->SetValue("SLPP.Channels", raw);
        }
        // Stays empty when the dialog is not found, which fails the comparison below, as every
        // case expects three values. The callback writes to it by reference and must therefore run
        // before the round ends.
        std::vector<bool> seen;
        AfterDelay(500, [&] {
            HWND d = FindWindowW(nullptr, L"ﾁｬﾝﾈﾙ選択");
            if (!d) return;
            seen = Checks(d);
            PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        });
        // Non-zero in every case, the last one included: bit 0x200 confirms by itself under Run,
        // but RunAsked still waits for the user, here for the posted cancel.
        EXPECT_NE(c.asked ? runner.RunAsked(window.Handle()) : runner.Run(window.Handle()), 0)
            << (c.kept ? c.kept : "none");
        EXPECT_EQ(seen, c.checks) << (c.kept ? c.kept : "none");
    }
}

TEST_F(ChannelDialogTest, TheSendChannelBoxListsTheJoinedChannelsThatTakeBottles) {
    CCOMBOBOX box;
    RefillSendChannelBox(box);  // no send panel yet: nothing happens
    ASSERT_NE(box.Create(&window, 2102, CBS_DROPDOWNLIST), nullptr);
    chat->flags |= CHF_JOINED;
    news->flags |= CHF_JOINED;  // receive-only: no bottle can be sent there
    // A leftover item that belongs to no channel. The count of 1 after the refill shows that the
    // box is emptied first.
    box.InsertItem(-1, L"古い項目", nullptr);
    RefillSendChannelBox(box);
    // Only chat qualifies: test takes bottles but is not joined, and news is joined but only
    // receives.
    ASSERT_EQ(box.Count(), 1);
    EXPECT_STREQ(box.ItemText(0), L"雑談");
    EXPECT_EQ(box.ItemData(0), chat);
    EXPECT_EQ(box.Selected(), 0);

    test->flags |= CHF_JOINED;
    RefillSendChannelBox(box);
    ASSERT_EQ(box.Count(), 2);
    EXPECT_STREQ(box.ItemText(1), L"テスト");

    for (CCHANNEL* c : {chat, test, news}) c->flags &= static_cast<std::uint8_t>(~CHF_JOINED);  // disconnected
    RefillSendChannelBox(box);
    ASSERT_EQ(box.Count(), 1);
    EXPECT_STREQ(box.ItemText(0), L"--送信先ﾁｬﾝﾈﾙ--");
    // The placeholder carries a null pointer where a real item carries its channel, so code that
    // uses the selection must allow for null.
    EXPECT_EQ(box.ItemData(0), nullptr);
    EXPECT_EQ(box.Selected(), 0);
}

}  // namespace
