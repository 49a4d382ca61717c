// The command layer on arbitrary bodies, with an in-memory database: a body goes to
// bottle2.cgi, then to fetchlog.cgi. Every reply must be a whole HTTP/1.0 200 reply.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "server/bottle_service.h"
#include "server/sqlite_storage.h"

namespace {

struct World {
  World() {
    std::string error;
    store.Open(":memory:", false, error);
    bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels, error);
    log.SetSink([](const std::string&) {});
    service = std::make_unique<bsv::BottleService>(store, channels, hub, log);
  }
  bsv::SqliteStorage store;
  std::vector<bsv::Channel> channels;
  bsv::StreamHub hub;
  bsv::EventLog log{nullptr};
  std::unique_ptr<bsv::BottleService> service;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh database now and then, so that the users made by getNewId do not pile up.
  static std::unique_ptr<World> world;
  static unsigned runs = 0;
  if (!world || ++runs % 50000 == 0) world = std::make_unique<World>();
  std::string body(reinterpret_cast<const char*>(data), size);
  for (const std::string& reply : {world->service->HandleBottle2(body), world->service->HandleFetchLog(body)}) {
    if (reply.compare(0, 17, "HTTP/1.0 200 OK\r\n") != 0) __builtin_trap();
  }
  return 0;
}
