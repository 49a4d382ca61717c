// End to end under Wine: bottles pushed over a real stream connection reach the real
// Glimmora.dll (loaded by name from beside this program) through the client object on its
// timer 2, the log intake with the default rules, and the hand-off on timer 4. A pushed
// script far longer than any bottle must not hold back the bottles after it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "client/app/bridge_log.h"
#include "client/log/action_file.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "client/server/win32/message_sink.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/ui/chain_window.h"
#include "common/ui/win32/timer_host.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"
#include "common/util/wide_text.h"
#include "tests/support/gui_support.h"
#include "viewer/glimmora_api.h"

namespace {

// A stream server of our own on loopback: it reads the greeting, accepts the client and pushes
// the blocks it was given, then holds the connection until the test ends.
class CSTREAMPEER {
public:
    CSTREAMPEER() {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~CSTREAMPEER() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (client_ != INVALID_SOCKET) closesocket(client_);
        closesocket(listener_);
    }
    int Port() const { return port_; }
    void Serve(std::string pushed) {
        thread_ = std::thread([this, pushed = std::move(pushed)] {
            if (!Readable(listener_)) return;
            client_ = accept(listener_, nullptr, nullptr);
            std::string greeting;
            char chunk[256];
            // "POST /\r\n\r\n", the user id and "\r\n".
            while (!stop_ && (greeting.size() < 12 || greeting.compare(greeting.size() - 2, 2, "\r\n") != 0)) {
                if (!Readable(client_)) continue;
                const int got = recv(client_, chunk, sizeof chunk, 0);
                if (got <= 0) return;
                greeting.append(chunk, static_cast<std::size_t>(got));
            }
            greeting_ = greeting;
            const std::string all = "HTTP/1.0 200 OK\r\n\r\n" + pushed;
            for (std::size_t sent = 0; sent < all.size() && !stop_;) {
                const int n = send(client_, all.data() + sent,
                                   static_cast<int>(std::min<std::size_t>(all.size() - sent, 65536)), 0);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        });
    }
    std::string greeting_;

private:
    bool Readable(SOCKET s) {
        for (int waited = 0; waited < 10000 && !stop_; waited += 50) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval wait{0, 50000};
            if (select(0, &set, nullptr, nullptr, &wait) > 0) return true;
        }
        return false;
    }
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET client_ = INVALID_SOCKET;
    int port_ = 0;
    volatile bool stop_ = false;
    std::thread thread_;
};

std::string BroadcastBlock(const std::u16string& script, const char* mid) {
    return "broadcastMessage\r\nChannel: " + dm::Utf16ToSjis(u"雑談") + "\r\nIfGhost: " + dm::Utf16ToSjis(u"さくら") +
           "\r\nScript: " + dm::Utf16ToSjis(script) + "\r\nMID: " + mid + "\r\n\r\n";
}

// The main window's side of the intake: the context around every call, the default rules.
struct Intake : dm::ILogIntakeSink {
    void LogIntake(const dm::INTAKEITEM& item) override {
        context.owner = item.ownerText;
        context.append = item.append;
        ::LogIntake(&context, item.kind, item.date, item.channel, item.ghost, item.votes, item.agrees, item.script,
                    item.mid);
        context.owner = nullptr;
        context.append = 0;
    }
    CLOGPANELMODEL panel;
    LogIntakeContext context;
};

struct Boxes : dm::IUserPrompt {
    int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
};
struct NoChannels : dm::IChannelDialog {
    int Run(void*) override { return 1; }
};
struct NoBox : dm::ISendChannelBox {
    void Refill() override {}
};

int g_mainOwner;
LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CREATE) ChainAttach(w, &MainProc, &g_mainOwner);
    if (m == WM_DESTROY) ChainDetach(w, &MainProc, &g_mainOwner);
    return DefWindowProcW(w, m, wp, lp);
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

