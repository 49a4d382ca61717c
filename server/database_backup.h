// A consistent copy of a running server's SQLite database, taken with SQLite's online backup
// while the server goes on writing (its WAL journal lets the copy read one snapshot without
// holding writers back). The copy is written beside its destination and renamed into place
// only when it is whole and checked, so a failed backup never leaves a partial file under
// the destination's name.
#pragma once
#include <cstdint>
#include <string>

namespace bsv {

struct BackupResult {
  std::int64_t pages = 0, bottles = 0;
};

// Copies the database `from` (which must exist) to `to` (replaced when it exists; not the
// same file as `from`). The copy is one file (journal mode DELETE) that passed SQLite's
// quick_check. False with `error` said when anything failed.
bool BackupDatabase(const std::string& from, const std::string& to, BackupResult& result, std::string& error);

// `bottle-server backup --db FILE --to FILE` (argv[1] is "backup"): the exit code, 0 when the
// copy is in place, 1 when it failed, 2 for a wrong command line or a PostgreSQL URI (whose
// copy pg_dump makes).
int RunBackupCommand(int argc, char** argv);

}  // namespace bsv
