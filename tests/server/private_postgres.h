// A PostgreSQL server of a test's own: a fresh cluster made by initdb in a temporary folder,
// run as an unprivileged user (PostgreSQL refuses to run as root, and the tests run as root
// on the build machines), listening on a free port of 127.0.0.1 only. The server is a child
// of the test process that dies with it: the destructor stops it (and removes the folder),
// and should the test process itself be killed, the kernel tells the server to quit.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/free_port.h"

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

// The implementation, here so that every test and benchmark that includes this links it.

namespace private_postgres_detail {

using Clock = std::chrono::steady_clock;

inline constexpr int kInitdbMs = 60000;  // initdb of an empty cluster takes about a second
inline constexpr int kReadyMs = 30000;   // the server accepting connections
inline constexpr int kStopMs = 10000;    // a fast shutdown; killed after that

// Starts argv with its output appended to log, as (uid, gid) when drop. The child asks the
// kernel for `death` when this process ends, so that nothing it starts outlives the test.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& log, bool drop, uid_t uid, gid_t gid,
                   int death) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
  if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
  // After the change of user, which would clear it.
  if (prctl(PR_SET_PDEATHSIG, death) != 0 || getppid() != parent) _exit(125);
  execv(argv[0], argv.data());
  _exit(127);
}

// The child's exit status, or -1 when it did not end within ms (it is killed then).
inline int WaitFor(pid_t pid, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// The newest installed PostgreSQL's programs.
inline std::string FindBinDir() {
  glob_t g{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &g) == 0) {
    int best_version = -1;
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      std::string p = g.gl_pathv[i];
      int version = std::atoi(p.c_str() + std::string("/usr/lib/postgresql/").size());
      if (version > best_version) {
        best_version = version;
        best = p.substr(0, p.size() - std::string("/postgres").size());
      }
    }
  }
  globfree(&g);
  return best;
}

}  // namespace private_postgres_detail

using namespace private_postgres_detail;

inline PrivatePostgres::PrivatePostgres() {
  bin_dir_ = FindBinDir();
  if (bin_dir_.empty()) {
    error_ = "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/postgres): run scripts/bootstrap";
    return;
  }
  std::string templ = (std::filesystem::temp_directory_path() / "bottle-pg-XXXXXX").string();
  if (!mkdtemp(templ.data())) {
    error_ = "cannot make a temporary folder";
    return;
  }
  folder_ = templ;
  data_ = folder_ + "/data";
  if (geteuid() == 0) {
    // PostgreSQL does not run as root: the cluster belongs to an unprivileged system user.
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
      error_ = "no user 'nobody' to run PostgreSQL as";
      return;
    }
    drop_ = true;
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    if (chown(folder_.c_str(), uid_, gid_) != 0) {
      error_ = "cannot give " + folder_ + " to nobody";
      return;
    }
  }
  std::string log = folder_ + "/initdb.log";
  pid_t initdb = Spawn({Bin("initdb"), "-D", data_, "-U", kUser, "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync",
                        "--no-instructions"},
                       log, drop_, uid_, gid_, SIGKILL);
  int rc = initdb > 0 ? WaitFor(initdb, kInitdbMs) : -1;
  if (rc != 0) {
    error_ = "initdb failed (" + std::to_string(rc) + "): " + Tail(log);
    return;
  }
  for (int attempt = 0; attempt < 5; ++attempt) {  // a port taken meanwhile: another one
    port_ = FreeLoopbackPort();
    if (Start()) return;
  }
}

inline PrivatePostgres::~PrivatePostgres() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

inline std::string PrivatePostgres::Bin(const char* name) const { return bin_dir_ + "/" + name; }

inline bool PrivatePostgres::Start() {
  error_.clear();
  std::string log = folder_ + "/server.log";
  // fsync off: the tests stop the server cleanly, and a test's data need not survive a power cut.
  pid_ = Spawn({Bin("postgres"), "-D", data_, "-p", std::to_string(port_), "-c", "listen_addresses=127.0.0.1", "-c",
                "unix_socket_directories=" + folder_, "-c", "fsync=off", "-c", "full_page_writes=off", "-c",
                "max_connections=200", "-c", "shared_buffers=32MB"},
               log, drop_, uid_, gid_, SIGQUIT);
  if (pid_ <= 0) {
    error_ = "cannot start postgres";
    return false;
  }
  if (!WaitReady(kReadyMs)) {
    error_ = "postgres did not accept connections on port " + std::to_string(port_) + ": " + Tail(log);
    Stop();
    return false;
  }
  return true;
}

inline bool PrivatePostgres::WaitReady(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string uri = Uri() + "?connect_timeout=2";
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // ended: a port taken, a bad setting
      pid_ = -1;
      return false;
    }
    if (PQping(uri.c_str()) == PQPING_OK) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline void PrivatePostgres::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGINT);  // fast shutdown: sessions ended, then a clean stop
  WaitFor(pid_, kStopMs);
  pid_ = -1;
}

inline bool PrivatePostgres::Restart() {
  Stop();
  return Start();
}

inline std::string PrivatePostgres::Uri(const std::string& database) const {
  return std::string("postgresql://") + kUser + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

inline bool PrivatePostgres::Execute(const std::string& sql, const std::string& database) {
  std::string uri = Uri(database) + "?connect_timeout=5";
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(uri.c_str()), PQfinish);
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    error_ = std::string("cannot connect: ") + (conn ? PQerrorMessage(conn.get()) : "out of memory");
    return false;
  }
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(conn.get(), sql.c_str()), PQclear);
  ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
    error_ = std::string("failed: ") + PQerrorMessage(conn.get());
    return false;
  }
  return true;
}

inline bool PrivatePostgres::CreateDatabase(const std::string& name) {
  return Execute("CREATE DATABASE \"" + name + "\"");
}

}  // namespace bsvtest
