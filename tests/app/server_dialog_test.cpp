// The server dialog under Wine with real windows and keys: what it opens with, the fields
// typed and confirmed with Return, every refusal with its field selected, Cancel and Escape;
// and in the real main window, "ﾒﾆｭｰ" ▸ "サーバ設定...": the keys saved, each server's user id
// kept, the client taking the new server in, and the offer to disconnect first.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/server_dialog.h"
#include "client/app/settings_catalogue.h"
#include "client/ids/resource_ids.h"
#include "client/server/slpp_client.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/log/win32/dialog_script.h"
#include "tests/support/gui_support.h"
#include "tests/ui/control_host.h"
#include "tests/util/recording_prompt.h"
#include "tests/util/scratch_folder.h"

namespace {

// Names that resolve, and a record of every lookup.
struct FakeResolver : dm::IHostResolver {
    dm::HostAddresses Lookup(const std::string& host) override {
        // The name is noted before it is matched, so asked also holds the names that fail, in the
        // order of the lookups.
        asked.push_back(host);
        // The match is exact, and the three names share one address. For another name the list is
        // empty, which the dialog has to answer with its "not found" box.
        if (host == "bottles.example" || host == "other.example" || host == "keep.example")
            return {dm::HostAddress::IPv4(0x0100007Fu)};
        return {};
    }
    std::vector<std::string> asked;
};

// Types `text` with real key presses: lower-case letters, digits, '.', '-' and spaces.
void Type(const std::wstring& text) {
    for (wchar_t c : text) {
        // The virtual key codes of letters are the codes of the capitals, so 'a' is sent as key
        // 'A'. No Shift goes with it, so the field still receives a lower-case letter. Digits need
        // no change, as their key codes are their character codes. Characters outside the set
        // named above are skipped without an error.
        if (c >= L'a' && c <= L'z') PressKey(static_cast<WORD>(std::toupper(c)));
        else if (c >= L'0' && c <= L'9') PressKey(static_cast<WORD>(c));
        else if (c == L'.') PressKey(VK_OEM_PERIOD);
        else if (c == L'-') PressKey(VK_OEM_MINUS);
        else if (c == L' ') PressKey(VK_SPACE);
    }
    PumpFor(50);
}

// Clicks into the field, selects what it holds and types over it.
void TypeInto(HWND dialog, int id, const std::wstring& text) {
    // The click puts the focus in the field. The keys that follow go to whatever has the focus,
    // not to the id given here.
    ClickAt(CentreOf(GetDlgItem(dialog, id)));
    PumpFor(50);
    // From 0 to -1 selects everything, so the first character typed replaces the old text.
    SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
    // With nothing to type, no key would replace the selection, and the old text would stay.
    // Delete empties the field instead.
    if (text.empty()) PressKey(VK_DELETE);
    Type(text);
}

std::wstring FieldText(HWND dialog, int id) {
    // Room for 299 characters and the closing null; GetDlgItemTextW cuts a longer text there.
    wchar_t text[300] = {};
    GetDlgItemTextW(dialog, id, text, 300);
    return text;
}

// True when the focus is in the field and its whole text is selected.
bool WhollySelected(HWND dialog, int id) {
    HWND field = GetDlgItem(dialog, id);
    DWORD start = 0, end = 0;
    // EM_GETSEL writes both ends through the pointers. Its return value packs them into 16 bits
    // each and is not used.
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // An empty field gives start, end and length all 0, so with the focus in it, it counts as
    // wholly selected. The refusals of an empty host or port rely on this.
    return GetFocus() == field && start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(field));
}

// The dialog by itself, without the main window: settings in a scratch folder, lookups answered by
// FakeResolver, and message boxes recorded in prompt. A test drives the open dialog from a script
// passed to Run and looks at the result and at Settings() afterwards.
class ServerDialogTest : public testing::Test {
protected:
    void SetUp() override {
        config = std::make_unique<CCONFIGFILE>(folder.File(u"Drifmar_cfg.txt"));
        // Only the host is set by hand, and to a name FakeResolver knows. Left alone it passes the
        // lookup, so a test that changes another field is refused for that field only.
        config->SetValue("SLPP.Host", CONFIGVALUE::Text("bottles.example", true));
        FillInDefaults(*config);
    }
    // Returns what the dialog's own Run gave: the tests expect 0 after OK or Return and -1 after
    // Cancel or Escape. The script has to bring the dialog to an end, by its last key or click or
    // by steps it has scheduled.
    INT_PTR Run(CSERVERDIALOG& dialog, const std::function<void(HWND)>& script) {
        return RunDialogScript(
            dialog, [&] { return dialog.Run(&window); }, script);
    }

