/*
 * Opens one of two databases behind BottleStorage and drives it from start to shutdown. Open fills
 * either pg_ or sqlite_, and every later method picks its path by testing which pointer is set.
 * The calls go in order: Open, then Serve before requests are taken, Stop while the loops wind
 * down, and Close after them. Serve does work on PostgreSQL only.
 */
#include "server/storage_backend.h"

#include <unistd.h>

#include "server/bottle_service.h"
#include "server/cluster_feed.h"
#include "server/event_log.h"
#include "server/pg_storage.h"
#include "server/sqlite_storage.h"

namespace bsv {

namespace {

bool IsPostgresUri(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

}  // namespace

std::unique_ptr<StorageBackend> StorageBackend::Open(asio::io_context& io, const StorageChoice& choice, EventLog& log,
                                                     std::string& error) {
  // Plain new, because the constructor is private and make_unique could not reach it. An early
  // return of nullptr destroys whatever was built so far.
  std::unique_ptr<StorageBackend> b(new StorageBackend(io, log));
  if (IsPostgresUri(choice.db)) {
    b->uri_ = choice.db;
    b->node_ = choice.node;
    if (b->node_.empty()) {
      char host[256] = {};
      // One byte less than the buffer is offered, so the last byte stays zero and the name is
      // terminated even if it was cut.
      gethostname(host, sizeof host - 1);
      // Host "alpha" with stream port 9871 becomes "alpha:9871". With port 0 the process id takes
      // its place, which keeps two servers on one host apart.
      b->node_ = std::string(host) + ":" + std::to_string(choice.stream_port ? choice.stream_port : getpid());
    }
    PgOptions pg_options;
    pg_options.application_name = "bottle-server " + b->node_;
    b->pg_ = std::make_unique<PgStorage>(io, choice.db, pg_options);
    std::int64_t bottles = 0;
    std::string why;
    if (!b->pg_->Open(why, &bottles)) {
      error = "cannot open the database: " + why;
      return nullptr;
    }
    b->pg_->SetLog([&log](const std::string& line) { log.Line(line); });
    // The URI is not logged: it may carry a password.
    log.Line("database: PostgreSQL (" + std::to_string(bottles) + " bottles), node " + b->node_);
    return b;
  }
  b->sqlite_ = std::make_unique<SqliteStorage>();
  std::string why;
  if (!b->sqlite_->Open(choice.db, choice.full_sync, why)) {
    error = "cannot open the database " + choice.db + ": " + why;
    return nullptr;
  }
  log.Line("database: " + choice.db + " (" + std::to_string(b->sqlite_->BottleCount()) + " bottles, sync " +
           (choice.full_sync ? "full" : "normal") + ")");
  return b;
}

StorageBackend::StorageBackend(asio::io_context& io, EventLog& log) : io_(io), log_(log) {}

StorageBackend::~StorageBackend() = default;

// Valid only after Open succeeded: with neither pointer set, the last line would dereference null.
BottleStorage& StorageBackend::storage() {
  if (pg_) return *pg_;
  return *sqlite_;
}

bool StorageBackend::Serve(BottleService& service, std::string& error) {
  if (!pg_) return true;
  service.SetFanOutThroughStorage(true);
  feed_ = std::make_unique<ClusterFeed>(io_, *pg_, uri_, service, log_, ClusterFeedOptions{node_});
  std::string why;
  if (!feed_->Start(why)) {
    error = "cannot listen on the database: " + why;
    return false;
  }
  // The service gets a plain pointer, and only once the feed has started; the feed stays owned
  // here.
  service.SetDirectory(feed_.get());
  return true;
}

void StorageBackend::Stop() {
  if (feed_) feed_->Stop();
  if (pg_) pg_->Shutdown();
}

void StorageBackend::Close() {
  if (pg_) pg_->Shutdown();
  if (sqlite_) sqlite_->Close();
}

}  // namespace bsv
