// The start-up spine in-process: defaults written before the window exists, the closing
// question answered Cancel and then OK, and the configuration saved once more at teardown.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/startup.h"
#include "client/app/startup_fonts.h"
#include "client/ids/resource_ids.h"
#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "common/ui/chain_window.h"
#include "common/ui/font_faces.h"
#include "common/util/module_path.h"
#include "common/util/user_prompt.h"
#include "test_folder.h"

namespace {

struct Box {
    std::u16string text, caption;
    unsigned style;
    bool windowAlive;
};

class ClosingPrompt : public dm::IUserPrompt {
public:
    explicit ClosingPrompt(std::wstring configPath) : configPath_(std::move(configPath)) {}
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override {
        HWND window = static_cast<HWND>(owner);
        boxes.push_back({text, caption, style, IsWindow(window) != FALSE});
        if (boxes.size() == 1) {
            PostMessageW(window, WM_CLOSE, 0, 0);  // ask again after Cancel
            return dm::kIdCancel;
        }
        DeleteFileW(configPath_.c_str());  // teardown must write it again
        return dm::kIdOk;
    }
    std::vector<Box> boxes;

private:
    std::wstring configPath_;
};

struct Observed {
    bool configBeforeWindow = false;
    std::string rulesBeforeWindow;
    bool windowVisible = false;
    RECT rect{}, client{};
    wchar_t title[64] = {};
};

// Each test runs the program in a folder of its own, with its boxes answered by the test
// (OK unless the test installs another prompt).
class DrifmarStartup : public ProgramFolderTest {};

TEST_F(DrifmarStartup, WritesDefaultsBeforeTheWindowAndAsksBeforeClosing) {
    std::wstring config = folder.File(L"Drifmar_cfg.txt");
    ClosingPrompt prompt(config);
    dm::SetPrompt(&prompt);

    Observed seen;
    DrifmarHooks hooks;
    hooks.context = &seen;
    static std::wstring configPath;
    configPath = config;
    hooks.afterCreate = [](HWND window, void* context) {
        auto* seen = static_cast<Observed*>(context);
        seen->configBeforeWindow = GetFileAttributesW(configPath.c_str()) != INVALID_FILE_ATTRIBUTES;
        std::wstring rules = configPath.substr(0, configPath.rfind(L'\\') + 1) + L"Action_cfg.txt";
        seen->rulesBeforeWindow = ReadFileBytes(rules);
        seen->windowVisible = IsWindowVisible(window) != FALSE;
        GetWindowRect(window, &seen->rect);
        GetClientRect(window, &seen->client);
        GetWindowTextW(window, seen->title, 64);
        PostMessageW(window, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(DrifmarMain(GetModuleHandleW(nullptr), &hooks), 0);

    EXPECT_TRUE(seen.configBeforeWindow);
    EXPECT_EQ(seen.rulesBeforeWindow, ActionFile_DefaultBytes()) << "the default rules are written at start-up";
    EXPECT_TRUE(seen.windowVisible);
    EXPECT_STREQ(seen.title, L"ドリフマ");
    // The client area is the device's 240 x 294; the frame comes on top of it.
    EXPECT_EQ(seen.client.right, 240);
    EXPECT_EQ(seen.client.bottom, 294);
    EXPECT_GE(seen.rect.right - seen.rect.left, 240);

    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[0].text, u"ドリフマを終了します。\r\nよろしいですか？");
    EXPECT_EQ(prompt.boxes[0].caption, u"確認");
    EXPECT_EQ(prompt.boxes[0].style, dm::kMbIconQuestion | dm::kMbOkCancel);
    EXPECT_TRUE(prompt.boxes[1].windowAlive) << "Cancel must keep the window open";
    EXPECT_FALSE(FindWindowW(kMainWindowClass, kMainWindowTitle));
    EXPECT_NE(GetFileAttributesW(config.c_str()), INVALID_FILE_ATTRIBUTES) << "teardown saves the configuration";
}

TEST_F(DrifmarStartup, WithoutTheConfirmBitClosesAtOnce) {
    HANDLE file =
        CreateFileW(folder.File(L"Drifmar_cfg.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const char text[] = "WndMain.Property = 5206\r\n";
    DWORD written = 0;
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
    ClosingPrompt prompt(L"");
    dm::SetPrompt(&prompt);
    DrifmarHooks hooks;
    hooks.afterCreate = [](HWND window, void*) { PostMessageW(window, WM_CLOSE, 0, 0); };
    EXPECT_EQ(DrifmarMain(GetModuleHandleW(nullptr), &hooks), 0);
    EXPECT_TRUE(prompt.boxes.empty());
    std::string saved = ReadFileBytes(folder.File(L"Drifmar_cfg.txt"));
    EXPECT_EQ(saved.rfind("WndMain.Property = 5206\r\nVersion = \"0.77 / PPC\"\r\n", 0), 0u) << saved;
}

class RecordingPrompt : public dm::IUserPrompt {
public:
    int MessageBox(void*, const std::u16string& text, const std::u16string& caption, unsigned style) override {
        boxes.push_back({text, caption, style, false});
        return dm::kIdOk;
    }
    std::vector<Box> boxes;
};

// A machine without any Japanese face hears it once, in English too (its Japanese would be
// boxes), with the package to install under Wine; one with a face hears nothing.
TEST(StartupFonts, OneBoxWhenNoJapaneseFaceIsInstalled) {
    RecordingPrompt prompt;
    dm::SetPrompt(&prompt);
    EXPECT_FALSE(WarnWhenNoJapaneseFace(CFACECHOICE({L"Droid Sans Fallback"})));
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_TRUE(WarnWhenNoJapaneseFace(CFACECHOICE({})));
    dm::SetPrompt(nullptr);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, kNoJapaneseFaceText);
    EXPECT_NE(prompt.boxes[0].text.find(u"No Japanese font"), std::u16string::npos);
    EXPECT_NE(prompt.boxes[0].text.find(u"fonts-ipafont-gothic"), std::u16string::npos);
    EXPECT_EQ(prompt.boxes[0].caption, u"ドリフマ");
    EXPECT_EQ(prompt.boxes[0].style, dm::kMbOk | dm::kMbIconWarning);
}

std::vector<int> g_commands;
int g_recorderOwner;

// Hooks the main window through the window chain, records its commands and passes everything on.
LRESULT CALLBACK RecordCommands(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    WNDPROC previous = ChainPrevProc(w, &RecordCommands);
    if (m == WM_COMMAND && LOWORD(wp) >= 40000) g_commands.push_back(LOWORD(wp));  // not the panels' notifications
    if (m == WM_DESTROY) ChainDetach(w, &RecordCommands, &g_recorderOwner);
    return CallWindowProcW(previous, w, m, wp, lp);
}

void PostKey(HWND window, UINT key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

TEST_F(DrifmarStartup, StartupCommandsAndViewShortcuts) {
    g_commands.clear();
    DrifmarHooks hooks;
    hooks.afterCreate = [](HWND window, void*) {
        ASSERT_NE(ChainAttach(window, &RecordCommands, &g_recorderOwner), nullptr);
        // 送信 as when a channel takes bottles: a gray command's shortcut would do nothing.
        EnableMenuItem(GetSubMenu(CMAINWINDOW::FromHandle(window)->Popups(), POPUP_SEND_ACTIONS), 40018,
                       MF_BYCOMMAND | MF_ENABLED);
        // Posted after the start-up commands, so the send view is current when F9 arrives.
        PostKey(window, VK_F9);                      // send view: 40018
        PostMessageW(window, WM_COMMAND, 40010, 0);  // log view
        PostKey(window, VK_F9);                      // no F9 in the log view
        PostMessageW(window, WM_COMMAND, 40002, 0);  // exit
    };
    EXPECT_EQ(DrifmarMain(GetModuleHandleW(nullptr), &hooks), 0);
    // 5207 sets 0x400 (send view) and neither 0x800 nor 0x100.
    EXPECT_EQ(g_commands, (std::vector<int>{40016, 40009, 40018, 40010, 40002}));

    HACCEL send = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(104));
    HACCEL log = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(105));
    ASSERT_NE(send, nullptr);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(CopyAcceleratorTableW(send, nullptr, 0), 9);
    // The log view's nine, and the find bar's Ctrl+F, F3 and Shift+F3.
    EXPECT_EQ(CopyAcceleratorTableW(log, nullptr, 0), 12);
    ACCEL entries[9];
    CopyAcceleratorTableW(send, entries, 9);
    EXPECT_EQ(entries[1].fVirt & (FCONTROL | FSHIFT | FVIRTKEY), FCONTROL | FSHIFT | FVIRTKEY);
    EXPECT_EQ(entries[1].cmd, 40017);
    ACCEL logEntries[12];
    CopyAcceleratorTableW(log, logEntries, 12);
    std::vector<std::pair<int, int>> find;  // command, modifiers
    for (const ACCEL& e : logEntries) {
        if (e.cmd >= 40028 && e.cmd <= 40030) find.emplace_back(e.cmd, e.fVirt & (FCONTROL | FSHIFT | FALT));
    }
    EXPECT_EQ(find, (std::vector<std::pair<int, int>>{{40028, FCONTROL}, {40029, 0}, {40030, FSHIFT}}));
}

// Bottles waiting for automatic play reach the viewer library that the program loaded by
// name (Glimmora.dll lies beside this test program), one per tick of the hand-off's timer.
// How long that takes is measured by bench/app/bench_handoff_wine.cpp, not here.
struct HandOff {
    DWORD start = 0;
    bool taken = false;
    bool viewerWindow = false;
    CLOGENTRY* entry = nullptr;
};
HandOff g_handOff;

TEST_F(DrifmarStartup, HandsAutoPlayBottlesToTheViewer) {
    g_handOff = HandOff{};
    DrifmarHooks hooks;
    hooks.afterCreate = [](HWND window, void*) {
        g_handOff.entry = LogEntry_New(u"26/12/22 10:00:00", u"雑談", u"さくら", u"0", u"0", u"\\h\\s[0]やあ\\e",
                                       u"0123456789abcdef", LOGF_BROADCAST | LOGF_PLAYABLE | LOGF_AUTOPLAY);
        g_handOff.start = GetTickCount();
        SetTimer(window, 77, 20, [](HWND w, UINT, UINT_PTR id, DWORD) {
            if (!(g_handOff.entry->flags & LOGF_AUTOPLAY) && !g_handOff.taken) {
                g_handOff.taken = true;
                g_handOff.viewerWindow = FindWindowW(L"GLMMainWindowClass", nullptr) != nullptr;
            }
            if (g_handOff.taken || GetTickCount() - g_handOff.start > 5000) {
                KillTimer(w, id);
                PostMessageW(w, WM_COMMAND, 40002, 0);
            }
        });
    };
    EXPECT_EQ(DrifmarMain(GetModuleHandleW(nullptr), &hooks), 0);
    EXPECT_TRUE(g_handOff.taken) << "the viewer never took the bottle";
    EXPECT_TRUE(g_handOff.viewerWindow) << "Glimmora.dll was not loaded";
    EXPECT_FALSE(FindWindowW(L"GLMMainWindowClass", nullptr)) << "the viewer's window outlives the program";
}

}  // namespace