    // Declared before config, so it is destroyed after it: the settings object is gone before its
    // folder.
    CSCRATCHFOLDER folder;
    std::unique_ptr<CCONFIGFILE> config;
    FakeResolver resolver;
    CINSTALLEDPROMPT prompt;
    CCONTROLHOST window;
};

TEST_F(ServerDialogTest, OpensWithTheSettingsAndReturnConfirmsWhatWasTyped) {
    CSERVERDIALOG dialog(*config, resolver);
    std::vector<std::wstring> shown;
    std::wstring caption;
    const INT_PTR result = Run(dialog, [&](HWND d) {
        // Read before anything is typed, in the order of the fields, so the values are those the
        // dialog opened with.
        for (int id : {IDC_SERVER_HOST, IDC_HTTP_PORT, IDC_STREAM_PORT, IDC_KEEP_HOST, IDC_KEEP_PORT})
            shown.push_back(FieldText(d, id));
        wchar_t text[64] = {};
        GetWindowTextW(d, text, 64);
        caption = text;
        TypeInto(d, IDC_SERVER_HOST, L" other.example ");
        TypeInto(d, IDC_HTTP_PORT, L"8080");
        TypeInto(d, IDC_STREAM_PORT, L"19871");
        TypeInto(d, IDC_KEEP_HOST, L"keep.example");
        TypeInto(d, IDC_KEEP_PORT, L"18390");
        PumpFor(100);
        SaveScreenPng(ScreenshotFolder() + L"server_dialog.png", RECT{0, 0, 240, 320});
        PressKey(VK_RETURN);  // for the dialog's own loop, once the script returns
    });
    EXPECT_EQ(caption, L"サーバ設定");
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"bottles.example", L"80", L"9871", L"", L"8390"}));
    EXPECT_EQ(result, 0) << "Return pressed OK";
    EXPECT_TRUE(prompt.boxes.empty());
    const SERVERSETTINGS& s = dialog.Settings();
    EXPECT_EQ(s.host, "other.example") << "without the spaces around it";
    EXPECT_EQ(s.httpPort, 8080);
    EXPECT_EQ(s.streamPort, 19871);
    EXPECT_EQ(s.keepHost, "keep.example");
    EXPECT_EQ(s.keepPort, 18390);
    // The host is looked up without its spaces and before the keep-alive host, each of them once.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"other.example", "keep.example"}));
    EXPECT_EQ(config->GetText("SLPP.Host"), "bottles.example") << "the dialog stores nothing itself";
}

