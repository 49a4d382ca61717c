// The storage the server runs on, chosen in this one place from --db: SQLite in a file, or,
// for a postgresql:// URI, PostgreSQL as one node of a cluster, together with the feed that
// pushes what every node stored. The backend owns its database and its feed; the rest of
// the program sees only the BottleStorage interface.
#pragma once
#include <asio.hpp>
#include <memory>
#include <string>

#include "server/bottle_storage.h"

namespace bsv {

class BottleService;
class ClusterFeed;
class EventLog;
class PgStorage;
class SqliteStorage;

struct StorageChoice {
  std::string db;         // a file, or a postgresql:// (postgres://) URI
  bool full_sync = true;  // SQLite: fsync every commit
  std::string node;       // a node's name in the cluster; empty: the host name and the stream port
  int stream_port = 0;    // the configured stream port, for that default name
};

class StorageBackend {
 public:
  // Opens the storage `choice` names (blocking, before the loop serves) and says in the log
  // which it is. nullptr, with what went wrong in error, when it cannot be opened.
  static std::unique_ptr<StorageBackend> Open(asio::io_context& io, const StorageChoice& choice, EventLog& log,
                                              std::string& error);
  ~StorageBackend();
  StorageBackend(const StorageBackend&) = delete;
  StorageBackend& operator=(const StorageBackend&) = delete;

  BottleStorage& storage();
  // The node's name on a cluster, for the metrics; empty for a server alone.
  const std::string& node() const { return node_; }

  // What the backend does for the service before it serves (blocking): on a cluster, the
  // service fans out through the database and the feed starts. False with the reason.
  bool Serve(BottleService& service, std::string& error);
  // The server is stopping: the feed stops, and the database no longer connects again, so
  // that nothing keeps the loop running.
  void Stop();
  // After the loops ended: the database is closed.
  void Close();

 private:
  StorageBackend(asio::io_context& io, EventLog& log);

  asio::io_context& io_;
  EventLog& log_;
  std::string uri_;
  std::string node_;
  std::unique_ptr<SqliteStorage> sqlite_;
  std::unique_ptr<PgStorage> pg_;
  std::unique_ptr<ClusterFeed> feed_;
};

}  // namespace bsv
