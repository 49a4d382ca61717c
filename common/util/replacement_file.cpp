/*
 * Replaces a file by way of a temporary one, opened at the first write and moved over the target
 * by Commit. The first failure stays in result_: later writes then do nothing, and Commit discards
 * the temporary and returns that code. Destruction without a successful commit discards it too.
 */
#include "common/util/file_io.h"

#include <utility>

// The steps every platform takes alike; the file operations are the platform's.
namespace dm {

CREPLACEMENTFILE::CREPLACEMENTFILE(std::u16string path) : path_(std::move(path)), temporary_(TemporaryPath(path_)) {}

CREPLACEMENTFILE::~CREPLACEMENTFILE() {
    if (!committed_) Discard();
}

int CREPLACEMENTFILE::Write(std::string_view bytes) {
    if (result_ != kFileOk || committed_) return result_ != kFileOk ? result_ : kFileWriteError;
    if (!open_ && (result_ = OpenTemporary()) != kFileOk) return result_;
    open_ = created_ = true;
    if (!WriteTemporary(bytes)) result_ = kFileWriteError;
    return result_;
}

int CREPLACEMENTFILE::Commit() {
    if (committed_) return kFileOk;
    // Without any write, an empty temporary is opened, so the commit leaves an empty file.
    if (result_ == kFileOk && !open_) {
        result_ = OpenTemporary();
        open_ = created_ = result_ == kFileOk;
    }
    if (result_ != kFileOk) {
        Discard();
        return result_;
    }
    open_ = false;
    if (!FlushAndCloseTemporary() || !ReplaceWithTemporary()) {
        Discard();
        return result_ = kFileWriteError;
    }
    committed_ = true;
    return kFileOk;
}

void CREPLACEMENTFILE::Discard() {
    if (open_ || created_) CloseAndRemoveTemporary();
    open_ = created_ = false;
}

int WriteWholeFile(const std::u16string& path, const std::string& bytes) {
    CREPLACEMENTFILE file(path);
    // The result can be ignored here because Commit returns a stored failure.
    file.Write(bytes);
    return file.Commit();
}

}  // namespace dm
