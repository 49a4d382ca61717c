// Under Wine: the client object on a real window, driven by its real timers 2 and 3 through
// the window chain, against the bottle server that run_with_server.sh started natively.
// DM_BOTTLE_PORTS ("http,stream,keep") says where it listens; without it the test is skipped.
// DM_BOTTLE_BIND is the address the server listens on (127.0.0.1, or ::1 for the run over
// IPv6): the same flow runs over either family.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "client/server/win32/message_sink.h"
#include "common/config/config_file.h"
#include "common/ui/win32/timer_host.h"
#include "common/util/module_path.h"
#include "common/util/user_prompt.h"
#include "common/util/wide_text.h"
#include "tests/support/gui_support.h"

namespace {

// Answers OK at once, so nothing blocks on a real box, and keeps each text: the test demands an
// empty list, and where() prints the texts when joining fails.
struct Boxes : dm::IUserPrompt {
    int MessageBox(void*, const std::u16string& text, const std::u16string&, unsigned) override {
        texts.push_back(text);
        return dm::kIdOk;
    }
    std::vector<std::u16string> texts;
};

// A null kind or script is stored as an empty string. Each item adds one entry to both vectors, so
// the same index in each belongs to the same item.
struct Intake : dm::ILogIntakeSink {
    void LogIntake(const dm::INTAKEITEM& item) override {
        kinds.push_back(item.kind ? item.kind : u"");
        scripts.push_back(item.script ? item.script : u"");
    }
    std::vector<std::u16string> kinds, scripts;
};

// Plays the user in the channel dialog: selecting means setting CHF_SELECTED on the channel's node
// in the global list, so the channels must be in that list before Run is called.
struct ChooseTest : dm::IChannelDialog {
    int Run(void*) override {
        for (CCHANNEL* c = Channel_First(); c; c = c->next)
            if (c->name && *c->name == u"テスト") c->flags |= CHF_SELECTED;
        return 0;
    }
};

// Counts the ticks that the real timer delivers.
struct CountingTimers : dm::ITimerHost {
    // Holds a reference, not a copy: the wrapped host must outlive this object.
    explicit CountingTimers(dm::ITimerHost& real) : real(real) {}
    bool StartTimer(unsigned id, unsigned ms, std::function<void()> tick) override {
        // The tick runs after StartTimer has returned, so the lambda keeps its own copy of it. It
        // also captures this, so the object must stay alive while a timer runs.
        return real.StartTimer(id, ms, [this, tick] {
            ++ticks;
            tick();
        });
    }
    void StopTimer(unsigned id) override { real.StopTimer(id); }
    dm::ITimerHost& real;
    int ticks = 0;
};

struct NoBox : dm::ISendChannelBox {
    void Refill() override {}
};

// Counts the WM_USER + 1 messages that MainProc swallows. Its address is also the last argument of
// ChainAttach and has to be the same one in ChainDetach.
int g_clientStates = 0;
LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 1) {
        ++g_clientStates;
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

// The server's address as run_with_server.sh bound it.
std::string ServerHost() {
    // An empty variable counts as unset; both give the IPv4 loopback address.
    const char* bind = std::getenv("DM_BOTTLE_BIND");
    return bind && *bind ? bind : "127.0.0.1";
}

// The process id in the name keeps runs at the same time apart. The trailing backslash is needed
// because callers append file names directly, as in folder + u"Drifmar_cfg.txt".
std::u16string TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"dm-wine-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    // wchar_t has 16 bits on Windows, so copying unit by unit into char16_t loses nothing.
    return std::u16string(folder.begin(), folder.end());
}

}  // namespace

