// A PostgreSQL server of a test's own: a fresh cluster made by initdb in a temporary folder,
// run as an unprivileged user (PostgreSQL refuses to run as root, and the tests run as root
// on the build machines), listening on a free port of 127.0.0.1 only. The server is a child
// of the test process that dies with it: the destructor stops it (and removes the folder),
// and should the test process itself be killed, the kernel tells the server to quit.
#pragma once
#include <sys/types.h>

#include <string>

namespace bsvtest {

class PrivatePostgres {
 public:
  // Makes and starts the cluster; every step is bounded in time. ok() tells whether it
  // worked, error() why not.
  PrivatePostgres();
  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& folder() const { return folder_; }

  // A libpq connection URI for one database of the cluster ("postgres" is always there).
  std::string Uri(const std::string& database = "postgres") const;
  // A fresh, empty database; false with error() set when it could not be made.
  bool CreateDatabase(const std::string& name);
  // Runs one statement of SQL as the cluster's owner; false with error() set on failure.
  bool Execute(const std::string& sql, const std::string& database = "postgres");

  // Stops the server (fast shutdown, killed when it does not end within a few seconds).
  void Stop();
  // Starts the stopped server again on the same port and folder.
  bool Restart();

  static constexpr const char* kUser = "bottle";

 private:
  bool Start();
  bool WaitReady(int timeout_ms);
  std::string Bin(const char* name) const;

  std::string bin_dir_, folder_, data_, error_;
  int port_ = 0;
  pid_t pid_ = -1;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool drop_ = false;  // run the server as the unprivileged user
};

}  // namespace bsvtest