TEST_F(ServerDialogTest, EveryRefusalNamesTheFaultAndSelectsItsField) {
    struct Case {
        int field;
        const wchar_t* typed;
        const char16_t* box;
    };
    // The ports 0 and 65536 lie just outside 1 to 65535. Three spaces count as no host at all,
    // while the space inside "bottles example" is kept and makes a name that is not found. For the
    // ports, an empty field, a sign between digits and plain letters get the same words as a
    // number out of range.
    const Case cases[] = {
        {IDC_SERVER_HOST, L"", u"ホスト名を入れてください。"},
        {IDC_SERVER_HOST, L"   ", u"ホスト名を入れてください。"},
        {IDC_SERVER_HOST, L"nowhere.example", u"ホスト nowhere.example が見つかりません。\r\n名前を確かめてください。"},
        {IDC_SERVER_HOST, L"bottles example", u"ホスト bottles example が見つかりません。\r\n名前を確かめてください。"},
        {IDC_HTTP_PORT, L"0", u"HTTPポートが正しくありません。\r\n1 から 65535 までの数で入れてください。"},
        {IDC_HTTP_PORT, L"65536", u"HTTPポートが正しくありません。\r\n1 から 65535 までの数で入れてください。"},
        {IDC_HTTP_PORT, L"", u"HTTPポートが正しくありません。\r\n1 から 65535 までの数で入れてください。"},
        {IDC_STREAM_PORT, L"98-71", u"ストリームポートが正しくありません。\r\n1 から 65535 までの数で入れてください。"},
        {IDC_STREAM_PORT, L"port", u"ストリームポートが正しくありません。\r\n1 から 65535 までの数で入れてください。"},
        {IDC_KEEP_HOST, L"nokeep.example", u"ホスト nokeep.example が見つかりません。\r\n名前を確かめてください。"},
        {IDC_KEEP_PORT, L"70000",
         u"キープアライブのポートが正しくありません。\r\n1 から 65535 までの数で入れてください。"},
    };
    for (const Case& c : cases) {
        // The recorder lives as long as the test, so without this the count of one box per case
        // would include the boxes of earlier cases.
        prompt.boxes.clear();
        // A new dialog for each case, on settings that no case changes: the other four fields hold
        // good values again, and the box can only be about the typed one.
        CSERVERDIALOG dialog(*config, resolver);
        bool selected = false, open = false;
        const INT_PTR result = Run(dialog, [&](HWND d) {
            TypeInto(d, c.field, c.typed);
            ClickControl(d, IDOK);
            PumpFor(150);
            // Focus and selection are read while the dialog is still open; after Escape there is
            // no field left to ask.
            selected = WhollySelected(d, c.field);
            open = IsWindowVisible(d) != FALSE;
            PressKey(VK_ESCAPE);
        });
        // Copying wide characters one by one into a narrow string works here because the typed
        // texts are plain ASCII.
        const std::string name =
            std::to_string(c.field) + " \"" + std::string(c.typed, c.typed + wcslen(c.typed)) + "\"";
        EXPECT_EQ(result, -1) << name << ": stayed open until Escape";
        EXPECT_TRUE(open) << name;
        EXPECT_TRUE(selected) << name << ": the field has the focus, its text selected";
        ASSERT_EQ(prompt.boxes.size(), 1u) << name;
        EXPECT_EQ(prompt.boxes[0].text, c.box) << name;
        EXPECT_EQ(prompt.boxes[0].caption, u"サーバ設定") << name;
        // The whole style is compared, not just the icon bits, so a box with other buttons would
        // fail as well.
        EXPECT_EQ(prompt.boxes[0].style, dm::kMbIconWarning) << name;
    }
}

// Alt with a label's underlined letter goes to its field, and Tab walks the fields in order.
TEST_F(ServerDialogTest, TheLabelsLettersAndTabReachTheFieldsInOrder) {
    CSERVERDIALOG dialog(*config, resolver);
    std::vector<int> byLetter, byTab;
    // The keys go to the dialog's own loop (which runs its navigation) between the steps: each
    // step reads where the last key left the focus and presses the next one.
    struct Key {
        // One key press. If seen is not null, the control that has the focus after the key is
        // added to that list.
        WORD key;
        bool alt;
        std::vector<int>* seen;
    };
    // The sixth key, Alt+H with no list, only puts the focus back on the host. The four Tabs then
    // start from there, so byTab begins with the HTTP port and has one entry fewer than byLetter.
    const std::vector<Key> keys{{'H', true, &byLetter},  {'P', true, &byLetter},  {'S', true, &byLetter},
                                {'K', true, &byLetter},  {'R', true, &byLetter},  {'H', true, nullptr},
                                {VK_TAB, false, &byTab}, {VK_TAB, false, &byTab}, {VK_TAB, false, &byTab},
                                {VK_TAB, false, &byTab}};
    std::size_t next = 0;
    std::vector<int>* pending = nullptr;
    // A std::function declared before it is filled, so that the lambda can hold a reference to it
    // and schedule itself again. The locals it refers to outlive the steps, because Run returns
    // only when the dialog has ended.
    std::function<void()> step;
    step = [&] {
        // This belongs to the key of the previous step. The first step has nothing pending and
        // presses Alt+H; the second notes where that led and presses Alt+P. With ten keys, the
        // eleventh step notes the last Tab and then closes the dialog.
        if (pending) pending->push_back(GetDlgCtrlID(GetFocus()));
        if (next == keys.size()) {
            PressKey(VK_ESCAPE);
            return;
        }
        const Key& k = keys[next++];
        pending = k.seen;
        PressKey(k.key, false, false, k.alt);
        AfterDelay(80, step);
    };
    // The script only schedules the first step and returns, which leaves the dialog's own loop to
    // handle the keys. Alt+letter and Tab move the focus only through that loop.
    Run(dialog, [&](HWND d) {
        SetForegroundWindow(d);
        AfterDelay(50, step);
    });
    const std::vector<int> fields{IDC_SERVER_HOST, IDC_HTTP_PORT, IDC_STREAM_PORT, IDC_KEEP_HOST, IDC_KEEP_PORT};
    EXPECT_EQ(byLetter, fields);
    EXPECT_EQ(byTab, std::vector<int>(fields.begin() + 1, fields.end()));
    EXPECT_TRUE(prompt.boxes.empty());
}

