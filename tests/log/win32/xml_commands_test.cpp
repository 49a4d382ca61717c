// The XML log commands with the log panel under Wine: a tab of a few hundred bottles saved and
// read back into a tab of its own, through a test chooser and through the real file dialogs
// (answered by the test through the structure's hook); the failures and their boxes.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/log/log_entry.h"
#include "client/log/win32/xml_file_dialogs.h"
#include "client/log/win32/xml_log_commands.h"
#include "client/log/xml_log.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

class CTESTCHOOSER : public IXmlLogFileChooser {
public:
    std::u16string path;
    std::u16string proposed;
    bool answer = true;
    bool ChooseSavePath(const std::u16string& name, std::u16string& out) override {
        proposed = name;
        out = path;
        return answer;
    }
    bool ChooseOpenPath(std::u16string& out) override {
        out = path;
        return answer;
    }
};

// What a row of the list shows, and the bottle behind it.
struct Row {
    std::array<std::wstring, 6> cells;
    std::u16string mid;
    bool operator==(const Row& other) const { return cells == other.cells && mid == other.mid; }
};

// The bytes of a saved file without the time of its saving.
std::string WithoutSavedTime(std::string bytes) {
    const std::string mark = "<bottlelog saved=\"";
    const std::size_t at = bytes.find(mark);
    if (at != std::string::npos) bytes.erase(at + mark.size(), bytes.find('"', at + mark.size()) - at - mark.size());
    return bytes;
}

class XmlCommandsTest : public LogPanelTest {
protected:
    void SetUp() override {
        LogPanelTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override {
        LogPanelTest::TearDown();
        CoUninitialize();
    }
    // Bottles of one channel with counts of their own and scripts that need escaping.
    // The window is hidden meanwhile: under Wine every row added to a shown list costs some
    // 16 ms of scroll bar drawing.
    void Bottles(int count) {
        ShowWindow(window->Handle(), SW_HIDE);
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            std::u16string mid = u"m" + std::u16string(n.begin(), n.end());
            mid.resize(16, u'0');
            const std::u16string script = u"\\h\\s[0]" + std::u16string(n.begin(), n.end()) + u"本目 <b>&amp; \"x\"\\e";
            const std::string votes = std::to_string(i % 7), agrees = std::to_string(i % 3);
            LogIntake(&context, kLogKindBroadcast, nullptr, u"テスト", i % 2 ? u"さくら" : u"",
                      std::u16string(votes.begin(), votes.end()).c_str(),
                      std::u16string(agrees.begin(), agrees.end()).c_str(), script.c_str(), mid.c_str());
        }
        ShowWindow(window->Handle(), SW_SHOWNA);
    }
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        for (int r = 0; r < panel->List().RowCount(); ++r) {
            Row row;
            for (int c = 0; c < 6; ++c) row.cells[static_cast<size_t>(c)] = Cell(r, c);
            row.mid = std::u16string(panel->RowEntry(r)->Mid());
            rows.push_back(row);
        }
        return rows;
    }
    CINSTALLEDPROMPT prompt;
};

TEST_F(XmlCommandsTest, ATabSavedByTheCommandReadsBackIntoATabOfItsOwnWithTheSameRows) {
    Bottles(300);
    ChooseTab(u"テスト");
    const std::vector<Row> saved = Rows();
    ASSERT_EQ(saved.size(), 300u);

    CTESTCHOOSER chooser;
    chooser.path = folder->File(u"saved.xml");
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &chooser), kXmlLogOk);
    EXPECT_EQ(chooser.proposed, u"テスト.xml") << "the tab's name is proposed";
    const std::string stylesheet = "href=\"" + dm::Utf16ToSjis(XmlLog_StylesheetAddress(host->config)) + "\"";
    EXPECT_NE(FileBytes(chooser.path).find(stylesheet), std::string::npos)
        << "the stylesheet of the server in the settings";
    EXPECT_EQ(OpenXmlLogCommand(context, window->Handle(), &chooser), kXmlLogOk);
    EXPECT_TRUE(prompt.boxes.empty());

    const int loaded = panel->FindTab(u"saved.xml");
    ASSERT_EQ(loaded, panel->TabCount() - 1) << "a file's tab goes to the end, below the separator";
    ChooseTab(u"saved.xml");
    EXPECT_EQ(Rows(), saved) << "the same rows, texts and counts";
    for (int r = 0; r < panel->List().RowCount(); ++r) {
        EXPECT_EQ(panel->RowEntry(r)->flags & (LOGF_FILELOAD | LOGF_VOTABLE | LOGF_PLAYABLE),
                  static_cast<std::uint32_t>(LOGF_FILELOAD | LOGF_VOTABLE | LOGF_PLAYABLE));
    }
    // The file's tab holds the bottles in the order of their times, as the saved tab did:
    // saved in its turn, it is the same file, newest first.
    CTESTCHOOSER again;
    again.path = folder->File(u"again.xml");
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &again), kXmlLogOk);
    EXPECT_EQ(WithoutSavedTime(FileBytes(again.path)), WithoutSavedTime(FileBytes(chooser.path)));
}

