// CCONFIGFILE: the key/value configuration file of both programs ("key = value" lines,
// Shift-JIS bytes, CR LF). Entries keep their raw text and file order; a value gets a kind
// only when it is read. Keys are case-sensitive; with duplicate keys the first one is used
// and both are written back.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

enum : int {
    CFGV_STRING = 0,
    CFGV_LIST = 1,
    CFGV_INT = 2,
    CFGV_INTLIST = 3,
    CFGV_INT4 = 4,
    CFGV_REAL = 5,
    CFGV_REALLIST = 6,
    CFGV_QUOTED = 0x100,  // the writer quotes texts (kinds 0 and 1)
    CFGV_OWNED = 0x200,   // the holder owns the block of the last read
};

// The value holder. Only the member of the kind in `kind & 0xFF` is meaningful.
struct CONFIGVALUE {
    int kind = CFGV_STRING;
    std::string text;                    // CFGV_STRING
    std::vector<std::string> list;       // CFGV_LIST
    std::int32_t integer = 0;            // CFGV_INT
    std::vector<std::int32_t> ints;      // CFGV_INTLIST
    std::array<std::int32_t, 4> int4{};  // CFGV_INT4
    double real = 0.0;                   // CFGV_REAL
    std::vector<double> reals;           // CFGV_REALLIST
    std::int32_t count = 0;              // kinds 3 and 6

    static CONFIGVALUE Text(std::string value, bool quoted);
    static CONFIGVALUE List(std::vector<std::string> items, bool quoted);
    static CONFIGVALUE Int(std::int32_t value);
    static CONFIGVALUE Real(double value);
};

class CCONFIGFILE {
public:
    // Copies the path and loads the file; a missing file gives an empty store.
    explicit CCONFIGFILE(std::u16string path);
    virtual ~CCONFIGFILE() = default;

    // Drops all entries and reads the file again. A NUL byte ends the text as the end of the
    // file does; a line ends at CR and the next one starts two bytes later.
    void Load();
    // The store's holder for the first entry with `key`, read as `kind`; null when no entry
    // has the key. Valid only until the next GetValue or Close. Integers are kept within
    // the 32-bit range; four-integer reads give 0 for numbers the text lacks; a kind
    // outside 0-6 reads nothing and only tells that the key exists.
    const CONFIGVALUE* GetValue(std::string_view key, int kind);
    // Formats the value and stores it as the entry's raw text (appends a new entry for a new
    // key). `kindOverride` 0 uses the value's own kind. The file is not written.
    void SetValue(std::string_view key, const CONFIGVALUE& value, int kindOverride = 0);
    void Save();   // rewrites the whole file; a file that cannot be created stays unchanged
    void Clear();  // drops all entries
    void Close();  // Save, Clear, release the last read
    // Drops every entry with `key`; the file is not written.
    void Remove(std::string_view key);

    // Convenience readers; nullopt-like defaults when the key is missing.
    bool Has(std::string_view key) const;
    std::string GetText(std::string_view key, const std::string& fallback = {});
    std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0);
    double GetReal(std::string_view key, double fallback = 0.0);

    struct Entry {
        std::string key;
        std::string raw;
    };
    const std::list<Entry>& Entries() const { return entries_; }
    const std::u16string& Path() const { return path_; }

    // Limit on the size of a configuration file that is read; a larger file loads empty
    // (settings files are a few dozen lines; anything this large is not one).
    static constexpr std::size_t kMaxFileBytes = 16u << 20;
    // Limit on the entries that Load keeps; the lines after it are not read (and are gone
    // at the next save). Real files hold a few dozen.
    static constexpr std::size_t kMaxEntries = 100000;
    // Limit on the items of one list read (kinds 1, 3 and 6); later items are not read.
    static constexpr std::size_t kMaxListItems = 4096;
    // Limit on the length of one real number (kinds 5 and 6); a longer number reads as 0.
    // (Some run-time libraries take quadratic time over very long digit strings.)
    static constexpr std::size_t kMaxNumberChars = 400;

private:
    std::list<Entry> entries_;
    std::u16string path_;
    CONFIGVALUE holder_;
};

// The written form of a real: 12 significant digits as _gcvt writes them (9 -> "9.", 8.5 -> "8.5",
// 0.1 -> "0.1", 0.05 -> "5.e-002"); the exponent form is chosen below 0.1 and from 10^12 on,
// judged by the value before it is rounded. Infinities and NaN are written "inf", "-inf" and
// "nan" so they read back.
std::string FormatReal12(double value);
