// Opening a saved bottle log through the platform's DOMDocument, measured under Wine:
//   scripts/with-wine wine BUILD/target/bin/bench_xml_log_wine.exe
// A tab of 2,000 to 100,000 bottles saved by the program, then read back as the open command
// reads it (the file read whole, parsed, walked, every message taken in through the intake with
// the default rules): the median of three openings, from the call until it returns.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/win32/msxml_dom.h"
#include "client/log/xml_log.h"
#include "common/util/file_io.h"
#include "common/util/wide_text.h"

namespace {

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

class CPATHCHOOSER : public IXmlLogFileChooser {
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

std::u16string TempFile() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return dm::Utf16(folder) + std::u16string(u"dm-bench-open.xml");
}

}  // namespace

int wmain() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    ActionFile_Parse(ActionFile_DefaultBytes());
    CPATHCHOOSER chooser;
    chooser.path = TempFile();
    for (const int n : {2000, 10000, 20000, 50000, 100000}) {
        LogList_Clear();
        CLOGPANELMODEL panel;
        LogIntakeContext context;
        context.panel = &panel;
        for (int i = 0; i < n; ++i) {
            const std::string number = std::to_string(i);
            const std::u16string script =
                u"\\h\\s[0]" + std::u16string(number.begin(), number.end()) +
                u"本目、今日はいい天気ですね & <散歩> に行きましょう。\\w9\\u\\s[10]そうだな。\\e";
            LogIntake(&context, kLogKindBroadcast, nullptr, u"雑談", u"さくら", u"3", u"1", script.c_str(),
                      u"0123456789abcdef");
        }
        const std::string bytes =
            XmlLog_Format(panel.TabRecord(panel.FindTab(u"雑談"))->id, u"http://localhost/xbtl.xsl");
        if (dm::WriteWholeFile(chooser.path, bytes) != dm::kFileOk) return 2;
        std::vector<double> times;
        for (int run = 0; run < 3; ++run) {
            const double start = Now();
            if (XmlLog_Load(context, chooser, dm::CreateMsxmlDocument) != kXmlLogOk) return 3;
            times.push_back(Now() - start);
            // What was timed took every bottle in: the file's tab holds n more of them.
            const CLOGTAB* tab = panel.TabRecord(panel.FindTab(u"dm-bench-open.xml"));
            int loaded = 0;
            for (const CLOGENTRY* e = LogList_Newest(); e && tab; e = e->older) loaded += LogEntry_InTab(e, tab->id);
            if (loaded != n * (run + 1)) {
                std::printf("only %d of %d bottles were taken in\n", loaded, n * (run + 1));
                return 4;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("open a log of %6d bottles (%8zu bytes): median %7.0f ms (%.0f to %.0f)\n", n, bytes.size(),
                    times[1], times[0], times[2]);
        std::fflush(stdout);
    }
    DeleteFileW(dm::Wide(chooser.path));
    LogList_Clear();
    CoUninitialize();
    return 0;
}
