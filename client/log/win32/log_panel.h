// CLOGPANEL: the lower panel of the main window, the log view. A tab box chooses the tab, a
// report list shows the tab's entries newest first, a read-only pane below it shows the
// script of the selected entry a moment after the selection settles, and the view box
// chooses which columns the list shows. It is the real ILogPanelModel of the intake: tabs are
// created, rows inserted and refreshed through it.
//
// The list is virtual (LVS_OWNERDATA): the panel's row index holds the entry of each row, the
// list holds their count and the selection, and every cell asks the panel for its text when it
// is drawn or read, so filling a row is setting its entry, a tab of 100,000 rows is shown by
// setting a count, and a row shows its entry's current counts whenever it is drawn.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/log/log_find.h"
#include "client/log/log_intake_queue.h"
#include "client/log/log_panel_model.h"
#include "client/log/log_panel_view.h"
#include "client/log/log_row_index.h"
#include "client/log/unread_bottles.h"
#include "client/log/win32/log_panel_host.h"
#include "common/controls/combo_box.h"
#include "common/controls/edit.h"
#include "common/controls/list_view.h"
#include "common/ui/window.h"

class CLOGPANEL : public CPANELWINDOW, public ILogPanelModel, private IListRowSource {
public:
    // `host` (the main window) must outlive the panel.
    explicit CLOGPANEL(ILogPanelHost& host);
    ~CLOGPANEL() override;  // destroys the window first, while the controls' wrappers live
    CLOGPANEL(const CLOGPANEL&) = delete;
    CLOGPANEL& operator=(const CLOGPANEL&) = delete;

    // Creates the panel as child 2004 of `parent` (whose procedure must be in the window
    // chain) with its four controls; the size is 0 until the parent moves it. Null on failure.
    HWND Create(CWINDOW* parent);

    // ILogPanelModel: the tab box and the list on the real controls.
    int TabCount() override;
    std::u16string TabText(int index) override;
    CLOGTAB* TabRecord(int index) override;
    int FindTab(std::u16string_view name) override;
    int SelectedTab() override;
    CLOGTAB* ShownTab() override { return current_; }
    void SelectTab(int index) override;
    void InsertTab(int index, std::u16string text, std::unique_ptr<CLOGTAB> record) override;
    int FindRow(const CLOGENTRY* entry) override;
    void InsertRow(int index, CLOGENTRY* entry) override;
    void RefillRow(int index) override;
    // Refills the list for the tab selected in the tab box (also run when the user picks a tab).
    void ShowTab() override;
    CTABIDSET& TabIds() override { return tabIds_; }
    // A load's bottles are kept and taken in from timer 3, kLoadSliceMs at a time; after a
    // second a progress bar and a "中止" button stand in the place of the view box.
    void BeginLoad(LogIntakeContext& context) override;
    void EndLoad(LogIntakeContext& context) override;
    // A load before its intake: progress after a second from now, "中止" calls `cancel`.
    void BeginLoadOperation(LoadProgress progress, std::function<void()> cancel) override;
    void EndLoadOperation() override;
    // Drops what a load has still to take in (the "中止" button); what is in stays.
    void CancelLoad();
    // "中止": a load before its intake is cancelled, one in its intake ends with what is in.
    void CancelAnyLoad();
    bool Loading() const { return loadContext_ != nullptr; }
    // True from BeginLoadOperation until the bottles are handed over or the load ends. The
    // host's RefreshCommands is called when this changes: one load's wait at a time, as
    // "中止" and the bar serve one.
    bool WaitingForLoad() const { return operating_; }
    // How long a load runs before its progress shows (kLoadProgressAfterMs; tests lower it).
    void SetLoadProgressDelay(DWORD ms) { progressAfterMs_ = ms; }
    HWND ProgressBar() const { return progress_; }
    HWND CancelButton() const { return cancel_; }

    // Shows `entry` in row `row`: inserts a row there when `insert`, else overwrites the row.
    void FillRow(CLOGENTRY* entry, int row, bool insert);
    // Sets the column widths of the item selected in the view box.
    void ApplyView();
    // Lays the controls out for the panel's current client size (after a border command).
    void Layout();
    // Queues the entry of `row` for playing (-1: the selected row), when it is playable: the
    // command "このBottleを再生", Enter and a double-tap. False when nothing was queued.
    bool Play(int row = -1);

