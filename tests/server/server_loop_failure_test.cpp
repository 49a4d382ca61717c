// A handler that throws on one of the server's event loops: the server logs one line and stops
// in order (its streams closed, every loop ended) and says it failed, rather than the process
// ending in std::terminate.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "server/bottle_server.h"
#include "server/channel_config.h"
#include "server/sqlite_storage.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Runs the whole life of a server for loop 0, 1 and 2 in turn, with a new store, hub and log for
// each, so one failure leaves nothing behind for the next. The trace names the loop in any failed
// check.
TEST(BottleServerLoops, AHandlerThatThrowsStopsTheServerInOrder) {
  for (std::size_t failing : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE("loop " + std::to_string(failing));
    std::string folder = TempFolder(), error;
    bsv::SqliteStorage store;
    ASSERT_TRUE(store.Open(folder + "/bottles.db", false, error)) << error;
    std::vector<bsv::Channel> channels;
    ASSERT_TRUE(bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels, error)) << error;
    // The sink runs on whichever thread logs, so the lines need a lock while the test's thread
    // reads them.
    std::mutex mutex;
    std::vector<std::string> lines;
    bsv::EventLog log;
    log.SetSink([&](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    });
    asio::io_context io;
    bsv::StreamHub hub;
    bsv::ServerOptions options = TestServer::Defaults();  // three loops: streams on 1 and 2
    bsv::BottleService service(store, channels, hub, log, options.service);
    bsv::BottleServer server(io, service, log, options);
    ASSERT_TRUE(server.Start(error)) << error;
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    // Loop 0 is run by the test itself. RunLoop hands the text of an exception to the callback,
    // and the promise is kept once RunLoop has returned, so a ready future means loop 0 has ended.
    std::thread main_loop([&] {
      bsv::RunLoop(io, [&](const std::string& what) { server.LoopFailed(0, what); });
      ended.set_value();
    });

    std::string luid = Value(Bottle2(server.ports().http, {"Command: getNewId", "Agent: x"}), "NewID");
    StreamClient on_one(server.ports().stream, luid), on_two(server.ports().stream, luid);
    // A block from both streams proves they were open before the fault; otherwise the empty reads
    // at the end would prove nothing.
    ASSERT_NE(on_one.NextBlock(), "") << "the first stream was never accepted";
    ASSERT_NE(on_two.NextBlock(), "") << "the second stream was never accepted";

    asio::post(server.loops().at(failing), [] { throw std::runtime_error("a fault of the handler"); });
    bool stopped = end.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Forces loop 0 to return after a timeout, or the join would hang and hide the failure.
    if (!stopped) io.stop();
    main_loop.join();
    ASSERT_TRUE(stopped) << "the server never stopped after loop " << failing << " threw";
    EXPECT_TRUE(server.failed());
    EXPECT_EQ(on_one.NextBlock(), "");
    EXPECT_EQ(on_two.NextBlock(), "");
    std::string said = "event loop " + std::to_string(failing) + " failed (a fault of the handler), stopping";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << "no line, or more than one, says: " << said;
  }
}

}  // namespace
