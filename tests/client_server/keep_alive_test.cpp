// The keep-alive sender: datagrams on the 500 ms grid of timer 3, driven by a hand-set clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/client_server/client_fixture.h"

using namespace testing_cs;

namespace {

// A UDP socket on loopback (IPv4, or ::1 on a port of the test's choosing) that counts what
// arrives.
class UdpReceiver {
public:
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa)) << "no loopback port for the receiver";
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    explicit UdpReceiver(std::uint16_t ipv6Port) : port_(ipv6Port) {
        fd_ = ::socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(ipv6Port);
        EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa)) << "no port " << ipv6Port << " on ::1";
    }
    ~UdpReceiver() { ::close(fd_); }
    std::uint16_t Port() const { return port_; }
    // Datagrams that arrive within `waitMs` (each one byte long).
    int Drain(int waitMs = 50) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, waitMs);
        int n = 0;
        char buf[16];
        for (;;) {
            ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (r < 0) break;
            EXPECT_EQ(1, r);
            ++n;
        }
        return n;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class KeepAlive : public ClientFixture {
protected:
    // Port and interval have to be in place before a test calls Attach, which already refuses bad
    // values.
    void SetUp() override {
        ClientFixture::SetUp();
        config->SetValue("KEEP.Port", CONFIGVALUE::Int(udp.Port()));
        config->SetValue("KEEP.Interval", CONFIGVALUE::Int(1200));
    }
    // Ticks timer 3 every 500 ms of the clock for `ms`; returns the tick times that sent.
    std::vector<std::uint32_t> Run(CBIC_KEEPCLIENT& keep, std::uint32_t ms) {
        std::vector<std::uint32_t> sent;
        // The end is included, so 500 gives two ticks, at 0 and at 500, and the clock is left one
        // step past the last tick.
        for (std::uint32_t t = 0; t <= ms; t += 500) {
            timers.Fire(3);
            if (udp.Drain(20) > 0) sent.push_back(t);
            clock.tick += 500;
        }
        return sent;
    }
    UdpReceiver udp;
};

}  // namespace

TEST_F(KeepAlive, IntervalOf1200GivesDatagramsEvery1500) {
    CBIC_KEEPCLIENT keep;
    ASSERT_EQ(0, keep.Attach(&context));
    ASSERT_EQ(0, keep.Connect());
    EXPECT_TRUE(timers.Running(3));
    EXPECT_EQ(500u, timers.Interval(3));
    // A datagram goes out on the first tick at least 1200 ms after the last one. At 500 and 1000
    // it is too early, so 1500 is the first that fits, and the spacing is 1500 instead of 1200.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1500, 3000, 4500}), Run(keep, 5000));
}

TEST_F(KeepAlive, StreamLossStopsAndTheNextStreamResumesNoEarlierThanOneInterval) {
    CBIC_KEEPCLIENT keep;
    ASSERT_EQ(0, keep.Attach(&context));
    ASSERT_EQ(0, keep.Connect());
    // The first tick of Run sends at this time, so it is the moment of the last datagram for the
    // rest of the test.
    const std::uint32_t first = clock.tick;
    EXPECT_EQ((std::vector<std::uint32_t>{0}), Run(keep, 500));
    keep.Disconnect();
    EXPECT_TRUE(timers.Running(3));  // the timer keeps running, its ticks do nothing
    EXPECT_TRUE(Run(keep, 1000).empty());
    // The time of the last datagram must outlive Disconnect. The ticks of the next Run come 500,
    // 1000 and 1500 ms after it, and only the third has passed 1200. A sender that forgot the time
    // would send at once.
    clock.tick = first + 500;  // the next stream comes 500 ms after the last datagram
    ASSERT_EQ(0, keep.Connect());
    EXPECT_EQ((std::vector<std::uint32_t>{1000}), Run(keep, 1000));  // 1500 ms after it
}

TEST_F(KeepAlive, TickCountWrapKeepsTheInterval) {
    // The counter wraps between the ticks at 500 and 1000, where it reads 299. Only an unsigned
    // difference still gives 1000 there and 1500 on the next tick; comparing absolute times would
    // break the grid.
    clock.tick = 0xFFFFFFFFu - 700;
    CBIC_KEEPCLIENT keep;
    ASSERT_EQ(0, keep.Attach(&context));
    ASSERT_EQ(0, keep.Connect());
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1500, 3000}), Run(keep, 3500));
}

TEST_F(KeepAlive, SecondConnectStopsTheSender) {
    CBIC_KEEPCLIENT keep;
    ASSERT_EQ(0, keep.Attach(&context));
    ASSERT_EQ(0, keep.Connect());
    // The second call is not just refused: it also ends the sending that the first one started.
    EXPECT_EQ(0x102, keep.Connect());
    EXPECT_FALSE(keep.Socket().Sending());
    EXPECT_TRUE(Run(keep, 2000).empty());
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_KEEPCLIENT.Connect: ErrorCode 0x00000102."));
}

