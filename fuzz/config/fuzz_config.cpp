// Arbitrary bytes as a configuration file: every key read with every kind, then values
// written back in their own forms, saved and loaded again. Reading must never crash, and
// what the store writes must read back as what was written.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config/config_file.h"
#include "common/util/file_io.h"

namespace {

std::string g_scratchFile;

std::u16string ScratchPath() {
    static std::u16string path = [] {
        // Memory-backed when the machine has it: the target writes the file several times a run.
        std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        g_scratchFile = folder + "/dm-fuzz-config-" + std::to_string(getpid()) + ".txt";
        std::atexit([] { std::remove(g_scratchFile.c_str()); });
        return std::u16string(g_scratchFile.begin(), g_scratchFile.end());
    }();
    return path;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_config: %s\n", what);
        std::abort();
    }
}

bool SameReal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= std::fabs(a) * 1e-11 + 1e-300;
}

std::vector<std::string> UpToFirstEmpty(const std::vector<std::string>& items) {
    std::vector<std::string> kept;
    for (const std::string& item : items) {
        if (item.empty()) break;
        kept.push_back(item);
    }
    if (kept.empty()) kept.push_back("");  // an empty value reads as one empty item
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string path = ScratchPath();
    if (dm::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(data), size)) != dm::kFileOk) return 0;
    CCONFIGFILE config(path);

    std::vector<CCONFIGFILE::Entry> loaded(config.Entries().begin(), config.Entries().end());
    for (const auto& entry : loaded)
        for (int kind = 0; kind <= 8; ++kind)
            Check(config.GetValue(entry.key, kind) != nullptr, "a loaded key is missing");

    // Saving what was loaded and loading it again gives the same entries; only the last
    // line of a file without a final line end loses its trailing spaces.
    config.Save();
    {
        CCONFIGFILE again(path);
        std::vector<CCONFIGFILE::Entry> reread(again.Entries().begin(), again.Entries().end());
        Check(reread.size() == loaded.size(), "save and load changed the number of entries");
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            std::string raw = loaded[i].raw;
            if (i + 1 == loaded.size())
                while (!raw.empty() && raw.back() == ' ') raw.pop_back();
            Check(reread[i].key == loaded[i].key && reread[i].raw == raw, "save and load changed an entry");
        }
    }

    // Every value written in its own kind reads back unchanged, in memory and from the file.
    struct Written {
        std::string key, text;
        std::vector<std::string> list;
        std::int32_t integer;
        CONFIGVALUE ints, four, reals;
        double real;
    };
    std::vector<Written> written;
    for (const auto& entry : loaded) {
        if (written.size() == 16) break;
        Written w;
        w.key = "fz" + std::to_string(written.size()) + ".";
        w.text = config.GetValue(entry.key, CFGV_STRING)->text;
        config.SetValue(w.key + "t", CONFIGVALUE::Text(w.text, true));
        w.list = config.GetValue(entry.key, CFGV_LIST)->list;
        config.SetValue(w.key + "l", CONFIGVALUE::List(w.list, true));
        w.integer = config.GetValue(entry.key, CFGV_INT)->integer;
        config.SetValue(w.key + "i", CONFIGVALUE::Int(w.integer));
        w.ints = *config.GetValue(entry.key, CFGV_INTLIST);
        config.SetValue(w.key + "n", w.ints);
        w.four = *config.GetValue(entry.key, CFGV_INT4);
        config.SetValue(w.key + "f", w.four);
        w.real = config.GetValue(entry.key, CFGV_REAL)->real;
        config.SetValue(w.key + "r", CONFIGVALUE::Real(w.real));
        w.reals = *config.GetValue(entry.key, CFGV_REALLIST);
        config.SetValue(w.key + "d", w.reals);
        written.push_back(std::move(w));
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Written& w : written) {
            Check(config.GetValue(w.key + "t", CFGV_STRING)->text == w.text, "quoted text changed");
            Check(config.GetValue(w.key + "l", CFGV_LIST)->list == UpToFirstEmpty(w.list), "quoted list changed");
            Check(config.GetValue(w.key + "i", CFGV_INT)->integer == w.integer, "integer changed");
            Check(config.GetValue(w.key + "n", CFGV_INTLIST)->ints == w.ints.ints, "integer list changed");
            Check(config.GetValue(w.key + "f", CFGV_INT4)->int4 == w.four.int4, "four integers changed");
            Check(SameReal(config.GetValue(w.key + "r", CFGV_REAL)->real, w.real), "real changed");
            const CONFIGVALUE* back = config.GetValue(w.key + "d", CFGV_REALLIST);
            Check(back->reals.size() == w.reals.reals.size(), "real list length changed");
            for (std::size_t i = 0; i < w.reals.reals.size(); ++i)
                Check(SameReal(back->reals[i], w.reals.reals[i]), "real list item changed");
        }
        config.Save();
        config.Load();
    }
    config.Close();
    return 0;
}