// Scripts with controls (the server refuses only CR, LF, TAB and NUL), lone surrogates and
// characters outside the code page: the saved file opens again with every bottle, the scripts
// as they were and the rows in the same order; the file's tab proposes the file's own name,
// and saving it gives the same file again.
TEST_F(XmlCommandsTest, ScriptsWithControlsOpenAgainAndSaveToTheSameFile) {
    const std::u16string scripts[] = {
        u"\\h\\s[0]こんにちは\x01"
        u"a。\\e",
        u"\\h\\s[5]制御\x12\x1F\x7F文字\\e", u"\\h改行\r\n\rです\\e", u"\\u\\s[10]\xD800\xFFFE\xFFFF\xDC00ね\\e",
        u"\\h\x00A9 \xD83D\xDE00 \x00A5 外字\\e"};
    for (std::size_t i = 0; i < std::size(scripts); ++i) {
        const std::u16string mid = u"0123456789abcde" + std::u16string(1, static_cast<char16_t>(u'a' + i));
        LogIntake(&context, kLogKindBroadcast, nullptr, u"テスト", u"さくら", u"1", u"0", scripts[i].c_str(),
                  mid.c_str());
    }
    ChooseTab(u"テスト");
    const std::vector<Row> saved = Rows();
    std::vector<std::u16string> savedScripts;
    for (int r = 0; r < panel->List().RowCount(); ++r) savedScripts.emplace_back(panel->RowEntry(r)->Script());
    ASSERT_EQ(savedScripts.size(), std::size(scripts));

    CTESTCHOOSER chooser;
    chooser.path = folder->File(u"controls.xml");
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &chooser), kXmlLogOk);
    EXPECT_EQ(OpenXmlLogCommand(context, window->Handle(), &chooser), kXmlLogOk) << "every message opens";
    EXPECT_TRUE(prompt.boxes.empty());
    ChooseTab(u"controls.xml");
    EXPECT_EQ(Rows(), saved) << "the same rows in the same order";
    for (int r = 0; r < panel->List().RowCount(); ++r) {
        EXPECT_EQ(panel->RowEntry(r)->Script(), savedScripts[static_cast<std::size_t>(r)]) << "row " << r;
    }
    ClickAt(RowPoint(0));
    ASSERT_TRUE(PumpUntil([&] { return !panel->Detail().Text().empty(); }, 2000))
        << "the detail pane never showed the row";
    UpdateWindow(window->Handle());
    PumpFor(100);
    RECT r{};
    GetWindowRect(window->Handle(), &r);
    EXPECT_TRUE(SaveScreenPng(ScreenshotFolder() + L"xml_log_opened.png", r));

    CTESTCHOOSER again;
    again.path = folder->File(u"again.xml");
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &again), kXmlLogOk);
    EXPECT_EQ(again.proposed, u"controls.xml") << "the file's own name, not controls.xml.xml";
    EXPECT_EQ(WithoutSavedTime(FileBytes(again.path)), WithoutSavedTime(FileBytes(chooser.path)));
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(XmlCommandsTest, AnOpenedLogIsShownInItsOwnTabWhileAnotherWasOnShow) {
    Bottles(40);
    ChooseTab(u"テスト");
    CTESTCHOOSER chooser;
    chooser.path = folder->File(u"shown.xml");
    ASSERT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &chooser), kXmlLogOk);
    ChooseTab(u"カレント");
    ASSERT_EQ(OpenXmlLogCommand(context, window->Handle(), &chooser), kXmlLogOk);
    const int loaded = panel->FindTab(u"shown.xml");
    ASSERT_GE(loaded, 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return panel->CurrentTab() == panel->TabRecord(loaded) && panel->List().RowCount() == 40; }, 5000))
        << "the opened log's tab was never shown";
    EXPECT_EQ(panel->SelectedTab(), loaded);
    for (int r = 0; r < 40; ++r) EXPECT_TRUE(panel->RowEntry(r)->flags & LOGF_FILELOAD) << r;
}

// Ends the platform's dialog as soon as it is up, as OK would, with what the structure holds.
UINT_PTR CALLBACK AnswerOk(HWND child, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) PostMessageW(GetParent(child), WM_COMMAND, IDOK, 0);
    return 0;
}

struct Seen {
    std::wstring title, filter, defExt, file, initialDir;
    DWORD flags = 0, maxFile = 0, maxFileTitle = 0;
    HWND owner = nullptr;
};