TEST_F(KeepAlive, UnresolvableOrMissingSettingsSendNothing) {
    config->SetValue("KEEP.Host", CONFIGVALUE::Text("", true));
    {
        CBIC_KEEPCLIENT keep;
        ASSERT_EQ(0, keep.Attach(&context));
        // The host is checked in Connect, so Attach still succeeds. A bad port or interval is
        // caught by Attach, and Connect then gives the same 0x101.
        EXPECT_EQ(0x103, keep.Connect());
        EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_KEEPCLIENT.Connect: ErrorCode 0x00000103."));
        EXPECT_FALSE(timers.Running(3));
    }
    config->SetValue("KEEP.Host", CONFIGVALUE::Text("127.0.0.1", true));
    for (const char* key : {"KEEP.Port", "KEEP.Interval"}) {
        // Both settings are made valid again first, so that only the one under test is wrong:
        // 65536 is one more than a 16-bit port can hold, and the interval becomes 0.
        config->SetValue("KEEP.Port", CONFIGVALUE::Int(udp.Port()));
        config->SetValue("KEEP.Interval", CONFIGVALUE::Int(1200));
        config->SetValue(key, CONFIGVALUE::Int(std::string(key) == "KEEP.Port" ? 65536 : 0));
        CBIC_KEEPCLIENT keep;
        EXPECT_EQ(0x101, keep.Attach(&context)) << key;
        EXPECT_EQ(0x101, keep.Connect()) << key;
        EXPECT_TRUE(Run(keep, 1000).empty()) << key;
    }
}

// The 200 status of the stream is enough to start the sender; no channel has to be joined.
TEST_F(KeepAlive, StreamStatusStartsItAndDisconnectStopsIt) {
    AttachClient();
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(stream.AcceptClient());
    stream.Send("HTTP/1.0 200 OK\r\nX: y\r\n\r\n");
    ASSERT_TRUE(Pump([&] { return client->KeepAlive().Socket().Sending(); }));
    timers.Fire(3);
    EXPECT_EQ(1, udp.Drain(1000));
    client->Disconnect();
    // Far more than the interval of 1200, so the silence comes from the disconnect and not from a
    // datagram that is not yet due.
    clock.tick += 5000;
    timers.Fire(3);
    EXPECT_EQ(0, udp.Drain(50));
}

// A keep-alive host with an IPv4 and an IPv6 address: the datagrams go to the one of the
// stream's family. The stream here runs over ::1 (the server's name is an IPv6 address).
TEST_F(KeepAlive, DatagramsGoToAnAddressOfTheStreamsFamily) {
    struct Names : dm::IHostResolver {
        dm::HostAddresses Lookup(const std::string& host) override {
            if (host != "keep.test") return {};
            std::array<std::uint8_t, 16> loopback6{};
            loopback6[15] = 1;
            return {dm::HostAddress::IPv4(htonl(INADDR_LOOPBACK)), dm::HostAddress::IPv6(loopback6)};
        }
    } names;
    UdpReceiver udp6(udp.Port());
    FakeHttpPeer http6("::1", 0);
    FakeStreamPeer stream6("::1", 0);
    http6.Queue(HttpReply("Command: getChannels\nResult: OK\nCount: 0\n"));
    context.resolver = &names;
    config->SetValue("KEEP.Host", CONFIGVALUE::Text("keep.test", true));
    config->SetValue("SLPP.Host", CONFIGVALUE::Text("::1", true));
    config->SetValue("SLPP.HttpPort", CONFIGVALUE::Int(http6.Port()));
    config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(stream6.Port()));
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(stream6.AcceptClient()) << "the stream never reached ::1";
    EXPECT_EQ(dm::AddressFamily::kIPv6, client->Connection().StreamFamily());
    stream6.Send("HTTP/1.0 200 OK\r\nX: y\r\n\r\n");
    ASSERT_TRUE(Pump([&] { return client->KeepAlive().Socket().Sending(); })) << "the keep-alive never started";
    timers.Fire(3);
    EXPECT_EQ(1, udp6.Drain(1000)) << "no datagram on ::1";
    EXPECT_EQ(0, udp.Drain(50)) << "a datagram went to the IPv4 address";
    client->Disconnect();

    // Without a stream of a family, the host's first address is taken.
    CBIC_KEEPSOCKET& socket = client->KeepAlive().Socket();
    ASSERT_EQ(0, socket.Connect(dm::AddressFamily::kAny));
    clock.tick += 5000;
    socket.Tick();
    EXPECT_EQ(1, udp.Drain(1000)) << "no datagram on 127.0.0.1";
    EXPECT_EQ(0, udp6.Drain(50));
}
