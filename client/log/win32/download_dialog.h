// The log download dialog (template 108): the bottles of a recent period ("過去", a count of
// minutes, hours or days) or of one calendar day ("ｶﾚﾝﾀﾞｰ"), optionally of one channel.
// Touching any part of an option chooses that option.
#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "client/server/client_seams.h"
#include "common/controls/combo_box.h"
#include "common/controls/dialog.h"
#include "common/controls/edit.h"
#include "common/controls/simple_controls.h"

class CCONFIGFILE;

class CDOWNLOADDIALOG : public CDIALOG {
public:
    // `config` gives the fonts and must outlive the dialog.
    explicit CDOWNLOADDIALOG(CCONFIGFILE& config) : config_(config) {}
    // Runs template 108 over `parent`: 0 when confirmed, -1 when cancelled.
    virtual INT_PTR Run(CWINDOW* parent);

    void OnInitDialog() override;
    LRESULT OnSize(int width, int height) override;
    int OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnNotify(int controlId, NMHDR* header) override;

    // The results of a confirmed run: the period as the server takes it (0 for a calendar
    // day), the day (null unless the calendar was chosen), the channel (none when left empty).
    int PeriodValue() const { return periodValue_; }
    const SYSTEMTIME* Date() const { return date_.get(); }
    const std::optional<std::wstring>& Channel() const { return channel_; }

private:
    void ChoosePeriod(bool period);
    void Confirm();

    CCONFIGFILE& config_;
    int periodValue_ = 0;
    std::unique_ptr<SYSTEMTIME> date_;
    std::optional<std::wstring> channel_;
    CSTATIC dateFrame_;
    CBUTTON periodOption_;
    CEDIT periodCount_;
    CWINDOW countSpinner_;
    CCOMBOBOX unitBox_;
    CBUTTON calendarOption_;
    CDATEPICKER datePicker_;
    CSTATIC conditionFrame_;
    CSTATIC channelLabel_;
    CCOMBOBOX channelBox_;
    CBUTTON ok_, cancel_;
};

// The calendar day's display format.
constexpr const wchar_t* kDownloadDateFormat = L"yyy'/'MM'/'dd";

// dm::ILogDownloadDialog for the server client object: the dialog over the main window.
class CDOWNLOADDIALOGRUNNER : public dm::ILogDownloadDialog {
public:
    CDOWNLOADDIALOGRUNNER(CWINDOW* mainWindow, CCONFIGFILE& config) : mainWindow_(mainWindow), config_(config) {}
    // 0 with `choice` filled when confirmed; 1 when cancelled.
    int Run(void* owner, dm::LOGDOWNLOADCHOICE& choice) override;

private:
    CWINDOW* mainWindow_;
    CCONFIGFILE& config_;
};
