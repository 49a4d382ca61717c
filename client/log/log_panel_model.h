// ILogPanelModel: what the routing of the log needs of the log panel. The log panel window
// implements it with its tab box and list view; CLOGPANELMODEL below is a model without any
// window, used natively by tests and benchmarks.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/log/log_row_index.h"
#include "client/log/log_tab.h"

struct CLOGENTRY;
struct LogIntakeContext;

// The separator item that the tab box holds from the start (sixteen hyphen-minus).
constexpr std::u16string_view kLogTabSeparatorText = u"----------------";

class ILogPanelModel {
public:
    virtual ~ILogPanelModel() = default;

    // Tab box. Items are numbered from 0; the separator item has no record.
    virtual int TabCount() = 0;
    virtual std::u16string TabText(int index) = 0;
    virtual CLOGTAB* TabRecord(int index) = 0;  // null for the separator or a bad index
    // First item whose text equals `name` exactly (case-sensitive, whole text), or -1.
    virtual int FindTab(std::u16string_view name) = 0;
    virtual int SelectedTab() = 0;  // -1 when no item is selected
    // The tab whose rows the list shows now; null before a tab was first shown. An open
    // drop-down moves the box's selection with its highlight, never this one.
    virtual CLOGTAB* ShownTab() = 0;
    virtual void SelectTab(int index) = 0;
    // Inserts an item at `index` (TabCount() appends); the tab box owns the record from here
    // on. The selection stays on the item it was on.
    virtual void InsertTab(int index, std::u16string text, std::unique_ptr<CLOGTAB> record) = 0;

    // List. Row data is the entry the row shows.
    virtual int FindRow(const CLOGENTRY* entry) = 0;  // -1 when no row shows it
    virtual void InsertRow(int index, CLOGENTRY* entry) = 0;
    virtual void RefillRow(int index) = 0;  // writes the row's texts again from its entry

    // Refills the list for the tab selected in the tab box.
    virtual void ShowTab() = 0;

    virtual CTABIDSET& TabIds() = 0;

    // A load (a log file, a download's reply) hands its bottles over between these two calls.
    // BeginLoad: intake calls with `context` may from here on be kept to be made later (the
    // panel sets context.queue). EndLoad: they are made, at once or a slice at a time; once
    // all are in, the first tab the load made is shown. `context` must outlive the load.
    virtual void BeginLoad(LogIntakeContext& context) = 0;
    virtual void EndLoad(LogIntakeContext& context) = 0;

    // How far the part of a load before its intake has come (a reply's bytes, a file's
    // messages): `done` of `total` (0: not known). False once that part is over.
    using LoadProgress = std::function<bool(std::size_t& done, std::size_t& total)>;
    // A load as the user sees it starts here, before its bottles reach the intake (the
    // download request sent, the file chosen): its progress shows once it has lasted
    // kLoadProgressAfterMs from now, through the wait for its bottles and their intake, and
    // "中止" calls `cancel` until BeginLoad/EndLoad hand the bottles over. `progress` is asked
    // at every tick; when it answers false, or EndLoadOperation is called, the load ends
    // without an intake. The windowless model keeps nothing; by value, since a panel keeps both.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void BeginLoadOperation(LoadProgress progress, std::function<void()> cancel) {}
    // The part before the intake ended without one (failed or cancelled).
    virtual void EndLoadOperation() {}
};

// The end of a load in every panel: the first tab that the load made, when it is not the
// one on show, is selected and shown.
void LogPanel_ShowMadeTab(ILogPanelModel& panel, LogIntakeContext& context);

// The model: a tab box that starts with the separator, selected, and a list of rows.
class CLOGPANELMODEL : public ILogPanelModel {
public:
    CLOGPANELMODEL();
    ~CLOGPANELMODEL() override;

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
    void ShowTab() override;
    CTABIDSET& TabIds() override { return ids_; }
    // The model takes a load's bottles in as they come.
    void BeginLoad(LogIntakeContext& context) override;
    void EndLoad(LogIntakeContext& context) override;

    // Inspection.
    int RowCount() const { return rows_.Count(); }
    CLOGENTRY* RowEntry(int index) const { return rows_.At(index); }  // null for a bad index
    CLOGTAB* CurrentTab() const { return current_; }
    int ShowCount() const { return showCount_; }      // how often ShowTab refilled the list
    int RefillCount() const { return refillCount_; }  // how often a row was written again

private:
    struct Item {
        std::u16string text;
        std::unique_ptr<CLOGTAB> record;
    };
    std::vector<Item> items_;
    int selected_ = -1;
    CLOGTAB* current_ = nullptr;
    CLOGROWINDEX rows_;
    CTABIDSET ids_;
    int showCount_ = 0;
    int refillCount_ = 0;
};