TEST(WineEndToEnd, ConnectSendReceiveOnRealTimers) {
    // Checked before Winsock, the window and the folder are set up, so a skipped run leaves
    // nothing to undo.
    const char* ports = std::getenv("DM_BOTTLE_PORTS");
    if (!ports || !*ports) GTEST_SKIP() << "DM_BOTTLE_PORTS not set: run through run_with_server.sh";
    int http = 0, stream = 0, keep = 0;
    // sscanf returns how many numbers it read: "80,9871" would give 2 and stop the test here,
    // before a port of 0 is used.
    ASSERT_EQ(3, std::sscanf(ports, "%d,%d,%d", &http, &stream, &keep));

    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    std::u16string folder = TempFolder();
    dm::SetModuleFolderForTests(folder);
    Boxes boxes;
    // The prompt is a pointer to a local, so it is set back to null before the test returns.
    dm::SetPrompt(&boxes);

    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DmWineEndToEnd";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    // The window's own procedure is the first of its chain, as the main window registers it.
    ASSERT_NE(nullptr, ChainAttach(window, MainProc, &g_clientStates));

    {
        // This block ends before the window is destroyed, so the timer hosts, the message sink and
        // the client, which all work on the window, are gone by then.
        CCONFIGFILE config(folder + u"Drifmar_cfg.txt");
        // The name gives a dead address first (nothing listens on 127.0.0.2) and the server's
        // second: the client goes on to the second.
        struct Names : dm::IHostResolver {
            dm::HostAddresses Lookup(const std::string& host) override {
                // Other names give an empty list. That also ends the lookup if ResolveHost comes
                // back to this resolver with one of the two addresses below.
                if (host != "bottles.test") return {};
                dm::HostAddresses dead = dm::ResolveHost("127.0.0.2", *this);
                dm::HostAddresses live = dm::ResolveHost(ServerHost(), *this);
                dead.insert(dead.end(), live.begin(), live.end());
                return dead;
            }
        } names;
        // DM_BOTTLE_NAME: a name for the platform's resolver (run_with_server.sh --hosts).
        const char* realName = std::getenv("DM_BOTTLE_NAME");
        // Presence alone counts here: even an empty DM_TWO_ADDRESSES switches the two-address run
        // on.
        const bool twoAddresses = std::getenv("DM_TWO_ADDRESSES") != nullptr;
        // A real name wins over the two-address name, and the plain address is used when neither
        // is set. KEEP.Host below takes the plain address in each case.
        const std::string host = realName && *realName ? realName : twoAddresses ? "bottles.test" : ServerHost();
        config.SetValue("SLPP.Host", CONFIGVALUE::Text(host, true));
        config.SetValue("SLPP.HttpPort", CONFIGVALUE::Int(http));
        config.SetValue("SLPP.StreamPort", CONFIGVALUE::Int(stream));
        config.SetValue("KEEP.Host", CONFIGVALUE::Text(ServerHost(), true));
        config.SetValue("KEEP.Port", CONFIGVALUE::Int(keep));
        config.SetValue("KEEP.Interval", CONFIGVALUE::Int(1000));
        config.SetValue("WndMain.Property", CONFIGVALUE::Int(5207));

        CWIN32TIMERHOST<2> realPollTimers(window);
        CountingTimers pollTimers(realPollTimers);
        CWIN32TIMERHOST<3> keepTimers(window);
        CWIN32CLIENTMESSAGES messages(window);
        Intake intake;
        ChooseTest dialog;
        NoBox box;
        // The context holds plain pointers to the locals above. They have to outlive the client,
        // which is why the client is reset explicitly at the end of the block.
        dm::CLIENTCONTEXT context;
        context.window = window;
        context.config = &config;
        context.pollTimers = &pollTimers;
        context.keepTimers = &keepTimers;
        context.messages = &messages;
        context.intake = &intake;
        context.channelDialog = &dialog;
        context.sendChannelBox = &box;
        if (twoAddresses) context.resolver = &names;

        auto client = std::make_unique<CBIC_SLPPCLIENT>();
        ASSERT_EQ(0, client->Attach(&context));
        ASSERT_EQ(0, client->Connect());
        // Joining is finished when the channel exists, carries CHF_JOINED and the client accepts a
        // send. The null test comes first because the channel is unknown until the list has
        // arrived.
        auto joined = [&] {
            CCHANNEL* c = Channel_Find(u"テスト");
            return c && (c->flags & CHF_JOINED) && client->Can(kCanSend);
        };
        // Describes how far the connection got, for the message of a failed wait. Characters
        // outside ASCII in the box texts become '?', as the message is a narrow string.
        auto where = [&] {
            std::string w = "luid=" + std::to_string(config.Has("SLPP.LUID")) +
                            " stream=" + std::to_string(client->Connection().StreamOpen()) +
                            " http=" + std::to_string(client->Connection().HttpOpen()) +
                            " timer=" + std::to_string(client->Connection().TimerRunning()) +
                            " boxes=" + std::to_string(boxes.texts.size()) +
                            " ticks=" + std::to_string(pollTimers.ticks) +
                            " channels=" + std::to_string(Channel_First() != nullptr);
            for (auto& b : boxes.texts)
                for (char16_t c : b) w += c < 0x80 ? static_cast<char>(c) : '?';
            return w;
        };
        // Timer ticks and client messages reach the window through the message queue, so the test
        // has to pump while it waits; a plain sleep would stop the client.
        ASSERT_TRUE(PumpUntil(joined, 20000)) << where();
        // The test never set this key and the folder is new, so its presence shows that an id was
        // obtained during the connect.
        EXPECT_TRUE(config.Has("SLPP.LUID"));
        EXPECT_TRUE(client->KeepAlive().Socket().Sending());
        const bool ipv6 = ServerHost().find(':') != std::string::npos;
        EXPECT_EQ(ipv6 ? dm::AddressFamily::kIPv6 : dm::AddressFamily::kIPv4, client->Connection().StreamFamily());

        ASSERT_EQ(0, client->Request_sendBroadcast(u"テスト", nullptr, u"\\h\\s[0]ワイン\\e"));
        // Waiting on scripts is enough to read both vectors, because LogIntake adds the kind
        // before the script.
        ASSERT_TRUE(PumpUntil([&] { return !intake.scripts.empty(); }, 10000));
        EXPECT_EQ(u"$broadcastMessage", intake.kinds[0]);
        EXPECT_EQ(u"\\h\\s[0]ワイン\\e", intake.scripts[0]);
        // The accepted bottle posts the clear command; the state messages reach the window.
        ASSERT_TRUE(PumpUntil([&] { return client->Can(kCanSend); }, 5000));
        EXPECT_GT(g_clientStates, 0);
        EXPECT_TRUE(boxes.texts.empty());

        // A disconnect that was asked for must make connecting possible again and show no box.
        client->Disconnect();
        EXPECT_TRUE(client->Can(kCanConnect));
        EXPECT_TRUE(boxes.texts.empty());
        client.reset();
    }
    // The channel list is global and outlives the client, so it is emptied for the tests that
    // follow.
    ChannelList_Clear();
    ChainDetach(window, MainProc, &g_clientStates);
    DestroyWindow(window);
    dm::SetPrompt(nullptr);
    dm::SetModuleFolderForTests(u"");
    // RemoveDirectoryW removes only an empty folder, so both files go first. A file that does not
    // exist just makes DeleteFileW fail, which does no harm here.
    for (const char16_t* name : {u"Drifmar_cfg.txt", u"Drifmar_log.txt"}) DeleteFileW(dm::Wide(folder + name));
    RemoveDirectoryW(dm::Wide(folder));
    WSACleanup();
}