// The refusal as a user sees it: a real box over the dialog, shown and saved, then answered.
TEST_F(ServerDialogTest, TheRefusalIsARealBoxOverTheDialog) {
    CSHOWINGPROMPT showing(ScreenshotFolder() + L"server_dialog_refusal.png", dm::kIdOk);
    // Takes the place of the recording prompt of the fixture for this one dialog.
    dm::SetPrompt(&showing);
    CSERVERDIALOG dialog(*config, resolver);
    bool selected = false;
    const INT_PTR result = Run(dialog, [&](HWND d) {
        TypeInto(d, IDC_STREAM_PORT, L"0");
        ClickControl(d, IDOK);
        // Waits at most three seconds. If no box comes, the script still goes on to Escape, so the
        // test fails at the count below and does not hang.
        PumpUntil([&] { return !showing.texts.empty(); }, 3000);
        PumpFor(100);
        selected = WhollySelected(d, IDC_STREAM_PORT);
        PressKey(VK_ESCAPE);
    });
    // showing is a local object, so the prompt must stop pointing at it before the test ends. This
    // stands before the ASSERT, which can leave the test early.
    dm::SetPrompt(&prompt);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(showing.texts.size(), 1u) << "the box never came, or never ended";
    EXPECT_EQ(showing.texts[0], u"ストリームポートが正しくありません。\r\n1 から 65535 までの数で入れてください。");
    EXPECT_TRUE(selected);
}

TEST_F(ServerDialogTest, AFieldPutRightAfterItsRefusalIsTakenAndCancelGivesNothing) {
    CSERVERDIALOG dialog(*config, resolver);
    const INT_PTR result = Run(dialog, [&](HWND d) {
        TypeInto(d, IDC_HTTP_PORT, L"99999");
        ClickControl(d, IDOK);
        PumpFor(150);
        // Type and not TypeInto, which would select the text itself. Here the refusal must have
        // left 99999 selected with the focus in the field; otherwise 8080 would be added to it and
        // the port refused again.
        Type(L"8080");  // over the selected text
        PressKey(VK_RETURN);
    });
    EXPECT_EQ(result, 0);
    // The one box is the refusal of 99999; the corrected port brings no second one.
    EXPECT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(dialog.Settings().httpPort, 8080);

    for (bool escape : {false, true}) {
        CSERVERDIALOG cancelled(*config, resolver);
        const INT_PTR r = Run(cancelled, [&](HWND d) {
            TypeInto(d, IDC_SERVER_HOST, L"other.example");
            if (escape) PressKey(VK_ESCAPE);
            else ClickControl(d, IDCANCEL);
        });
        EXPECT_EQ(r, -1) << (escape ? "Escape" : "Cancel");
        EXPECT_EQ(cancelled.Settings().host, "bottles.example") << "what it opened with, untouched";
    }
}

// The real main window: answers the dialog's and the program's questions by caption.
class ServerMenuTest : public testing::Test {
protected:
    // Records like its base, but picks the answer first. A Yes/No question gets questionAnswer if
    // its caption is "サーバ設定" or its text is the offer to change the server; other boxes get OK,
    // the question before quitting among them.
    struct Prompt : CRECORDINGPROMPT {
        int questionAnswer = dm::kIdYes;  // of the "サーバ設定" question
        int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption,
                       unsigned style) override {
            // The offer after a failed connect is recognised by its words, as its caption need not
            // be that of the dialog.
            const bool offer = text.find(u"サーバ設定で変えますか") != std::u16string::npos;
            // The low four bits of a message box style say which buttons it has. A box titled
            // "サーバ設定" with only an OK button therefore gets OK even while questionAnswer is No.
            answer = (caption == u"サーバ設定" || offer) && (style & 0xF) == dm::kMbYesNo ? questionAnswer : dm::kIdOk;
            return CRECORDINGPROMPT::MessageBox(owner, text, caption, style);
        }
    };
    void SetUp() override {
        // Has to come before a test creates its CSCRIPTEDRUN, so that the program finds the
        // Drifmar_cfg.txt the test wrote into this folder.
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        dm::SetPrompt(&prompt);
    }
    void TearDown() override {
        // prompt is a member and is destroyed soon after TearDown, so the pointer to it is taken
        // back here.
        dm::SetPrompt(nullptr);
        dm::SetModuleFolderForTests(u"");
    }
    std::string File() { return ReadFileBytes(folder.File(L"Drifmar_cfg.txt")); }
    // The line end is part of the search, so a value must match to its end: "StreamPort = 1987" is
    // not found in a file that has 19871.
    bool FileHas(const std::string& line) { return File().find(line + "\r\n") != std::string::npos; }
    static HWND Dialog() { return FindWindowW(nullptr, L"サーバ設定"); }
    // Posted, not sent: the command opens a modal dialog, and a sent message would not return to
    // the step until that dialog was closed.
    void Post(CSCRIPTEDRUN& run, int command) { PostMessageW(run.Window(), WM_COMMAND, command, 0); }

    TestFolder folder;
    Prompt prompt;
};

