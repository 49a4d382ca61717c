// RDP_Dispatch fed with arbitrary messages: the input is cut like a pushed block (first line
// the name, then "key: value" lines) and handed to a client attached to inert fakes.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "client/server/stream_blocks.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "common/util/user_prompt.h"

namespace {

struct Quiet : dm::IUserPrompt {
    // Answers at once with OK, so a handler that asks the user never blocks the run.
    int MessageBox(void*, const std::u16string&, const std::u16string&, unsigned) override { return dm::kIdOk; }
};
struct NoTimers : dm::ITimerHost {
    // Reports success but drops the callback: no timed work ever fires through this host.
    bool StartTimer(unsigned, unsigned, std::function<void()>) override { return true; }
    void StopTimer(unsigned) override {}
};
struct NoMessages : dm::IClientMessageSink {
    void PostClientState() override {}
    void PostCommand(unsigned) override {}
};
struct NoIntake : dm::ILogIntakeSink {
    void LogIntake(const dm::INTAKEITEM&) override {}
};
struct PickAll : dm::IChannelDialog {
    int Run(void*) override {
        // Walks the whole channel list and only adds the selected flag, so other flags stay as
        // they were.
        for (CCHANNEL* c = Channel_First(); c; c = c->next) c->flags |= CHF_SELECTED;
        return 0;
    }
};
struct NoBox : dm::ISendChannelBox {
    void Refill() override {}
};
// Every name resolves to nothing, so no handler reaches the network.
struct NoNames : dm::IHostResolver {
    dm::HostAddresses Lookup(const std::string&) override { return {}; }
};

// The context holds plain pointers to the fakes and the config owned here. The client is declared
// last, so it is destroyed first, while everything it was attached to still exists.
struct World {
    std::string folder;
    Quiet prompt;
    NoTimers timers;
    NoMessages messages;
    NoIntake intake;
    PickAll dialog;
    NoBox box;
    NoNames names;
    std::unique_ptr<CCONFIGFILE> config;
    dm::CLIENTCONTEXT context;
    CBIC_SLPPCLIENT client;
    World() {
        char pattern[] = "/tmp/dm-fuzz-dispatch-XXXXXX";
        // mkdtemp fills in the pattern in place. The slash added here lets file names be appended
        // directly, as the destructor does.
        folder = std::string(mkdtemp(pattern)) + "/";
        dm::SetModuleFolderForTests(std::u16string(folder.begin(), folder.end()));
        dm::SetPrompt(&prompt);
        config = std::make_unique<CCONFIGFILE>(std::u16string(folder.begin(), folder.end()) + u"Drifmar_cfg.txt");
        config->SetValue("SLPP.Host", CONFIGVALUE::Text("bottle.invalid", true));
        config->SetValue("KEEP.Host", CONFIGVALUE::Text("keep.invalid", true));
        config->SetValue("WndMain.Property", CONFIGVALUE::Int(5207));
        context.window = this;
        context.config = config.get();
        context.pollTimers = &timers;
        context.keepTimers = &timers;
        context.messages = &messages;
        context.intake = &intake;
        context.channelDialog = &dialog;
        context.sendChannelBox = &box;
        context.resolver = &names;
        // Attached last, once every pointer in the context is set.
        client.Attach(&context);
    }
    ~World() {
        client.Detach();
        // rmdir removes only an empty folder, so both files must go first.
        for (const char* name : {"Drifmar_log.txt", "Drifmar_cfg.txt"}) std::remove((folder + name).c_str());
        rmdir(folder.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the whole process, so client, channel and config state
    // carries over from one input to the next.
    static World world;
    static unsigned runs = 0;
    // The count rises before the test, so the first reset comes on run 4096, not on the first run.
    if (++runs % 4096 == 0) {  // the diagnostic log would grow without end
        std::remove((world.folder + "Drifmar_log.txt").c_str());
        world.config->Clear();
        world.config->SetValue("SLPP.Host", CONFIGVALUE::Text("bottle.invalid", true));
        world.config->SetValue("KEEP.Host", CONFIGVALUE::Text("keep.invalid", true));
        ChannelList_Clear();
    }
    // Set before every input and after the reset above, so each message starts with the same LUID
    // whatever earlier ones left behind.
    world.config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    // The explicit size keeps zero bytes inside the input.
    std::string block(reinterpret_cast<const char*>(data), size);
    std::vector<const char*> keys, values;
    // The handler goes in as a plain function pointer, with the client as its context argument.
    // The result is ignored: no return value counts as a failure.
    dm::ParseStreamBlock(block, &CBIC_SLPPCLIENT::RDP_Dispatch, &world.client, keys, values);
    return 0;
}
