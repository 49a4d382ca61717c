/*
 * Copies an SQLite database that may be in use into a single file. The copy is built under a
 * ".partial" name, taken out of WAL mode, checked, closed and synced, and only then renamed to its
 * target, so a failure before the rename leaves an earlier copy there untouched. RunBackupCommand
 * wraps this for the command line and returns 0 for success, 1 for a failed backup and 2 for wrong
 * usage.
 */
#include "server/database_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "server/unique_fd.h"

namespace bsv {
namespace {

// sqlite3_close refuses while a statement or backup is still open on the handle, so those must be
// finished first.
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

bool OpenDb(const std::string& path, int flags, Db& db, std::string& error) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails. It is owned before the check, so it
  // gets closed and can still supply the message.
  db.reset(raw);
  if (rc != SQLITE_OK) {
    error = path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
    return false;
  }
  sqlite3_busy_timeout(raw, 5000);
  return true;
}

// The first column of the first row of `sql`, as text; empty when there is none.
std::string One(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    // Copied here because the text belongs to the statement and is gone after the finalize. An SQL
    // NULL gives a null pointer and leaves out empty.
    if (t) out = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(s);
  return out;
}

// A rename survives a power loss only once its folder is synced. "copy.db" gives ".", "/copy.db"
// gives "/" and "/a/copy.db" gives "/a".
bool SyncFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

}  // namespace

bool BackupDatabase(const std::string& from, const std::string& to, BackupResult& result, std::string& error) {
  struct stat a {
  }, b{};
  if (::stat(from.c_str(), &a) != 0) {
    error = from + ": no such database";
    return false;
  }
  // Device and inode are compared, not the paths, so a link or another spelling of the same file
  // is caught too. A target that does not exist yet is fine.
  if (::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    error = "the copy would replace the database itself";
    return false;
  }
  Db source, copy;
  // Opened for writing but never created: reading a WAL database needs its shared memory.
  if (!OpenDb(from, SQLITE_OPEN_READWRITE, source, error)) return false;
  // Beside the target, so that the rename stays within one file system.
  const std::string partial = to + ".partial";
  // Left by an interrupted run, it would otherwise be opened as an existing database.
  std::remove(partial.c_str());
  if (!OpenDb(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, copy, error)) return false;
  // Closes the copy before deleting its files. The backup object must be finished before this is
  // called.
  auto fail = [&](const std::string& what) {
    error = what;
    copy.reset();
    std::remove(partial.c_str());
    std::remove((partial + "-journal").c_str());
    return false;
  };

  // One step over every page: the copy is of one snapshot. Done in steps, each write of the
  // server in between would start the copy again, and a busy server would never let it end.
  sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
  if (!backup) return fail(std::string("cannot start the backup: ") + sqlite3_errmsg(copy.get()));
  int rc;
  int tries = 0;
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    // Giving up leaves rc at busy or locked, which the check for SQLITE_DONE below turns into a
    // failure.
    if (++tries > 100) break;  // about 10 s
    sqlite3_sleep(100);
  }
  // Read before the finish, which frees the backup object.
  result.pages = sqlite3_backup_pagecount(backup);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE)
    return fail(std::string("the backup did not finish: ") + sqlite3_errstr(rc) + " (" + sqlite3_errmsg(copy.get()) +
                ")");
  source.reset();

  // The copy keeps the source's WAL mode in its header: made one file again, checked, synced.
  if (One(copy.get(), "PRAGMA journal_mode=DELETE") != "delete") return fail("cannot make the copy one file");
  std::string check = One(copy.get(), "PRAGMA quick_check");
  if (check != "ok") return fail("the copy failed its check: " + check);
  // Counted in the copy, so the number matches what was saved even if the server has stored more
  // since.
  result.bottles = std::atoll(One(copy.get(), "SELECT count(*) FROM bottles").c_str());
  // Closed before the sync, so that SQLite has nothing left to write to the file.
  copy.reset();
  UniqueFd fd(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
  bool synced = fd.valid() && ::fsync(fd.get()) == 0;
  fd.reset();
  if (!synced) return fail("cannot sync the copy");
  if (std::rename(partial.c_str(), to.c_str()) != 0) return fail(to + ": cannot put the copy in place");
  SyncFolderOf(to);
  return true;
}

int RunBackupCommand(int argc, char** argv) {
  std::string from, to;
  bool usage = false;
  // Starts after the program's name and the command word. An option without a value counts as
  // wrong usage, and of a repeated option the last one wins.
  for (int i = 2; i < argc && !usage; ++i) {
    std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) from = argv[++i];
    else if (a == "--to" && i + 1 < argc) to = argv[++i];
    else usage = true;
  }
  if (usage || from.empty() || to.empty()) {
    std::fputs("usage: bottle-server backup --db FILE --to FILE\n", stderr);
    return 2;
  }
  // A prefix test: such an address would otherwise be taken for a file name and reported as a
  // missing database.
  if (from.rfind("postgresql://", 0) == 0 || from.rfind("postgres://", 0) == 0) {
    std::fputs("bottle-server: backup copies an SQLite database; for PostgreSQL use pg_dump (see README.md)\n", stderr);
    return 2;
  }
  BackupResult result;
  std::string error;
  if (!BackupDatabase(from, to, result, error)) {
    std::fprintf(stderr, "bottle-server: backup failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("backup: %s (%lld pages, %lld bottles)\n", to.c_str(), static_cast<long long>(result.pages),
              static_cast<long long>(result.bottles));
  return 0;
}

}  // namespace bsv