TEST_F(ServerMenuTest, TheMenuSavesTheServerAndEachServerKeepsItsUserId) {
    WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), "SLPP.Host = \"127.0.0.1\"\r\nSLPP.LUID = \"aaaa\"\r\n");
    std::wstring item;
    // Starts as the value that fails, so a step that never ran cannot pass for an item that is
    // offered.
    bool grayed = true;
    std::string host;
    unsigned streamPort = 0;
    CSCRIPTEDRUN run;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "the item",
            [&] {
                HMENU menu = GetSubMenu(run.Main().MenuBar().Menu(), 0);
                wchar_t text[64] = {};
                GetMenuStringW(menu, CMD_SERVER_SETTINGS, text, 64, MF_BYCOMMAND);
                item = text;
                grayed = (GetMenuState(menu, CMD_SERVER_SETTINGS, MF_BYCOMMAND) & MF_GRAYED) != 0;
                Post(run, CMD_SERVER_SETTINGS);
            },
            [&] { return Dialog() && IsWindowVisible(Dialog()); })
        .Then(
            "another server",
            [&] {
                HWND d = Dialog();
                TypeInto(d, IDC_SERVER_HOST, L"127.0.0.2");
                TypeInto(d, IDC_STREAM_PORT, L"19871");
                ClickControl(d, IDOK);
            },
            [&] { return !Dialog() && FileHas("SLPP.Host = \"127.0.0.2\""); })
        .Then("taken in",
              [&] {
                  // Asked of the running client, not of the file: the new host and port must have
                  // reached it without a restart.
                  host = run.Main().Client()->Connection().Host();
                  streamPort = run.Main().Client()->Connection().StreamPort();
              })
        .Then(
            "a user id from the new server",
            [&] {
                run.Main().Config().SetValue("SLPP.LUID", CONFIGVALUE::Text("bbbb", true));
                Post(run, CMD_SERVER_SETTINGS);
            },
            [&] { return Dialog() && IsWindowVisible(Dialog()); })
        .Then(
            "back to the first",
            [&] {
                HWND d = Dialog();
                TypeInto(d, IDC_SERVER_HOST, L"127.0.0.1");
                PressKey(VK_RETURN);
            },
            [&] { return !Dialog() && FileHas("SLPP.Host = \"127.0.0.1\""); });
    std::string between;
    EXPECT_EQ(run.Run(), 0);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_EQ(item, L"サーバ設定...");
    EXPECT_FALSE(grayed) << "offered while disconnected";
    EXPECT_EQ(host, "127.0.0.2") << "the next connect goes to the new host";
    EXPECT_EQ(streamPort, 19871u);
    const std::string file = File();
    EXPECT_NE(file.find("SLPP.LUID = \"aaaa\"\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("SLPP.ServerIds = \"127.0.0.2 bbbb\"\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("SLPP.StreamPort = 19871\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("SLPP.HttpPort"), std::string::npos) << "a port left at its default adds no key";
}

