// The tests' own PostgreSQL: made and run as an unprivileged user, on loopback only, and gone
// when the test is, however the test ends.
#include "tests/server/private_postgres.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace bsvtest;

namespace {

// The real user id of a process, or -1 when it is not running (a zombie counts as ended).
long UidOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long uid = -1;
  bool zombie = false;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) zombie = true;
    if (line.rfind("Uid:", 0) == 0) uid = std::stol(line.substr(4));
  }
  return zombie ? -1 : uid;
}

bool Connects(const std::string& uri) {
  PGconn* c = PQconnectdb((uri + "?connect_timeout=3").c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  PQfinish(c);
  return ok;
}

bool EndsWithin(pid_t pid, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (UidOf(pid) < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(PrivatePostgres, RunsUnprivilegedOnLoopbackAndIsGoneAfterwards) {
  pid_t pid;
  std::string folder, uri;
  {
    PrivatePostgres pg;
    ASSERT_TRUE(pg.ok()) << pg.error();
    pid = pg.pid();
    folder = pg.folder();
    uri = pg.Uri();
    EXPECT_NE(UidOf(pid), 0) << "the server runs as root";
    EXPECT_GT(UidOf(pid), 0);
    ASSERT_TRUE(pg.CreateDatabase("bottles")) << pg.error();
    EXPECT_TRUE(pg.Execute("CREATE TABLE t (x integer)", "bottles")) << pg.error();
    EXPECT_TRUE(Connects(pg.Uri("bottles")));
    // Only 127.0.0.1 listens: the same port on another loopback address is closed.
    EXPECT_FALSE(Connects("postgresql://bottle@127.0.0.2:" + std::to_string(pg.port()) + "/postgres"));
    // A restart keeps what was stored, on the same port.
    ASSERT_TRUE(pg.Restart()) << pg.error();
    EXPECT_TRUE(pg.Execute("SELECT x FROM t", "bottles")) << pg.error();
  }
  EXPECT_LT(UidOf(pid), 0) << "the server outlived its owner";
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(Connects(uri));
}

TEST(PrivatePostgres, EndsWhenTheTestProcessIsKilled) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {  // a test process that starts a server and is then killed
    close(fds[0]);
    PrivatePostgres pg;
    pid_t pid = pg.ok() ? pg.pid() : -1;
    if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    pause();
    _exit(0);
  }
  close(fds[1]);
  pid_t server = -1;
  ASSERT_EQ(read(fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
  close(fds[0]);
  ASSERT_GT(server, 0) << "the child could not start its server";
  EXPECT_GE(UidOf(server), 0);
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  EXPECT_TRUE(EndsWithin(server, 10000)) << "the server of a killed test still runs after 10 s";
  if (UidOf(server) >= 0) kill(server, SIGKILL);
}

}  // namespace