TEST(StreamToViewer, AnOversizedBottleNeverHoldsBackTheOnesAfterIt) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    Boxes boxes;
    dm::SetPrompt(&boxes);
    Intake intake;
    intake.context.panel = &intake.panel;
    ActionFile_Parse(ActionFile_DefaultBytes());

    // About 1.1 M characters, over the viewer's bound of 1 Mi units, in Shift-JIS about
    // 1.5 MB: well inside what the stream takes in one block (8 MiB).
    std::u16string huge = u"\\h\\s[0]";
    while (huge.size() < 1100000) huge += u"とても長いボトルです。 a very long bottle. ";
    huge += u"\\e";
    const std::u16string later = u"\\h\\s[0]後のボトル\\e";
    CSTREAMPEER peer;
    peer.Serve(BroadcastBlock(huge, "0123456789abcdef") + BroadcastBlock(later, "0123456789abcdee"));

    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StreamToViewerMain";
    RegisterClassW(&wc);
    HWND main =
        CreateWindowExW(0, wc.lpszClassName, L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(main, nullptr);

    // The viewer library, loaded by name as the main window loads it.
    HMODULE library = LoadLibraryW(L"Glimmora.dll");
    ASSERT_NE(library, nullptr);
    auto initialize =
        reinterpret_cast<GLM_InitializeFn>(reinterpret_cast<void*>(GetProcAddress(library, "GLM_Initialize")));
    auto terminate =
        reinterpret_cast<GLM_TerminateFn>(reinterpret_cast<void*>(GetProcAddress(library, "GLM_Terminate")));
    void* viewer = initialize(GetModuleHandleW(nullptr));
    ASSERT_NE(viewer, nullptr);
    HWND viewerWindow = FindWindowW(L"GLMMainWindowClass", nullptr);
    ASSERT_NE(viewerWindow, nullptr);

    CBRIDGELOG bridgeLog;
    auto bridge = std::make_unique<CWIN32SSTPBRIDGE>(main, &library, &viewer, bridgeLog);
    ASSERT_EQ(bridge->Initialize(u"ドリフマ"), 0);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    CCONFIGFILE config(dm::Utf16String(temp) + u"dm-stream-to-viewer.txt");
    config.SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
    config.SetValue("SLPP.StreamPort", CONFIGVALUE::Int(peer.Port()));
    config.SetValue("SLPP.HttpPort", CONFIGVALUE::Int(1));  // nothing listens: the channel query fails quietly
    config.SetValue("SLPP.LUID", CONFIGVALUE::Text("0123456789abcdef0123", true));
    CWIN32TIMERHOST<2> pollTimers(main);
    CWIN32TIMERHOST<3> keepTimers(main);
    CWIN32CLIENTMESSAGES messages(main);
    NoChannels channels;
    NoBox box;
    dm::CLIENTCONTEXT context;
    context.window = main;
    context.config = &config;
    context.pollTimers = &pollTimers;
    context.keepTimers = &keepTimers;
    context.messages = &messages;
    context.intake = &intake;
    context.channelDialog = &channels;
    context.sendChannelBox = &box;
    auto client = std::make_unique<CBIC_SLPPCLIENT>();
    ASSERT_EQ(client->Attach(&context), 0);
    ASSERT_EQ(client->Connect(), 0);

    // Both bottles arrive over the stream and wait for automatic play, the long one first.
    auto entries = [] {
        int n = 0;
        for (CLOGENTRY* e = LogList_Oldest(); e; e = e->newer) ++n;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return entries() == 2; }, 20000)) << entries();
    EXPECT_EQ(peer.greeting_, "POST /\r\n\r\n0123456789abcdef0123\r\n");
    CLOGENTRY* first = LogList_Oldest();
    CLOGENTRY* second = first->newer;
    ASSERT_EQ(first->Script().size(), huge.size());
    EXPECT_EQ(second->Script(), later);

    // The viewer takes the long bottle and slides in to play it, cut at its bound.
    ASSERT_TRUE(PumpUntil([&] { return !(first->flags & LOGF_AUTOPLAY); }, 5000)) << "the long bottle was never taken";
    EXPECT_EQ(WindowRect(viewerWindow).left, 0);
    EXPECT_TRUE(second->flags & LOGF_AUTOPLAY) << "the viewer is busy with the long one";
    // The user skips it with a double-tap; the next bottle follows once the window has parked.
    PumpFor(1500);
    SaveScreenPng(ScreenshotFolder() + L"stream_long_bottle.png", WindowRect(viewerWindow));
    SendMessageW(viewerWindow, WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 20));
    ASSERT_TRUE(PumpUntil([&] { return !(second->flags & LOGF_AUTOPLAY); }, 5000)) << "the later bottle never played";
    EXPECT_EQ(WindowRect(viewerWindow).left, 0);
    PumpFor(1200);
    SaveScreenPng(ScreenshotFolder() + L"stream_later_bottle.png", WindowRect(viewerWindow));
    // An explicit play of the long one goes through as well, after the viewer is free again.
    SendMessageW(viewerWindow, WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 20));
    const std::u16string channel(first->Channel()), ghost(first->Ghost()), script(first->Script());
    ASSERT_EQ(bridge->Bridge().Enqueue(&channel, &ghost, &script, first), 0);
    ASSERT_TRUE(PumpUntil([&] { return bridge->Bridge().QueueLength() == 0; }, 5000)) << "the explicit play is stuck";

    client->Disconnect();
    client.reset();
    bridge->Release();
    bridge.reset();
    EXPECT_EQ(terminate(viewer), 0);
    FreeLibrary(library);
    DestroyWindow(main);
    LogList_Clear();
    ChannelList_Clear();
    ActionFile_Clear();
    DeleteFileW((std::wstring(temp) + L"dm-stream-to-viewer.txt").c_str());
    dm::SetPrompt(nullptr);
    WSACleanup();
}

}  // namespace