TEST_F(XmlCommandsTest, TheRealFileDialogsSaveAndOpenInTheProgramsFolder) {
    Bottles(20);
    ChooseTab(u"テスト");
    const std::vector<Row> saved = Rows();
    CXMLLOGFILEDIALOGS dialogs(window->Handle());
    std::vector<Seen> seen;
    std::u16string openPath;
    dialogs.SetPrepareForTests([&](OPENFILENAMEW& ofn) {
        Seen s;
        s.title = ofn.lpstrTitle;
        for (const wchar_t* f = ofn.lpstrFilter; *f; f += wcslen(f) + 1) s.filter += std::wstring(f) + L"|";
        s.defExt = ofn.lpstrDefExt;
        s.file = ofn.lpstrFile;
        s.initialDir = ofn.lpstrInitialDir;
        s.flags = ofn.Flags;
        s.maxFile = ofn.nMaxFile;
        s.maxFileTitle = ofn.nMaxFileTitle;
        s.owner = ofn.hwndOwner;
        seen.push_back(s);
        if (!openPath.empty()) wcscpy(ofn.lpstrFile, dm::Wide(openPath));  // the user's choice
        ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
        ofn.lpfnHook = &AnswerOk;
    });

    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &dialogs), kXmlLogOk);
    const std::u16string file = folder->File(u"テスト.xml");
    const DWORD attributes = GetFileAttributesW(dm::Wide(file));
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "saved under the proposed name in the program's folder";
    openPath = file;
    EXPECT_EQ(OpenXmlLogCommand(context, window->Handle(), &dialogs), kXmlLogOk);
    EXPECT_TRUE(prompt.boxes.empty());
    ChooseTab(u"テスト.xml");
    EXPECT_EQ(Rows(), saved);
    // The file's tab proposes the file's name (saved here under another, to ask no question
    // about replacing it).
    openPath = folder->File(u"again.xml");
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &dialogs), kXmlLogOk);
    EXPECT_NE(GetFileAttributesW(dm::Wide(openPath)), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(seen.size(), 3u);
    const std::wstring folderText(dm::Wide(GetModulePath(u"")));
    EXPECT_EQ(seen[0].title, L"名前を付けて保存");
    EXPECT_EQ(seen[1].title, L"開く");
    for (const Seen& s : seen) {
        EXPECT_EQ(s.filter, L"XML ﾌｧｲﾙ(*.xml)|*.xml|");
        EXPECT_EQ(s.defExt, L"xml");
        EXPECT_EQ(s.initialDir, folderText);
        EXPECT_EQ(s.maxFile, 260u);
        EXPECT_EQ(s.maxFileTitle, 64u);
        EXPECT_EQ(s.owner, window->Handle());
        EXPECT_TRUE(s.flags & OFN_HIDEREADONLY);
    }
    EXPECT_EQ(seen[0].file, L"テスト.xml");
    EXPECT_TRUE(seen[0].flags & OFN_OVERWRITEPROMPT);
    EXPECT_FALSE(seen[0].flags & OFN_FILEMUSTEXIST);
    EXPECT_EQ(seen[1].file, L"");
    EXPECT_TRUE(seen[1].flags & OFN_FILEMUSTEXIST);
    EXPECT_EQ(seen[2].title, L"名前を付けて保存");
    EXPECT_EQ(seen[2].file, L"テスト.xml");
}

TEST_F(XmlCommandsTest, FailuresAreReportedWithTheirCodesAndCancelsAreNot) {
    CTESTCHOOSER chooser;
    chooser.path = folder->File(u"plain.xml");
    PutFileBytes(chooser.path, "<?xml version=\"1.0\"?>\r\n<other/>\r\n");
    EXPECT_EQ(OpenXmlLogCommand(context, window->Handle(), &chooser), kXmlLogNoBottleLog);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, u"XML読込に失敗しました。\r\nCode: 0x00000003");
    EXPECT_EQ(prompt.boxes[0].caption, u"ドリフマ");
    EXPECT_EQ(prompt.boxes[0].owner, window->Handle());

    Bottles(3);
    ChooseTab(u"テスト");
    chooser.path = folder->File(u"no such folder\\x.xml");
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &chooser), kXmlLogCannotOpen);
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[1].text, u"XML保存に失敗しました。\r\nCode: 0x00000002");

    chooser.answer = false;  // cancelled: nothing to report
    EXPECT_EQ(SaveXmlLogCommand(*panel, host->config, window->Handle(), &chooser), kXmlLogOk);
    EXPECT_EQ(OpenXmlLogCommand(context, window->Handle(), &chooser), kXmlLogOk);
    EXPECT_EQ(prompt.boxes.size(), 2u);
}

}  // namespace