    // Puts a script into the detail pane (the refresh after a selection change does): the
    // part on screen at once, a long script's rest a slice at a time from timer 2.
    void ShowDetail(std::u16string_view script);
    // True while part of a long script has still to go into the detail pane.
    bool DetailFilling() const { return detailFilled_ < detailText_.size(); }
    // Puts the part of the detail pane's selection that is the script's own text on the
    // clipboard (the pane's copy). False when the pane shows the script unchanged and its own
    // copy does.
    bool CopyDetail();
    // What the main window reaches: the controls, and the entry of the selected row.
    CCOMBOBOX& TabBox() { return tabBox_; }
    CCOMBOBOX& ViewBox() { return viewBox_; }
    CLISTVIEW& List() { return list_; }
    CEDIT& Detail() { return detail_; }
    CLOGENTRY* SelectedEntry();  // null when no row is selected
    CLOGTAB* CurrentTab() const { return current_; }
    CLOGENTRY* RowEntry(int row) const { return rows_.At(row); }
    int RowCount() const { return rows_.Count(); }
    // The live bottles not yet seen, drawn bold (log_panel_unread.cpp). A bottle that arrived
    // is looked for on screen once a second while the window is in front.
    void BottleArrived(const CLOGENTRY* entry);
    const CUNREADBOTTLES& Unread() const { return unread_; }
    // Looks at the rows on screen now (the timer's tick; tests call it too).
    void LookAtRows();
    static constexpr UINT kSeenLookMs = 1000;

