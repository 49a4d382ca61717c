// A client object on fakes of the main window: recorded posts, log intake, dialogs answered
// by the test, a configuration file in a temporary folder, and loopback peers for the server.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "tests/client_server/test_support.h"

namespace testing_cs {

// Posts are recorded and not carried out, so a test reads the count or the list after the call.
// Commands keep their order.
struct FakeMessages : dm::IClientMessageSink {
    void PostClientState() override { ++states; }
    void PostCommand(unsigned command) override { commands.push_back(command); }
    int states = 0;
    std::vector<unsigned> commands;
};

// LogIntake fills this by position, so the order of the members here must match the order of its
// initialiser list.
struct IntakeRecord {
    std::string kind, date, channel, ghost, votes, agrees, script, mid, owner;
    int append = 0;
};

struct FakeIntake : dm::ILogIntakeSink {
    // Encodes each UTF-16 unit by itself, so test texts must stay within U+FFFF. U+30CF, for
    // example, becomes E3 83 8F. Null gives "(none)", which lets a test tell an absent field from
    // an empty one.
    static std::string U8(const char16_t* t) {
        if (!t) return "(none)";
        std::string out;
        for (; *t; ++t) {
            char16_t c = *t;
            if (c < 0x80) out += static_cast<char>(c);
            else if (c < 0x800) out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
            else
                out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    }
    // The item holds pointers, so the texts are converted to strings of our own here and can be
    // checked after the delivering call has returned.
    void LogIntake(const dm::INTAKEITEM& i) override {
        items.push_back({U8(i.kind), U8(i.date), U8(i.channel), U8(i.ghost), U8(i.votes), U8(i.agrees), U8(i.script),
                         U8(i.mid), U8(i.ownerText), i.append});
    }
    // With `keepFeed`, a download's lines are kept as the log panel keeps them, not taken in.
    void TakeLogFeed(std::unique_ptr<dm::ILogLineFeed> f) override {
        if (keepFeed) feed = std::move(f);
        else dm::ILogIntakeSink::TakeLogFeed(std::move(f));
    }
    std::vector<IntakeRecord> items;
    bool keepFeed = false;
    std::unique_ptr<dm::ILogLineFeed> feed;
};

// Chooses the channels whose names are listed (all when `chooseAll`), or cancels.
struct FakeChannelDialog : dm::IChannelDialog {
    // The list is counted before the cancel check, so channelsSeen is valid for a cancelled run
    // too. The result is -1 for cancel and 0 for accept, and a cancelled run leaves the flags as
    // they were.
    int Run(void*) override {
        ++runs;
        channelsSeen = 0;
        for (CCHANNEL* c = Channel_First(); c; c = c->next) ++channelsSeen;
        if (cancel) return -1;
        for (CCHANNEL* c = Channel_First(); c; c = c->next) {
            bool pick = chooseAll;
            // The name is optional and is tested before it is read. With `chooseAll` the value
            // starts true, and no name in the loop can turn it back.
            for (auto& n : choose) pick = pick || (c->name && *c->name == n);
            if (pick) c->flags |= CHF_SELECTED;
            else c->flags &= static_cast<std::uint8_t>(~CHF_SELECTED);
        }
        return 0;
    }
    int runs = 0, channelsSeen = 0;
    bool cancel = false, chooseAll = true;
    std::vector<std::u16string> choose;
};

struct FakeDownloadDialog : dm::ILogDownloadDialog {
    // The caller's choice is written only on acceptance; a cancelled run leaves it untouched.
    int Run(void*, dm::LOGDOWNLOADCHOICE& c) override {
        ++runs;
        if (cancel) return -1;
        c = choice;
        return 0;
    }
    int runs = 0;
    bool cancel = false;
    dm::LOGDOWNLOADCHOICE choice;
};

struct FakeChannelBox : dm::ISendChannelBox {
    void Refill() override { ++refills; }
    int refills = 0;
};

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        // The path is widened byte by byte, here and in Path, which is right for an ASCII folder
        // name.
        dm::SetModuleFolderForTests(std::u16string(folder.begin(), folder.end()));
        dm::SetPrompt(&prompt);
        dm::SetClock(&clock);
        config = std::make_unique<CCONFIGFILE>(Path("Drifmar_cfg.txt"));
        config->SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
        // The peers are members and exist before SetUp runs, so their ports are known by now and
        // can go into the settings.
        config->SetValue("SLPP.HttpPort", CONFIGVALUE::Int(http.Port()));
        config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(stream.Port()));
        config->SetValue("WndMain.Property", CONFIGVALUE::Int(5207));
        config->SetValue("KEEP.Host", CONFIGVALUE::Text("127.0.0.1", true));
        config->SetValue("KEEP.Port", CONFIGVALUE::Int(9));
        config->SetValue("KEEP.Interval", CONFIGVALUE::Int(5000));
        // The context holds plain pointers to members of the fixture. They must stay valid for as
        // long as the client lives.
        context.window = this;
        context.config = config.get();
        context.pollTimers = &timers;
        context.keepTimers = &timers;
        context.messages = &messages;
        context.intake = &intake;
        context.channelDialog = &channelDialog;
        context.downloadDialog = &downloadDialog;
        context.sendChannelBox = &channelBox;
    }
    void TearDown() override {
        // The client goes first, while the fakes, the settings and the folder still exist. The
        // channel list and the hooks below are global, so they are reset to keep one test from
        // affecting the next.
        client.reset();
        ChannelList_Clear();
        dm::SetPrompt(nullptr);
        dm::SetClock(nullptr);
        dm::SetModuleFolderForTests(u"");
        RemoveFolder(folder);
    }
    std::u16string Path(const std::string& name) {
        std::string p = folder + name;
        return std::u16string(p.begin(), p.end());
    }
    // A failed ASSERT leaves only this function, not the calling test. The assignment builds the
    // new client before it destroys an old one, so a test that attaches repeatedly resets `client`
    // first.
    void AttachClient() {
        client = std::make_unique<CBIC_SLPPCLIENT>();
        ASSERT_EQ(0, client->Attach(&context));
    }
    std::string DiagnosticLog() { return ReadFile(folder + "Drifmar_log.txt"); }
    bool Pump(const std::function<bool()>& done, int ms = 5000) { return PumpUntil(client->Connection(), done, ms); }
    // Calls the dispatcher with a message of "key: value" lines (a value of "\x01" = absent).
    int Deliver(const char* name, const std::vector<std::pair<std::string, std::string>>& fields) {
        // These lists borrow the texts of `fields`, so the pointers are good only during the call.
        std::vector<const char*> keys, values;
        for (auto& f : fields) {
            keys.push_back(f.first.c_str());
            values.push_back(f.second == "\x01" ? nullptr : f.second.c_str());
        }
        // A null key ends the lists. A null value cannot do so, as it also stands for an absent
        // value.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        return CBIC_SLPPCLIENT::RDP_Dispatch(name, keys.data(), values.data(), client.get());
    }
    // at() throws when the box was not shown, so the test fails instead of reading past the end.
    std::string BoxText(std::size_t i) { return FakeIntake::U8(prompt.boxes.at(i).first.c_str()); }

    std::string folder;
    FakePrompt prompt;
    FakeClock clock;
    FakeTimerHost timers;
    FakeMessages messages;
    FakeIntake intake;
    FakeChannelDialog channelDialog;
    FakeDownloadDialog downloadDialog;
    FakeChannelBox channelBox;
    FakeHttpPeer http;
    FakeStreamPeer stream;
    // Created in SetUp, because its path needs the temporary folder.
    std::unique_ptr<CCONFIGFILE> config;
    dm::CLIENTCONTEXT context;
    // Declared last and therefore destroyed first, before the context and the fakes it points to.
    std::unique_ptr<CBIC_SLPPCLIENT> client;
};

}  // namespace testing_cs
