#include "client/log/win32/xml_log_commands.h"

#include <objbase.h>

#include <functional>
#include <thread>

#include "client/boxes/failure_box.h"
#include "client/log/log_intake.h"
#include "client/log/log_intake_queue.h"
#include "client/log/log_panel_model.h"
#include "client/log/win32/msxml_dom.h"
#include "client/log/win32/xml_file_dialogs.h"
#include "client/log/xml_log.h"

namespace {

// Runs `work` on a thread of its own and keeps this thread's messages going until it is done,
// as a modal loop does (a WM_QUIT seen meanwhile is posted again afterwards). The thread ends
// before this returns.
void RunWhileAnswering(const std::function<void()>& work) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) {
        work();
        return;
    }
    std::thread thread([&] {
        work();
        SetEvent(done);
    });
    bool quit = false;
    WPARAM quitCode = 0;
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    thread.join();
    CloseHandle(done);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

}  // namespace

int OpenXmlLogCommand(LogIntakeContext& context, HWND owner, IXmlLogFileChooser* chooser) {
    CXMLLOGFILEDIALOGS dialogs(owner);
    std::u16string path;
    if (!(chooser ? *chooser : dialogs).ChooseOpenPath(path)) return kXmlLogOk;
    // The file is read and parsed on a thread of its own while the window answers; its bottles
    // are kept meanwhile, handed over whole and taken in by the panel a slice at a time. The
    // load counts from now: its progress shows after a second, and "中止" stops the reading
    // (the thread ends at its next message, the log stays as it was).
    CLOGINTAKEQUEUE kept;
    XMLLOGREADING reading;
    bool cancelled = false;
    if (context.panel) {
        context.panel->BeginLoadOperation(
            [&reading](std::size_t& done, std::size_t& total) {
                done = reading.read;
                total = 0;  // the messages of a file are not known before it is parsed
                return true;
            },
            [&reading, &cancelled] {
                reading.stop = true;
                cancelled = true;
            });
    }
    int result = kXmlLogOk;
    RunWhileAnswering([&] {
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        LogIntakeContext readingContext;
        readingContext.queue = &kept;
        CCHOSENXMLLOGFILE chosen(path);  // the path the user chose before, read on a thread of its own
        result = XmlLog_Load(readingContext, chosen, dm::CreateMsxmlDocument, &reading);
        if (com) CoUninitialize();
    });
    if (cancelled || reading.stop) {
        if (context.panel) context.panel->EndLoadOperation();
        return kXmlLogOk;
    }
    if (context.panel) {
        context.panel->BeginLoad(context);
        if (context.queue) context.queue->Append(kept);
        context.panel->EndLoad(context);
    }
    if (kept.Waiting()) kept.Run(context, {});
    if (result != kXmlLogOk) ShowFailureBox(owner, u"XML読込に失敗しました。", result);
    return result;
}

int SaveXmlLogCommand(ILogPanelModel& panel, CCONFIGFILE& config, HWND owner, IXmlLogFileChooser* chooser) {
    CXMLLOGFILEDIALOGS dialogs(owner);
    const int result = XmlLog_Save(panel, -1, chooser ? *chooser : dialogs, XmlLog_StylesheetAddress(config));
    if (result != kXmlLogOk) ShowFailureBox(owner, u"XML保存に失敗しました。", result);
    return result;
}