    // The find bar (log_panel_find.cpp). Ctrl+F: shows the bar (its text empty) or, shown,
    // gives its box the focus with the text selected.
    void OpenFind();
    // Escape in the box, the close button: the whole tab again, the selected entry kept.
    void CloseFind();
    bool FindShown() const { return findShown_; }
    // F3 (1) and Shift+F3 (-1): the selection to the next or previous row the find shows,
    // round from the last to the first. False when the bar is closed or shows no row.
    bool FindStep(int delta);
    HWND FindBox() const { return findEdit_; }
    HWND FindCount() const { return findCount_; }
    HWND FindCloseButton() const { return findClose_; }
    // The found text as marked in the detail pane: where each piece starts in the pane's text.
    struct FoundMark {
        std::size_t start;
        std::u16string text;
    };
    const std::vector<FoundMark>& FoundMarks() const { return foundMarks_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // On the detail pane: its copy leaves out the line breaks the panel put in.
    static LRESULT CALLBACK DetailProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT DetailMessage(CLOGPANEL* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);
    // Handles a message; true when it must not go on to the class procedure.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnCreate();
    void OnDestroy();
    void OnCommand(WPARAM wParam, LPARAM lParam);
    bool OnNotify(NMHDR* header, LRESULT& result);
    void CreateControls();
    void ApplyFonts();
    void Layout(int width, int height);
    void GiveCellText(NMLVDISPINFOW& info) const;
    // IListRowSource: the list's rows are those of rows_.
    void* ListRowData(int row) override { return rows_.At(row); }
    int ListFindRow(const void* data) override { return rows_.Find(static_cast<const CLOGENTRY*>(data)); }
    void ReadWholeDate();  // WndMain.Property bit 0x80, read at creation and at each show
    // After a click on a header: the rows in the order of the new sort state (the date column
    // by the entries' whole dates), equal rows in the order they had; the selected and focused
    // entry stays so.
    void SortRows();
    void StartDetailDelay();
    void OnDetailTick();
    void RefreshDetail();
    void EnableCommand(int popup, int command, bool enabled);
    bool InFront() const;  // the list on show in the active (or its box), not minimised window
    HFONT BoldListFont();
    LRESULT DrawUnread(NMLVCUSTOMDRAW& draw);
    static constexpr UINT_PTR kSeenTimerId = 5;

    static LRESULT CALLBACK FindEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT FindEditMessage(CLOGPANEL* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam);
    void CreateFindBar();
    void DestroyFindBar();
    void UnhookFindBox();
    // Takes the bar's strip from the top of the list's place when the bar is shown.
    void PlaceFindBar(LogPanelRect& list);
    void OnFindTyped();  // EN_CHANGE of the box
    // The rows for the find's text: those shown narrowed, or the tab's entries looked through.
    void ApplyFind();
    void ShowFindCount();
    int FoundRowPosition(const CLOGENTRY* entry) const;
    void MarkFound(const std::u16string& shown);
    void ScrollToFirstMark();
    void PaintFoundMarks();
    void FoundMarksAfter(UINT message);  // after the pane handled a message that may draw

    HWND findEdit_ = nullptr;
    HWND findCount_ = nullptr;
    HWND findClose_ = nullptr;
    bool findShown_ = false;
    bool findChained_ = false;
    WNDPROC findClassProc_ = nullptr;
    CLOGFIND find_;
    std::u16string rowsFoundFor_;  // the folded text the rows were found for (empty: the whole tab)
    std::vector<FoundMark> foundMarks_;
    std::pair<DWORD, DWORD> markedSelection_{0, 0};  // the pane's selection when the marks were drawn

    static constexpr UINT_PTR kLoadTimerId = 3;
    static constexpr UINT kLoadTickMs = 10;
    static constexpr DWORD kLoadSliceMs = 40;
    static constexpr DWORD kLoadFinishAloneAfterMs = 10;
    static constexpr DWORD kLoadProgressAfterMs = 1000;
    // Of a load the user started, the wait for its bottles (a reply, a file's parse) fills
    // the bar's first half, their intake the second.
    static constexpr int kLoadWaitShare = 500;
    static constexpr UINT kMarqueeStepMs = 30;
    // WM_LOG_REDRAW is posted by the first row inserted while the list draws: it draws again
    // once, after the rows of this turn of the message loop are in.
    void LoadStep();
    void OperationStep();
    void EndWait();  // the wait of a load is over (handed over, failed or cancelled)
    // The bar at `done` of `total` between `from` and `to` thousandths; total 0 moves it
    // to and fro (its marquee), for a part whose size is not known.
    void ShowLoadProgress(std::size_t done, std::size_t total, int from, int to);
    void FinishLoad();
    void CreateLoadControls();
    void ShowLoadControls(bool show);
    void HoldRedraw();
    void ReleaseRedraw();
    // WM_LOG_TAB_CHOSEN is posted to the panel by a choice in the tab box.
    // The detail pane takes a long script this many units at once, then a slice at each tick.
    static constexpr std::size_t kDetailFirstUnits = 6000;
    static constexpr std::size_t kDetailSliceUnits = 12000;
    static constexpr UINT_PTR kDetailFillTimerId = 2;
    static constexpr UINT kDetailFillMs = 10;
    std::size_t DetailSliceEnd(std::size_t from, std::size_t units) const;
    void FillDetailStep();

    ILogPanelHost& host_;
    CDETAILDELAY detailDelay_;
    CTABIDSET tabIds_;
    CLOGTAB* current_ = nullptr;
    CCOMBOBOX tabBox_;
    CCOMBOBOX viewBox_;
    CLISTVIEW list_;
    CEDIT detail_;

    std::vector<std::unique_ptr<CLOGTAB>> records_;  // the tab box's records, freed at destroy
    CLOGROWINDEX rows_;                              // the entry of each row of the list
    // The last name FindTab looked for and its answer, while the tab box's items are as they
    // were (they change only through InsertTab and the window's end).
    std::u16string foundName_;
    int foundIndex_ = -1;
    bool foundValid_ = false;
    std::uint32_t sortedBy_ = 0;  // the sort state the rows are in
    bool wholeDate_ = false;      // WndMain.Property bit 0x80
    bool filling_ = false;        // inside ShowTab: selection changes wait
    bool chained_ = false;
    bool choicePending_ = false;  // WM_LOG_TAB_CHOSEN posted, not yet handled
    bool detailChained_ = false;
    std::vector<std::size_t> detailBreaks_;  // where the detail pane's text has breaks put in
    std::u16string detailScript_;            // the script the detail pane shows
    std::vector<int> detailWidths_;          // pixels of each character in widthFont_, -1 unknown
    HFONT widthFont_ = nullptr;
    CUNREADBOTTLES unread_;
    bool seenTimer_ = false;
    HFONT plainListFont_ = nullptr;  // the list's font the bold one was made for
    HFONT boldListFont_ = nullptr;   // from the font cache
    CLOGINTAKEQUEUE loadQueue_;
    LogIntakeContext* loadContext_ = nullptr;  // of the load being taken in
    DWORD loadStart_ = 0;                      // when the user started the load
    bool operating_ = false;                   // a load waits for its bottles
    LoadProgress operationProgress_;
    std::function<void()> operationCancel_;
    int intakeFrom_ = 0;  // the bar's start for the intake, thousandths
    bool marquee_ = false;
    DWORD progressAfterMs_ = kLoadProgressAfterMs;
    HWND progress_ = nullptr;
    HWND cancel_ = nullptr;
    bool redrawHeld_ = false;
    std::u16string detailText_;     // a long script's text while it goes in
    std::size_t detailFilled_ = 0;  // units of detailText_ in the pane
};
