// The bottle-server program itself: its command line, ports file, post subcommand, clean
// stop on SIGTERM, that no acknowledged bottle is lost when it is killed mid-burst, the backup
// subcommand's copy of a database being written, the admin subcommand, and the line that
// refuses a database of a newer server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "server/secret_id.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Zeros mean that no ports were read, which is why tests assert `http > 0` before they go on.
struct Ports {
  int http = 0, stream = 0, keep = 0, admin = 0;
};

// Owns one child process running the real program. Database, log and ports file live in the given
// folder, so a second ServerProcess on the same folder continues with the data the first one left.
// A failed start does not throw; it shows only in ports() staying zero.
class ServerProcess {
 public:
  // in_child runs in the child just before the program starts (limits, environment).
  ServerProcess(const std::string& folder, std::vector<std::string> extra = {},
                const std::function<void()>& in_child = nullptr)
      : folder_(folder) {
    std::string ports = folder + "/ports";
    // A ports file left by an earlier server in this folder would satisfy the wait below at once,
    // with ports nobody listens on any more.
    std::remove(ports.c_str());
    // Port 0 lets the kernel choose free ports, so tests do not collide with each other or with a
    // running server. The chosen numbers come back through the ports file.
    std::vector<std::string> args{BOTTLE_SERVER_EXE,
                                  "--bind",
                                  "127.0.0.1",
                                  "--http-port",
                                  "0",
                                  "--stream-port",
                                  "0",
                                  "--keep-port",
                                  "0",
                                  "--admin-port",
                                  "0",
                                  "--ports-file",
                                  ports,
                                  "--db",
                                  folder + "/bottles.db"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::string out = folder + "/server.log";
      // Append mode keeps the log of an earlier server in the same folder, and lets stdout and
      // stderr share one file without overwriting each other.
      freopen(out.c_str(), "a", stdout);
      freopen(out.c_str(), "a", stderr);
      // Resource limits and environment variables survive execv, so what is set here applies to
      // the server and not to the test process.
      if (in_child) in_child();
      // execv wants a null-terminated array of mutable pointers. They point into the child's own
      // copy of `args`, which stays alive until the new program replaces it.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv failed. _exit skips the exit handlers and buffered output that the
      // child inherited from the test program, which would otherwise run or be printed twice.
      _exit(127);
    }
    // Waits at most 200 times 25 ms, about 5 seconds, and returns as soon as the file is complete.
    for (int i = 0; i < 200; ++i) {
      std::ifstream f(ports);
      std::string line;
      // All four numbers must be read before the line counts, so a file caught half written is
      // simply read again in the next round.
      if (std::getline(f, line) && std::sscanf(line.c_str(), "http=%d stream=%d keep=%d admin=%d", &ports_.http,
                                               &ports_.stream, &ports_.keep, &ports_.admin) == 4) {
        line_ = line;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~ServerProcess() {
    // SIGKILL cannot be ignored, so a hanging server does not block the wait in Kill. The test on
    // pid_ skips a server that the test has already stopped, and a fork that failed.
    if (pid_ > 0) Kill(SIGKILL);
  }
  // Signals the child, waits for its end and gives the raw wait status, to be read with WIFEXITED
  // and its relatives. Call it only while a child is running: afterwards pid_ is -1, and kill with
  // -1 would address every process the user may signal.
  int Kill(int sig) {
    int status = 0;
    kill(pid_, sig);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Reads the file afresh on each call, so it can be polled while the server runs. It also holds
  // the lines of earlier servers in the same folder.
  std::string Log() const {
    std::ifstream f(folder_ + "/server.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  const Ports& ports() const { return ports_; }
  const std::string& ports_line() const { return line_; }
  pid_t pid() const { return pid_; }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  Ports ports_;
  std::string line_;
};

// Brings a client into the chat in the order the server expects: get a LUID, open the stream with
// it, then subscribe to a channel. The stream goes back through the parameter because the caller
// has to keep it open to receive bottles.
std::string JoinChat(const Ports& p, std::unique_ptr<StreamClient>& stream) {
  std::string luid = Value(Bottle2(p.http, {"Command: getNewId", "Agent: x"}), "NewID");
  stream = std::make_unique<StreamClient>(p.stream, luid);
  // The first block is the reply head. Reading it here makes sure the stream has been accepted
  // before setChannels, and leaves only messages for the caller.
  stream->NextBlock();
  Bottle2(p.http, {"Command: setChannels", "Agent: x", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")});
  return luid;
}

TEST(BottleServerProcess, PrintsPortsPostsAndStopsCleanlyOnSigterm) {
  std::string folder = TempFolder();
  ServerProcess server(folder);
  const Ports& p = server.ports();
  ASSERT_GT(p.http, 0);
  EXPECT_GT(p.stream, 0);
  EXPECT_GT(p.keep, 0);
  EXPECT_GT(p.admin, 0);
  std::unique_ptr<StreamClient> st;
  JoinChat(p, st);

  // Runs the post subcommand as a user would, through the shell. It finds the server by the ports
  // file alone, since no address or port is given.
  std::string cmd = std::string(BOTTLE_SERVER_EXE) + " post --ports-file " + folder +
                    "/ports --channel 雑談 --script 'hello' --ghost g > " + folder + "/post.out";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string block = st->NextNamed("broadcastMessage");
  // The line ends on both sides make this match a whole header line, not a part of a longer value.
  EXPECT_NE(block.find("\r\nScript: hello\r\n"), std::string::npos) << block;
  EXPECT_NE(block.find("\r\nIfGhost: g\r\n"), std::string::npos) << block;

  int status = server.Kill(SIGTERM);
  // Without a handler SIGTERM would end the process by signal and WIFEXITED would be false, so
  // this tells a clean stop from a mere death.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string log = server.Log();
  EXPECT_NE(log.find("listening: 127.0.0.1 http=" + std::to_string(p.http) + " stream=" + std::to_string(p.stream) +
                     " keep=" + std::to_string(p.keep)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos);
  EXPECT_NE(log.find(" stopped\n"), std::string::npos);
}

TEST(BottleServerProcess, DemoBotPostsSampleBottles) {
  std::string folder = TempFolder();
  ServerProcess server(folder, {"--demo", "--demo-interval", "100"});
  std::unique_ptr<StreamClient> st;
  JoinChat(server.ports(), st);
  std::string block = st->NextNamed("broadcastMessage", 3000);
  // 27 is the length of the compared text: 16 for the name, 2 for the line end and 9 for "Channel:
  // ".
  EXPECT_EQ(block.substr(0, 27), "broadcastMessage\r\nChannel: ") << block;
  EXPECT_NE(block.find("\r\nScript: \\h"), std::string::npos) << block;
  bool logged = false;  // the line is written just after the push
  // Polls for up to a second (100 times 10 ms), because the push can reach the client before the
  // log line is in the file.
  for (int i = 0; i < 100 && !logged; ++i) {
    logged = server.Log().find("demo: bottle ") != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged);
}

// Sends bottles as fast as the server acknowledges them until told to stop; returns the MIDs
// of every acknowledged bottle.
std::vector<std::string> Burst(const Ports& p, const std::string& luid, std::atomic<int>& acked,
                               std::atomic<bool>& stop) {
  std::vector<std::string> mids;
  while (!stop) {
    // One request at a time: the next bottle is sent only after the answer to the last one was
    // read, so at most one bottle is unacknowledged when the server dies.
    std::string r = Bottle2(p.http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                     "Talk: burst " + std::to_string(mids.size())});
    if (Value(r, "Result") != "OK") break;  // the server went away mid-request
    mids.push_back(Value(r, "MID"));
    // Only this counter is shared while the burst runs. The list of MIDs stays private to the
    // sending thread until it is returned.
    ++acked;
  }
  return mids;
}

// Kills a server in the middle of a burst, starts another on the same folder and looks for every
// acknowledged MID in its log. A bottle that was stored but not yet acknowledged may appear or
// not; the test makes no claim about it.
void KillDuringBurstKeepsEveryAcknowledgedBottle(int sig, const char* sync) {
  std::string folder = TempFolder();
  std::vector<std::string> mids;
  {
    // With the flood limits on, the server would soon answer NG, and Burst would take that for the
    // end of the server and stop early.
    ServerProcess server(folder, {"--sync", sync, "--post-limit", "off", "--post-limit-per-address", "off"});
    std::unique_ptr<StreamClient> st;
    std::string luid = JoinChat(server.ports(), st);
    std::atomic<int> acked{0};
    std::atomic<bool> stop{false};
    auto sender = std::async(std::launch::async, [&] { return Burst(server.ports(), luid, acked, stop); });
    // Waits until 40 bottles are acknowledged, so that the signal meets a burst well under way; it
    // gives up after some 20 seconds.
    for (int i = 0; i < 20000 && acked < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The signal comes before `stop` is set. The other way round the sender could already be idle,
    // and the kill would no longer hit a running burst.
    server.Kill(sig);
    stop = true;
    // get() waits for the sender, which holds references to variables of this block, so it must be
    // finished before the block ends.
    mids = sender.get();
  }
  ASSERT_GE(mids.size(), 40u);
  ServerProcess again(folder);
  std::string log = FetchLog(again.ports().http, "sort=time&channel=" + Sj("雑談"));
  // The tabs on both sides match the MID as a whole column and not as a piece of some text.
  for (const std::string& mid : mids) EXPECT_NE(log.find("\t" + mid + "\t"), std::string::npos) << mid;
}

// SIGKILL gives the server no chance to write anything more, so each bottle must have left the
// process before its answer did. The kernel's file cache survives the death of a process, so this
// says nothing about a power cut.
TEST(BottleServerProcess, SigkillDuringABurstLosesNoAcknowledgedBottle) {
  KillDuringBurstKeepsEveryAcknowledgedBottle(SIGKILL, "normal");
}

TEST(BottleServerProcess, SigtermDuringABurstLosesNoAcknowledgedBottle) {
  KillDuringBurstKeepsEveryAcknowledgedBottle(SIGTERM, "full");
}

// A missing file gives an empty string, so checks on the content fail with a message and need no
// separate test.
std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the program with `args` and gives its exit code (-1 when it did not exit).
int RunProgram(const std::string& args, const std::string& out) {
  // The arguments go through the shell unquoted, so spaces separate them. The redirection sends
  // error output to the same file, where the tests look for usage and error messages.
  int status = std::system((std::string(BOTTLE_SERVER_EXE) + " " + args + " > " + out + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The MIDs of a copy's bottles, and what its integrity check said.
std::string CheckCopy(const std::string& path, std::set<std::string>& mids) {
  sqlite3* db = nullptr;
  // This text remains when the file cannot be opened and so differs from the "ok" the caller
  // expects. It is cleared once the file is open, because the rows of the check are appended to
  // it.
  std::string check = "cannot open";
  // Opened read-only, so that looking at the copy can neither create nor change it.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    check.clear();
    // SQLite answers with the single row "ok" for a sound database and with one row per problem
    // otherwise, so the joined text equals "ok" only when nothing was found.
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) check += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db, "SELECT mid FROM bottles", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) mids.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  // Closing is also due after a failed open, because SQLite usually hands out a handle even then.
  sqlite3_close(db);
  return check;
}

// One thread posts 1000 bottles while the main thread takes a backup from a separate process.
// Bottles acknowledged before the backup began must be in the copy; later ones may be in it or
// not.
TEST(BottleServerProcess, BackupOfARunningServerHoldsEveryBottleAcknowledgedBeforeIt) {
  std::string folder = TempFolder();
  ServerProcess server(folder, {"--sync", "normal", "--post-limit", "off", "--post-limit-per-address", "off"});
  std::unique_ptr<StreamClient> st;
  std::string luid = JoinChat(server.ports(), st);
  std::mutex mutex;
  std::vector<std::string> mids;
  // The sender writes these two under the mutex. The main thread reads them only after join(),
  // when it needs no lock.
  int failed = 0;
  std::string first_failure;
  std::thread sender([&] {
    for (int i = 0; i < 1000; ++i) {
      const std::string block = "Command: sendBroadcast\r\nAgent: x\r\nLUID: " + luid + "\r\nChannel: " + Sj("雑談") +
                                "\r\nTalk: post " + std::to_string(i) + "\r\n";
      bool closed = false;
      // errno keeps its old value when a call succeeds, so it is cleared first; otherwise the
      // message below could report an error from an earlier request.
      errno = 0;
      std::string r = Exchange(server.ports().http, Request("bottle2.cgi", FormEncode(block)), &closed);
      if (r.empty())
        r = "no answer to post " + std::to_string(i) + " (closed: " + std::to_string(closed) +
            ", errno: " + std::to_string(errno) + ")";
      // The lock is taken after the network exchange, so count() in the main thread does not have
      // to wait for a request to finish.
      std::lock_guard<std::mutex> lock(mutex);
      if (Value(r, "Result") == "OK") {
        mids.push_back(Value(r, "MID"));
      } else if (++failed == 1) {
        first_failure = r;
      }
    }
  });
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return mids.size();
  };
  // Waits up to about 10 seconds for 200 acknowledged posts, so that the copy has something to
  // hold and the burst is still going.
  for (int i = 0; i < 2000 && count() < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> before;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // This snapshot has to be taken before the backup starts. Taken later, it could contain
    // bottles that the copy is not obliged to hold.
    before = mids;
  }
  const std::string copy = folder + "/copy.db";
  int code = RunProgram("backup --db " + folder + "/bottles.db --to " + copy, folder + "/backup.out");
  // Counted before join(), so the printed figure shows how far the posts got during the backup. No
  // check depends on it.
  std::size_t after = count();
  // The join must stand before the first ASSERT. A failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole test program.
  sender.join();
  ASSERT_EQ(code, 0) << Slurp(folder + "/backup.out");
  EXPECT_GE(before.size(), 200u) << "the posts were too slow to start";
  // If all 1000 posts were already acknowledged, the backup would have copied a quiet database and
  // the test would prove nothing about concurrent writes.
  EXPECT_LT(before.size(), 1000u) << "the posts were over before the backup began";
  EXPECT_EQ(failed, 0) << "posts failed while the backup was taken, the first with: " << first_failure;
  std::printf("backup after %zu acknowledged posts; %zu when it was done, of 1000\n", before.size(), after);
  std::fflush(stdout);
  std::set<std::string> in_copy;
  EXPECT_EQ(CheckCopy(copy, in_copy), "ok");
  for (const std::string& mid : before) EXPECT_TRUE(in_copy.count(mid)) << "missing from the copy: " << mid;
  EXPECT_GE(in_copy.size(), before.size());
  // access() gives 0 for a file that exists, so both checks demand absence: no write-ahead log
  // that would have to travel with the copy, and no leftover `.partial` file.
  EXPECT_NE(access((copy + "-wal").c_str(), F_OK), 0) << "the copy is more than one file";
  EXPECT_NE(access((copy + ".partial").c_str(), F_OK), 0);
  EXPECT_NE(Slurp(folder + "/backup.out").find("backup: " + copy + " ("), std::string::npos);

  // A server started on the copy serves its bottles.
  std::string restored = TempFolder();
  // ServerProcess opens `bottles.db` in its folder, so the copy has to take that name to be
  // served.
  ASSERT_EQ(std::rename(copy.c_str(), (restored + "/bottles.db").c_str()), 0);
  ServerProcess again(restored);
  std::string log = FetchLog(again.ports().http, "sort=time&channel=" + Sj("雑談"));
  // The last bottle acknowledged before the backup is the one a copy that lagged behind would miss
  // first.
  EXPECT_NE(log.find("\t" + before.back() + "\t"), std::string::npos);
}

TEST(BottleServerProcess, BackupRefusesWhatItCannotCopy) {
  std::string folder = TempFolder();
  ServerProcess server(folder);
  const std::string db = folder + "/bottles.db", out = folder + "/backup.out";
  // Exit code 1 stands for a backup that was tried and could not be made, 2 for a command line the
  // subcommand does not serve. A PostgreSQL address belongs to the second kind and is answered
  // with a pointer to pg_dump.
  struct Case {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"backup --db " + folder + "/missing.db --to " + folder + "/a.db", 1, "no such database"},
      {"backup --db " + db + " --to " + db, 1, "the copy would replace the database itself"},
      {"backup --db " + db + " --to " + folder + "/nofolder/a.db", 1, "backup failed"},
      {"backup --db postgresql://bottle@127.0.0.1:5432/bottles --to " + folder + "/a.db", 2, "pg_dump"},
      {"backup --db " + db, 2, "usage: bottle-server backup --db FILE --to FILE"},
      {"backup --db " + db + " --to " + folder + "/a.db --extra", 2, "usage:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunProgram(c.args, out), c.code) << c.args;
    EXPECT_NE(Slurp(out).find(c.says), std::string::npos) << c.args << ": " << Slurp(out);
  }
  // Three of the rows name this file as their target, so none of them may have created it before
  // it was refused.
  EXPECT_NE(access((folder + "/a.db").c_str(), F_OK), 0) << "a refused backup left a file";
  // The database itself is untouched: the server still answers from it.
  EXPECT_EQ(Value(Bottle2(server.ports().http, {"Command: getChannels", "Agent: x"}), "Result"), "OK");
}

// Each option must make the program exit with an error before it starts serving. If one were
// accepted, the server would keep running in the foreground and std::system would not return.
TEST(BottleServerProcess, RefusesBadOptionsAndBusyPorts) {
  std::string folder = TempFolder();
  ServerProcess server(folder);
  for (const std::string& args :
       {std::string("--http-port 70000"), std::string("--frobnicate"), std::string("--fault http-nonsense"),
        "--http-port " + std::to_string(server.ports().http) + " --stream-port 0 --keep-port 0 --admin-port -1",
        std::string("--channels /nonexistent/channels.conf"), std::string("--post-limit 5"),
        std::string("--post-limit 0/3"), std::string("--vote-limit 5/0"), std::string("--post-limit-per-address x/1"),
        std::string("--ipv6-prefix 0"), std::string("--ipv6-prefix 129"),
        std::string("--dist-zip /nonexistent/Drifmar.zip")}) {
    // A separate database keeps these attempts away from the one the running server uses, so a
    // refusal is due to the option or the busy port.
    std::string cmd = std::string(BOTTLE_SERVER_EXE) + " " + args + " --db " + folder + "/other.db >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0) << args;
  }
}

TEST(BottleServerProcess, TakesTheFloodLimitsFromItsOptions) {
  std::string folder = TempFolder();
  // "2/60" lets two posts through at once and then grants one more every 60 seconds, so the third
  // post below is the first to be refused. "1/45" works the same way for votes, with a single one
  // at the start.
  ServerProcess server(folder, {"--post-limit", "2/60", "--vote-limit", "1/45"});
  std::unique_ptr<StreamClient> st;
  std::string luid = JoinChat(server.ports(), st);
  auto post = [&] {
    return Bottle2(server.ports().http,
                   {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: x"});
  };
  // The first post also supplies the MID for the votes below, so it has to succeed.
  std::string mid = Value(post(), "MID");
  EXPECT_EQ(Value(post(), "Result"), "OK");
  std::string refused = post();
  EXPECT_EQ(Value(refused, "Result"), "NG");
  // Just refused: the next token is a whole interval away (a second may have begun meanwhile).
  std::string message = Value(refused, "ExtraMessage");
  EXPECT_TRUE(message == Sj("短い間にボトルを送りすぎました。60秒後にもう一度送ってください。") ||
              message == Sj("短い間にボトルを送りすぎました。59秒後にもう一度送ってください。"))
      << message;
  auto vote = [&](const char* type) {
    return Bottle2(server.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + luid, "MID: " + mid,
                                         "VoteType: " + std::string(type)});
  };
  EXPECT_EQ(Value(vote("Vote"), "Result"), "OK");
  // The first vote used the only token, so another vote is refused even though its type differs.
  // The number of seconds is left out of the comparison because it depends on timing.
  EXPECT_NE(Value(vote("Agree"), "ExtraMessage").find(Sj("秒後にもう一度お試しください。")), std::string::npos);
}

// The resident set (or its peak, "VmHWM") of a process in KiB, from /proc.
long StatusKiB(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // A line looks like "VmRSS:   1234 kB". With the colon in the prefix, a field whose name merely
  // starts the same does not match. For VmRSS the number is read from offset 6; atol skips the
  // blanks before it and stops at the unit. A process that is gone has no file, which gives -1.
  while (std::getline(f, line))
    if (line.rfind(std::string(field) + ":", 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

// The sanitizer build keeps freed memory in quarantine; a small one lets /proc show what the
// program itself holds.
void SmallQuarantine() { setenv("ASAN_OPTIONS", "quarantine_size_mb=4:thread_local_quarantine_size_kb=64", 1); }

TEST(BottleServerProcess, AThousandUnreadLogRepliesKeepMemoryBounded) {
  // The test process itself holds 1000 sockets open at the same time, more than a usual soft limit
  // leaves room for.
  RaiseOwnDescriptorLimit();
  const int kBottles = 1000, kReaders = 1000;
  std::string folder = TempFolder();
  {
    // Filling the database through the storage class is much quicker than 1000 posts. The inner
    // block closes the store before the server opens the same file.
    bsv::SqliteStorage store;
    std::string error;
    ASSERT_TRUE(store.Open(folder + "/bottles.db", false, error));
    std::string script(4000, 'z');
    for (int i = 0; i < kBottles; ++i) {
      std::string mid;
      store.StoreBottle(0, 1767225600 + i, Sj("雑談"), "g", script, [&mid](std::string m) { mid = std::move(m); });
      ASSERT_FALSE(mid.empty());
    }
  }
  // All readers come from one address, so both caps are raised above 1000; otherwise the server
  // could refuse some of them and the memory figure would be too low.
  ServerProcess server(folder, {"--sync", "normal", "--max-http-per-address", "2000", "--max-http", "2000"},
                       SmallQuarantine);
  ASSERT_GT(server.ports().http, 0);
  const std::string query = Request("fetchlog.cgi", "sort=time&channel=" + Sj("雑談"));
  // One whole reply first: the database pages and the allocator are warm when we measure.
  ASSERT_EQ(FetchLog(server.ports().http, "sort=time&channel=" + Sj("雑談")).size() > 4000u * kBottles, true);
  // The difference to this value is what counts, so it is taken after the warm-up reply and before
  // the first silent reader.
  long before = StatusKiB(server.pid(), "VmRSS");
  ASSERT_GT(before, 0);
  std::vector<int> readers;
  for (int i = 0; i < kReaders; ++i) {
    int fd = Connect(server.ports().http, 4096);
    ASSERT_GE(fd, 0) << i;
    SendAll(fd, query);  // and never read
    readers.push_back(fd);
  }
  std::string status;
  // 1001 is the warm-up request plus the 1000 readers. Measuring earlier would miss requests that
  // the server has not taken in yet. The loop ends after 100 rounds at the latest.
  for (int i = 0; i < 100 && status.find("http_requests=1001") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string cmd =
        std::string(BOTTLE_SERVER_EXE) + " admin --ports-file " + folder + "/ports status > " + folder + "/status.out";
    std::system(cmd.c_str());
    std::ifstream f(folder + "/status.out");
    std::getline(f, status);
  }
  EXPECT_NE(status.find("http_requests=1001"), std::string::npos) << status;
  // A request is counted before its reply has necessarily been prepared, so the server gets a
  // moment to fill its buffers.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Worked out for the bound below: 32 MiB of pieces plus 1000 times 64 KiB (62.5 MiB) make 94.5
  // MiB, which leaves a wide margin under 160 MiB. The peak is only reported, not checked.
  long peak = StatusKiB(server.pid(), "VmHWM"), now = StatusKiB(server.pid(), "VmRSS");
  // The bound: 32 MiB of reply pieces for all connections together, plus what each
  // connection costs by itself (well under 64 KiB each), far below 1,000 whole replies (4 GB).
  EXPECT_LT(now - before, 160 * 1024) << "grew from " << before << " KiB to " << now << " KiB (peak " << peak << ")";
  std::printf("RSS before %ld KiB, with %d unread replies %ld KiB (peak %ld KiB)\n", before, kReaders, now, peak);
  for (int fd : readers) close(fd);
  // Once the silent readers are gone the server must still answer a new request.
  EXPECT_EQ(Value(Bottle2(server.ports().http, {"Command: getNewId", "Agent: x"}), "Result"), "OK");
}

TEST(BottleServerProcess, RunningOutOfDescriptorsNeverStopsTheServer) {
  std::string folder = TempFolder();
  // A limit of 256 that the program cannot raise: the hard limit too.
  ServerProcess server(folder, {"--threads", "2"}, [] {
    // Set in the child only, so the test process keeps enough descriptors for its own 400
    // connections.
    rlimit r{256, 256};
    setrlimit(RLIMIT_NOFILE, &r);
  });
  const Ports& p = server.ports();
  ASSERT_GT(p.http, 0);
  std::string luid = Value(Bottle2(p.http, {"Command: getNewId", "Agent: x"}, "127.0.0.3"), "NewID");
  ASSERT_EQ(luid.size(), 32u);
  // 400 connections that never greet: more than the process has descriptors.
  std::vector<int> idle;
  for (int i = 0; i < 400; ++i) {
    int fd = ConnectFrom("127.0.0.2", p.stream);
    // A connection that cannot be made is simply left out; the test needs many of them, not
    // exactly 400.
    if (fd >= 0) idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // HTTP is served at once, and a stream that finds the cap is closed, not left hanging.
  for (int i = 0; i < 5; ++i) {
    int fd = ConnectFrom("127.0.0.3", p.http);
    // A server that had stopped accepting would leave the read waiting, so the timeout turns a
    // hang into a failed check.
    SetReceiveTimeout(fd, 2000);
    SendAll(fd, Request("bottle2.cgi", FormEncode("Command: getNewId\r\nAgent: x\r\n")));
    EXPECT_EQ(Value(ReadAll(fd), "Result"), "OK") << i;
    close(fd);
  }
  {
    StreamClient st(p.stream, luid, 0, "127.0.0.3");
    // An empty block could also mean that the time ran out. Only together with closed() does it
    // show that the server ended the connection itself.
    EXPECT_EQ(st.NextBlock(2000), "");
    EXPECT_TRUE(st.closed());
  }
  for (int fd : idle) close(fd);
  std::string accepted;
  // The server needs a while to notice that the idle connections are gone, so new streams are
  // tried until one is accepted, 40 at most.
  for (int i = 0; i < 40 && accepted.empty(); ++i) {
    StreamClient st(p.stream, luid, 0, "127.0.0.3");
    accepted = st.NextBlock(2000);
    if (accepted.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(accepted, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  int status = server.Kill(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string log = server.Log();
  EXPECT_NE(log.find("descriptors: limit 256;"), std::string::npos) << log.substr(0, 2000);
  std::size_t noted = 0;
  // The cap was met by many connections but may be logged only once, or a flood of connections
  // would become a flood of log lines.
  for (std::size_t at = log.find("(the cap)"); at != std::string::npos; at = log.find("(the cap)", at + 1)) ++noted;
  EXPECT_EQ(noted, 1u) << log.substr(0, 4000);
}

}  // namespace

namespace {

// What a shell command printed and its exit code.
std::pair<std::string, int> Shell(const std::string& command, const std::string& out) {
  // The redirection is added at the end, so `command` should be a single command; in a chain only
  // the output of the last one would be caught.
  int status = std::system((command + " > " + out + " 2>&1").c_str());
  std::ifstream f(out);
  std::stringstream s;
  s << f.rdbuf();
  return {s.str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(BottleServerProcess, TheAdminSubcommandRunsEachLineAndPrintsEachAnswer) {
  std::string folder = TempFolder();
  ServerProcess server(folder);
  ASSERT_GT(server.ports().admin, 0);
  std::unique_ptr<StreamClient> st;
  std::string luid = JoinChat(server.ports(), st);
  std::string admin = std::string(BOTTLE_SERVER_EXE) + " admin --ports-file " + folder + "/ports ";
  // Each quoted shell argument is one admin line, so this call runs four commands in a row and
  // prints four answers.
  auto [out, code] =
      Shell(admin + "'ban user " + luid + " 0 荒らし' 'ngword add 宣伝' bans ngwords", folder + "/a.out");
  EXPECT_EQ(code, 0) << out;
  std::string tag = bsv::LuidTag(luid);
  // The text is compared up to the admin's address, because the port after it differs from run to
  // run. If the address were missing, find would give npos, substr would return everything, and
  // the comparison would fail.
  EXPECT_EQ(out.substr(0, out.find("by 127.0.0.1:")),
            "OK " + tag + " banned for ever\nOK\nOK 1 ban\tuser " + tag + " for ever ")
      << out;
  EXPECT_NE(out.find(": 荒らし\nOK 1 NG word\t宣伝\n"), std::string::npos) << out;
  // The answers come in order; one NG makes the exit code 1, and the lines after it still run.
  auto [out2, code2] = Shell(admin + "'hide 0123456789abcdef' 'unban user " + luid + "'", folder + "/b.out");
  EXPECT_EQ(code2, 1);
  EXPECT_EQ(out2, "NG no such bottle\nOK\n");
  // The accepted post proves that the unban took effect. The NG word is still listed, so the text
  // must not contain it.
  EXPECT_EQ(Value(Bottle2(server.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                                "Channel: " + Sj("雑談"), "Talk: ok"}),
                  "Result"),
            "OK");
  std::string log = server.Log();
  EXPECT_NE(log.find("admin: 127.0.0.1:"), std::string::npos) << log;
  // Whoever knows a LUID can act as that user, so admin lines that name one must not be logged as
  // typed.
  EXPECT_EQ(log.find(luid), std::string::npos) << "a LUID reached the log";
}

TEST(BottleServerProcess, ADatabaseOfANewerServerIsRefusedInOneLine) {
  std::string folder = TempFolder();
  {
    // A first run creates the database with its current schema. It has to be stopped before the
    // file is changed from outside.
    ServerProcess first(folder);
    ASSERT_GT(first.ports().http, 0);
    first.Kill(SIGTERM);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder + "/bottles.db").c_str(), &db), SQLITE_OK);
  // Any version above the 3 in the expected message would do; 7 merely plays the newer server.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Runs in the foreground and relies on the refusal to end it, since a server that accepted the
  // file would go on serving.
  auto [out, code] = Shell(
      std::string(BOTTLE_SERVER_EXE) + " --http-port 0 --stream-port 0 --keep-port 0 --db " + folder + "/bottles.db",
      folder + "/newer.out");
  EXPECT_EQ(code, 1);
  // The line ends before and after the message make sure that it stands on a line of its own, with
  // nothing added to it.
  EXPECT_NE(out.find("\nbottle-server: cannot open the database " + folder +
                     "/bottles.db: the database's schema (version 7) is newer than this server's (3)\n"),
            std::string::npos)
      << out;
}

}  // namespace
