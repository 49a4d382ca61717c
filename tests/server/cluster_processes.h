// The processes of a cluster for the tests: a node (the bottle-server program on free ports
// of 127.0.0.1, on a cluster's database) and HAProxy with the configuration of the tree in
// front of nodes. Both are children that die with the test process, however it ends.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/server/free_port.h"

namespace bsvtest {

// A child running `args` (args[0] the program's path) with its output appended to `out` and
// the variables of `env` set; it dies with this process, however this process ends.
inline pid_t StartChild(std::vector<std::string> args, const std::string& out,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "a", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The ports a server program wrote into its --ports-file, waited for up to 10 s; all 0 when
// the file never came.
struct ProgramPorts {
  int http = 0, stream = 0, keep = 0, admin = 0;
};
inline ProgramPorts WaitForPortsFile(const std::string& path) {
  ProgramPorts p;
  for (int i = 0; i < 400; ++i) {
    std::ifstream f(path);
    std::string line;
    if (std::getline(f, line) &&
        std::sscanf(line.c_str(), "http=%d stream=%d keep=%d admin=%d", &p.http, &p.stream, &p.keep, &p.admin) == 4)
      return p;
    p = ProgramPorts();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return p;
}

// One node: the program on free ports of 127.0.0.1, on the cluster's database.
class Node {
 public:
  Node(const std::string& folder, const std::string& uri, const std::string& name,
       const std::vector<std::string>& extra = {}, const std::string& exe = BOTTLE_SERVER_EXE)
      : folder_(folder) {
    std::string ports = folder + "/ports";
    std::vector<std::string> args{exe,         "--bind",
                                  "127.0.0.1", "--http-port",
                                  "0",         "--stream-port",
                                  "0",         "--keep-port",
                                  "0",         "--ports-file",
                                  ports,       "--db",
                                  uri,         "--node",
                                  name,        "--threads",
                                  "2",         "--post-limit",
                                  "off",       "--post-limit-per-address",
                                  "off",       "--vote-limit",
                                  "off",       "--vote-limit-per-address",
                                  "off",       "--new-id-interval",
                                  "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = StartChild(std::move(args), folder + "/server.log");
    ProgramPorts p = WaitForPortsFile(ports);
    http_ = p.http;
    stream_ = p.stream;
    admin_ = p.admin;
  }
  ~Node() {
    if (pid_ > 0) kill(pid_, SIGCONT);  // a frozen node, so that it can stop
    Kill(SIGTERM);
  }
  pid_t pid() const { return pid_; }
  void Kill(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    if (sig == SIGTERM) {  // a clean stop, bounded; killed after that
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      kill(pid_, SIGKILL);
    }
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string Log() const {
    std::ifstream f(folder_ + "/server.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int http() const { return http_; }
  int stream() const { return stream_; }
  int admin() const { return admin_; }  // with "--admin-port 0" among the extra options
  bool alive() const { return pid_ > 0; }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int http_ = 0, stream_ = 0, admin_ = 0;
};

// HAProxy with the configuration shipped in the tree, on free ports, in front of three nodes.
class Proxy {
 public:
  // In front of `nodes` (anything with http() and stream()), its log in `folder`.
  template <class N>
  Proxy(const std::vector<std::unique_ptr<N>>& nodes, const std::string& folder) : folder_(folder) {
    http_ = FreeLoopbackPort();
    stream_ = FreeLoopbackPort();
    std::vector<std::pair<std::string, std::string>> env{{"BOTTLE_LISTEN", "127.0.0.1"},
                                                         {"BOTTLE_HTTP_PORT", std::to_string(http_)},
                                                         {"BOTTLE_STREAM_PORT", std::to_string(stream_)}};
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      std::string k = "BOTTLE_NODE" + std::to_string(n) + "_";
      env.push_back({k + "HOST", "127.0.0.1"});
      env.push_back({k + "HTTP", std::to_string(nodes[n]->http())});
      env.push_back({k + "STREAM", std::to_string(nodes[n]->stream())});
    }
    pid_ = StartChild({"/usr/sbin/haproxy", "-db", "-f", BOTTLE_HAPROXY_CFG}, folder + "/haproxy.log", env);
  }
  ~Proxy() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int http() const { return http_; }
  int stream() const { return stream_; }
  std::string Log() const {
    std::ifstream f(folder_ + "/haproxy.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int http_ = 0, stream_ = 0;
};

}  // namespace bsvtest