TEST_F(ServerMenuTest, WhileConnectedTheItemOffersToDisconnectFirst) {
    // A listener that takes the stream: the client counts as connected while it is open.
    WSADATA wsa{};
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, which lets the system pick a free one at bind; getsockname then tells
    // which, and the settings are written with it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // accept is not called anywhere. The system completes connections to a listening socket by
    // itself and queues them, which is enough for the client to see its stream open.
    ASSERT_EQ(listen(listener, 4), 0);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned port = ntohs(address.sin_port);
    WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), "SLPP.Host = \"127.0.0.1\"\r\nSLPP.StreamPort = " +
                                                        std::to_string(port) + "\r\nSLPP.LUID = \"aaaa\"\r\n");
    // Each flag starts as the opposite of what is expected, so a step that is not reached makes
    // the test fail.
    bool stayed = false, openedWhileConnected = true, disconnected = false;
    std::size_t boxesAfterNo = 0;
    CSCRIPTEDRUN run;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "connect", [&] { Post(run, CMD_CONNECT); }, [&] { return run.Main().Client()->Connection().StreamOpen(); })
        .Then(
            "no",
            [&] {
                prompt.questionAnswer = dm::kIdNo;
                Post(run, CMD_SERVER_SETTINGS);
            },
            [&] { return !prompt.boxes.empty(); })
        .Then(
            "yes",
            [&] {
                // What "いいえ" did is read one step later, once its box has been recorded, and
                // before the answer is switched to "はい".
                openedWhileConnected = Dialog() != nullptr;
                stayed = run.Main().Client()->Connection().StreamOpen();
                boxesAfterNo = prompt.boxes.size();
                prompt.questionAnswer = dm::kIdYes;
                Post(run, CMD_SERVER_SETTINGS);
            },
            [&] { return Dialog() && IsWindowVisible(Dialog()); })
        .Then(
            "cancel",
            [&] {
                // Read while the dialog is open, so it shows that the stream was closed before the
                // dialog came up and not after it.
                disconnected = !run.Main().Client()->Connection().StreamOpen();
                PressKey(VK_ESCAPE);
            },
            [&] { return !Dialog(); });
    EXPECT_EQ(run.Run(), 0);
    // Only after the run: closing the listener earlier would end the client's stream from the
    // other side, and the test could not tell who disconnected.
    closesocket(listener);
    WSACleanup();
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // An ASSERT, because the checks below read the first two boxes by index.
    ASSERT_GE(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[0].text, u"サーバに接続中です。\r\n切断してサーバ設定を開きますか？");
    EXPECT_EQ(prompt.boxes[0].caption, u"サーバ設定");
    EXPECT_EQ(boxesAfterNo, 1u);
    EXPECT_FALSE(openedWhileConnected) << "いいえ opens nothing";
    EXPECT_TRUE(stayed) << "いいえ keeps the connection";
    EXPECT_TRUE(disconnected) << "はい disconnects before the dialog";
    EXPECT_EQ(prompt.boxes[1].text, prompt.boxes[0].text);
}

// A first connect to a server that never answered offers the dialog; "はい" opens it.
TEST_F(ServerMenuTest, AServerNeverReachedOffersTheDialog) {
    SOCKET probe = INVALID_SOCKET;
    unsigned port = 0;
    {
        // A port that nothing accepts on once this socket is closed.
        WSADATA wsa{};
        WSAStartup(MAKEWORD(2, 2), &wsa);
        probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bound but not listening: this only obtains a free port number from the system. After
        // closesocket a connect to it on this machine is refused.
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        closesocket(probe);
        WSACleanup();
    }
    WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), "SLPP.Host = \"127.0.0.1\"\r\nSLPP.StreamPort = " +
                                                        std::to_string(port) + "\r\nSLPP.LUID = \"aaaa\"\r\n");
    std::wstring host;
    CSCRIPTEDRUN run;
    // No command opens the dialog here. The connect fails, the offer is answered with the default
    // questionAnswer, Yes, and the dialog that appears is the result the step waits for.
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "connect", [&] { Post(run, CMD_CONNECT); }, [&] { return Dialog() && IsWindowVisible(Dialog()); })
        .Then(
            "the dialog",
            [&] {
                host = FieldText(Dialog(), IDC_SERVER_HOST);
                PressKey(VK_ESCAPE);
            },
            [&] { return !Dialog(); });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    ASSERT_GE(prompt.boxes.size(), 1u);
    // The digits are ASCII, so they can be copied one by one from wide characters into the UTF-16
    // text below.
    const std::wstring digits = std::to_wstring(port);
    const std::u16string head =
        u"サーバー 127.0.0.1 (PORT " + std::u16string(digits.begin(), digits.end()) + u") に接続できませんでした";
    // rfind from position 0 can match only at the very start, so this compares the beginning of
    // the box and leaves the rest of its text open.
    EXPECT_EQ(prompt.boxes[0].text.rfind(head, 0), 0u);
    EXPECT_EQ(host, L"127.0.0.1") << "the dialog opened on the settings";
}

}  // namespace