// Winsock's way of refusing a connection (reported in select's except set) and a host that
// cannot be resolved both end as the codes of the design, without a server.
TEST(WineSockets, RefusedConnectAndUnknownHost) {
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    // Reports success but never ticks, so the codes and reasons below come from the calls
    // themselves and not from later polling.
    struct Timers : dm::ITimerHost {
        bool StartTimer(unsigned, unsigned, std::function<void()>) override { return true; }
        void StopTimer(unsigned) override {}
    } timers;
    struct Names : dm::IHostResolver {
        dm::HostAddresses Lookup(const std::string&) override { return {}; }
    } names;
    std::vector<std::string> reasons;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through the user argument. Each entry is the event name, a space and the first value.
    auto record = [](const char* name, const char* const*, const char* const* values, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(name) + " " + values[0]);
        return 0;
    };
    CBIC_SLPPSOCKET socket;
    ASSERT_EQ(0, socket.Attach(&timers, "agent", "127.0.0.1", record, &reasons, 2));
    socket.SetPorts(1, 1);  // nothing listens there
    // Open tries the stream connection and Request_getNewId the HTTP one. The last three digits of
    // each reason repeat the returned code: 0x105 gives 120105 for the stream and 150105 for HTTP.
    EXPECT_EQ(0x105, socket.Open("L"));
    EXPECT_EQ(0x105, socket.Request_getNewId());
    socket.Detach();
    // The same socket is attached again after Detach, now with a name that the stub resolver
    // answers with an empty list.
    ASSERT_EQ(0, socket.Attach(&timers, "agent", "no.such.host", record, &reasons, 2));
    socket.SetResolver(&names);
    EXPECT_EQ(0x103, socket.Request_getNewId());
    socket.Detach();
    // Stops before the indexing below if entries are missing. More than three are allowed, so the
    // last reason is searched for and not expected at a fixed index.
    ASSERT_GE(reasons.size(), 3u);
    EXPECT_EQ(":SLPP_Disconnect 120105", reasons[0]);
    EXPECT_EQ(":HTTP_Disconnect 150105", reasons[1]);
    EXPECT_NE(reasons.end(), std::find(reasons.begin(), reasons.end(), ":HTTP_Disconnect 150103"));
    WSACleanup();
}
