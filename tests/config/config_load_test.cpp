/*
 * Checks how the bytes of a config file become an ordered list of keys and raw values, and how
 * those values then read as each kind. A table covers the line rules, with each row loaded through
 * a fresh fixture and compared with the expected entries. The remaining tests cover a missing
 * file, key case, reloading, the size and entry limits, and random bytes that have to load and
 * read without failing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/config/config_test_support.h"

namespace {

// One row of the table: the file's bytes and the entries expected from them, in file order with
// duplicates kept. The name is printed when the row fails.
struct LoadCase {
    const char* name;
    std::string bytes;
    EntryList entries;
};

// A CR ends a line and the byte after it is skipped whatever it is. In "a = 1\rb = 2" the b is
// lost, which leaves " = 2", an empty key with the value 2; in "\r\r\n" the second CR is skipped
// and the LF starts the next key. Rows holding a NUL give their length explicitly, since a string
// built from the bare literal would stop there.
const LoadCase kLoadCases[] = {
    {"empty file", "", {}},
    {"two lines", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
    {"spaces around key and value", "   key  =   value  \r\n", {{"key", "value"}}},
    {"no spaces", "k=v\r\n", {{"k", "v"}}},
    {"last line without CR LF keeps its trailing spaces", "a = 1  \r\nk = v  ", {{"a", "1"}, {"k", "v  "}}},
    {"value holds equals signs", "k = v=w = x\r\n", {{"k", "v=w = x"}}},
    {"lines without equals are dropped", "no equals\r\nk = v\r\njunk", {{"k", "v"}}},
    {"empty lines are dropped", "\r\n\r\nk = v\r\n\r\n", {{"k", "v"}}},
    {"empty key and value", "=\r\nk =\r\n = x\r\n", {{"", ""}, {"k", ""}, {"", "x"}}},
    {"tabs are not blanks", "\tkey\t=\tv\t\r\n", {{"\tkey\t", "\tv\t"}}},
    {"quotes stay in the raw value", "k = \"quoted\"  , x \r\n", {{"k", "\"quoted\"  , x"}}},
    {"duplicate keys are both kept", "dup = 1\r\ndup = 2\r\n", {{"dup", "1"}, {"dup", "2"}}},
    {"the byte after a CR is skipped unseen", "a = 1\rb = 2\r\n", {{"a", "1"}, {"", "2"}}},
    {"a lone LF is part of the value", "a = 1\n b = 2\r\n", {{"a", "1\n b = 2"}}},
    {"CR CR LF", "a = 1\r\r\nb = 2", {{"a", "1"}, {"\nb", "2"}}},
    {"CR as the last byte", "a = 1\r", {{"a", "1"}}},
    {"a NUL ends the text", std::string("a = 1\r\n\0b = 2\r\n", 15), {{"a", "1"}}},
    {"a NUL inside a line", std::string("a = x  \0y\r\nb = 2", 16), {{"a", "x  "}}},
    {"a NUL right after a CR", std::string("a = 1\r\0b = 2\r\n", 14), {{"a", "1"}}},
    {"Shift-JIS is taken byte for byte", "\x83\x5c = \x95\x5c\r\n", {{"\x83\x5c", "\x95\x5c"}}},
};

TEST(ConfigLoad, ReadsLinesByTheFileRules) {
    for (const LoadCase& c : kLoadCases) {
        CSTOREFIXTURE store(c.bytes);
        EXPECT_EQ(EntriesOf(store.Config()), c.entries) << c.name;
    }
}

TEST(ConfigLoad, MissingFileGivesAnEmptyStore) {
    CSTOREFIXTURE store;
    EXPECT_TRUE(store.Config().Entries().empty());
    // An absent key gives a null pointer rather than a default value, so callers must check before
    // using it.
    EXPECT_EQ(store.Config().GetValue("Version", CFGV_STRING), nullptr);
    EXPECT_EQ(store.Config().Path(), store.Path());
}

TEST(ConfigLoad, KeysAreCaseSensitive) {
    CSTOREFIXTURE store("Version = \"0.77 / PPC\"\r\n");
    EXPECT_EQ(store.Config().GetValue("version", CFGV_STRING), nullptr);
    EXPECT_FALSE(store.Config().Has("VERSION"));
    ASSERT_NE(store.Config().GetValue("Version", CFGV_STRING), nullptr);
    // GetText returns the value without its quotes, while the stored raw value keeps them.
    EXPECT_EQ(store.Config().GetText("Version"), "0.77 / PPC");
}

TEST(ConfigLoad, LoadDropsWhatWasInMemory) {
    CSTOREFIXTURE store("a = 1\r\n");
    store.Config().SetValue("b", CONFIGVALUE::Int(2));
    // The file is replaced behind the store's back while b exists only in memory. After the load
    // both a and b are gone, so Load replaces the entries and does not merge them.
    PutFileBytes(store.Path(), "c = 3\r\n");
    store.Config().Load();
    EXPECT_EQ(EntriesOf(store.Config()), (EntryList{{"c", "3"}}));
}

TEST(ConfigLoad, AHugeLineLoads) {
    // Ten mebibytes, 10485760 characters, on one line. The entry after it shows that parsing
    // carries on past the long value.
    std::string value(10u << 20, 'v');
    CSTOREFIXTURE store("a = 1\r\nbig = " + value + "\r\nz = 2\r\n");
    EXPECT_EQ(store.Config().Entries().size(), 3u);
    EXPECT_EQ(store.Config().GetText("big").size(), value.size());
    EXPECT_EQ(store.Config().GetInt("z"), 2);
}

TEST(ConfigLoad, AFileOverTheLimitLoadsEmpty) {
    std::string line = "a = 1\r\n";
    // The first line is 7 bytes, so the filler brings the file to exactly kMaxFileBytes. The
    // filler has no equals sign and is dropped as a line, leaving one entry.
    std::string bytes(CCONFIGFILE::kMaxFileBytes - line.size(), 'x');
    bytes = line + bytes;
    CSTOREFIXTURE atLimit(bytes);
    EXPECT_EQ(EntriesOf(atLimit.Config()), (EntryList{{"a", "1"}}));
    // One byte more and the whole file is refused: even the good first line is missing, so an
    // oversized file is not cut down to fit.
    CSTOREFIXTURE overLimit(bytes + "!");
    EXPECT_TRUE(overLimit.Config().Entries().empty());
}

TEST(ConfigLoad, EntriesStopAtTheLimit) {
    std::string bytes;
    // Each "=" line counts as an entry with an empty key and value. With the first line the file
    // offers six more than the limit, and the surplus is dropped from the end.
    for (std::size_t i = 0; i < CCONFIGFILE::kMaxEntries + 5; ++i) bytes += "=\r\n";
    CSTOREFIXTURE store("first = 1\r\n" + bytes);
    EXPECT_EQ(store.Config().Entries().size(), CCONFIGFILE::kMaxEntries);
    EXPECT_EQ(store.Config().GetInt("first"), 1);
}

TEST(ConfigLoad, BinaryGarbageLoadsAndEveryKindReads) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(2000, '\0');
        for (char& b : bytes) {
            // Mostly syntax bytes, so that lines and lists actually form.
            static const char kSyntax[] = "\r\n =\",-+0123456789.e";
            unsigned pick = random();
            b = (pick & 1) ? kSyntax[pick % (sizeof kSyntax - 1)] : static_cast<char>(pick >> 8);
        }
        CSTOREFIXTURE store(bytes);
        for (const auto& [key, raw] : EntriesOf(store.Config())) {
            for (int kind = 0; kind <= 7; ++kind) {
                const CONFIGVALUE* v = store.Config().GetValue(key, kind);
                ASSERT_NE(v, nullptr) << "a loaded key reads with every kind";
                // The low byte of kind holds the kind that was asked for; the mask leaves out any
                // higher bits.
                EXPECT_EQ(v->kind & 0xFF, kind);
                if (kind == CFGV_STRING) {
                    // Reading as text may strip characters but must never add them.
                    EXPECT_LE(v->text.size(), raw.size());
                }
                if (kind == CFGV_LIST) {
                    // Even an empty raw value reads as a list of one item.
                    EXPECT_GE(v->list.size(), 1u);
                    EXPECT_LE(v->list.size(), CCONFIGFILE::kMaxListItems);
                }
                if (kind == CFGV_INTLIST || kind == CFGV_REALLIST) {
                    const std::size_t commas = static_cast<std::size_t>(std::count(raw.begin(), raw.end(), ','));
                    // Commas alone decide the count, whether or not the parts are numbers: "1,,x"
                    // has two commas and so gives 3, up to the item limit.
                    EXPECT_EQ(static_cast<std::size_t>(v->count), std::min(commas + 1, CCONFIGFILE::kMaxListItems));
                    EXPECT_EQ(kind == CFGV_INTLIST ? v->ints.size() : v->reals.size(),
                              static_cast<std::size_t>(v->count));
                }
            }
        }
    }
}

}  // namespace
