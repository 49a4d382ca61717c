// Helpers shared by the configuration tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "common/config/config_file.h"
#include "tests/util/scratch_folder.h"

using EntryList = std::vector<std::pair<std::string, std::string>>;

inline EntryList EntriesOf(const CCONFIGFILE& config) {
    EntryList list;
    for (const auto& e : config.Entries()) list.emplace_back(e.key, e.raw);
    return list;
}

// A store over a file with `bytes` in a scratch folder.
class CSTOREFIXTURE {
public:
    // The bytes have to be on disk before the store is made, because the tests ask for values
    // right after construction and make no separate load call.
    explicit CSTOREFIXTURE(const std::string& bytes) {
        PutFileBytes(Path(), bytes);
        config_ = std::make_unique<CCONFIGFILE>(Path());
    }
    CSTOREFIXTURE() : config_(std::make_unique<CCONFIGFILE>(Path())) {}
    std::u16string Path() const { return folder_.File(u"Drifmar_cfg.txt"); }
    CCONFIGFILE& Config() { return *config_; }
    std::string Bytes() const { return FileBytes(Path()); }

private:
    // Stands before config_ so that Path() works while the store is being built and the folder
    // outlives the store.
    CSCRATCHFOLDER folder_;
    std::unique_ptr<CCONFIGFILE> config_;
};
