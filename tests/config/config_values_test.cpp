/*
 * Pins down how the settings store turns the raw text of an entry into typed values and typed
 * values back into text. The reading tests put a raw string under a key and ask for it as text,
 * list, integers or reals, so the same bytes can give different results by kind. The writing tests
 * go the other way and compare the raw text that was stored. Reads of one store share a single
 * result holder, so a result has to be checked before the next read replaces it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/config/config_test_support.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A store whose one entry "k" has exactly `raw` as its text.
class CRAWSTORE {
public:
    explicit CRAWSTORE(const std::string& raw) { store_.Config().SetValue("k", CONFIGVALUE::Text(raw, false)); }
    // The reference points into the store's one holder: the next Read changes it and it dies with
    // the store. In CRAWSTORE(raw).Read(kind) the temporary store lives until the comparison is
    // done, which is why the one-line checks may use it.
    const CONFIGVALUE& Read(int kind) {
        const CONFIGVALUE* v = store_.Config().GetValue("k", kind);
        // Thrown because ASSERT_NE cannot stand in a function that returns a value; the exception
        // fails the test that asked.
        if (!v) throw std::runtime_error("entry lost");
        return *v;
    }

private:
    CSTOREFIXTURE store_;
};

TEST(ConfigRead, TextByRuleU) {
    // Text that does not open with a quote comes back unchanged. Otherwise reading runs to the
    // closing quote and a doubled quote gives one. With no closing quote, what follows the last
    // quote seen is lost: "abc gives nothing, while "ab""cd keeps ab" and drops cd.
    struct Case {
        std::string raw, text;
    } cases[] = {
        {"plain text", "plain text"},
        {"plain \"inner\" text", "plain \"inner\" text"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"ab\" ignored, \"cd\"", "ab"},
        {"\"\"", ""},
        {"\"abc", ""},
        {"\"ab\"\"cd", "ab\""},
        {"", ""},
        {"\"\\t\\u\\s[10]\\h\\s[0]\\e\"", "\\t\\u\\s[10]\\h\\s[0]\\e"},
    };
    for (const Case& c : cases) EXPECT_EQ(CRAWSTORE(c.raw).Read(CFGV_STRING).text, c.text) << c.raw;
}

TEST(ConfigRead, ListsByRuleL) {
    using Items = std::vector<std::string>;
    // The first byte picks the rule. Bare text is cut at the commas and each piece is then read as
    // text, so a, "b,c" falls into a, "b and c", and the unclosed middle piece reads as empty.
    // Text opening with a quote is read item by item, which keeps commas inside quotes; a later
    // item without a quote takes the whole rest, so "a", b, c has b, c as its second item.
    struct Case {
        std::string raw;
        Items items;
    } cases[] = {
        {"a , b", {"a ", "b"}},
        {"a,b,,c", {"a", "b", "", "c"}},
        {"a,", {"a", ""}},
        {"a,   ", {"a", ""}},
        {"", {""}},
        {"single", {"single"}},
        {"a, \"b\", c", {"a", "b", "c"}},
        {"a, \"b,c\"", {"a", "", "c\""}},
        {"\"a\", \"b\"", {"a", "b"}},
        {"\"a\",\"b\"", {"a", "b"}},
        {"\"a\"", {"a"}},
        {"\"\"", {""}},
        {"\"a\",", {"a", ""}},
        {"\"a\", b, c", {"a", "b, c"}},
        {"\"a\" junk, \"b\"", {"a", "b"}},
        {"\"a\"\"x\", \"b, c\"", {"a\"x", "b, c"}},
        {"\"a\", \"b", {"a", ""}},
        {"\"a", {""}},
        {"\"\x82\xb3\x82\xad\x82\xe7\", \"\x91\x6f\x97\x74\"", {"\x82\xb3\x82\xad\x82\xe7", "\x91\x6f\x97\x74"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CRAWSTORE(c.raw).Read(CFGV_LIST).list, c.items) << c.raw;
}

TEST(ConfigRead, ListsStopAtTheItemLimit) {
    std::string plain, quoted;
    // Ten items past the limit, plus an empty one after the last comma: a read without a cap would
    // give kMaxListItems + 11.
    for (std::size_t i = 0; i < CCONFIGFILE::kMaxListItems + 10; ++i) {
        plain += "x,";
        quoted += "\"x\", ";
    }
    EXPECT_EQ(CRAWSTORE(plain).Read(CFGV_LIST).list.size(), CCONFIGFILE::kMaxListItems);
    EXPECT_EQ(CRAWSTORE(quoted).Read(CFGV_LIST).list.size(), CCONFIGFILE::kMaxListItems);
    CRAWSTORE store(plain);
    const CONFIGVALUE& ints = store.Read(CFGV_INTLIST);
    EXPECT_EQ(ints.ints.size(), CCONFIGFILE::kMaxListItems);
    EXPECT_EQ(ints.count, static_cast<std::int32_t>(CCONFIGFILE::kMaxListItems));
    EXPECT_EQ(CRAWSTORE(plain).Read(CFGV_REALLIST).reals.size(), CCONFIGFILE::kMaxListItems);
}

TEST(ConfigRead, IntegersAsStrtolClampedTo32Bits) {
    // Digits are read in base ten, so 0x10 stops at the x with 0 and 007 is 7. A quote is no
    // digit, so a quoted number gives 0. Values beyond 32 bits stick at the nearer limit, even
    // where long has 64 bits and strtol itself would not clamp there.
    struct Case {
        std::string raw;
        std::int32_t value;
    } cases[] = {
        {"17", 17},
        {"-1", -1},
        {"+42abc", 42},
        {" \t 7", 7},
        {"12.9", 12},
        {"\"5\"", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"0x10", 0},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"99999999999999999999999", kMax},
        {"-2147483648", kMin},
        {"-2147483649", kMin},
        {"-99999999999999999999999", kMin},
        {"007", 7},
        {"5207", 5207},
    };
    for (const Case& c : cases) EXPECT_EQ(CRAWSTORE(c.raw).Read(CFGV_INT).integer, c.value) << c.raw;
}

TEST(ConfigRead, IntegerListsReadNumberAfterNumber) {
    using Ints = std::vector<std::int32_t>;
    // The commas plus one give the number of results. The numbers are then read in turn, each from
    // one byte past where the last read stopped, and a failed read stops where it began. In "1, 2,
    // x, 4" the third read fails at the blank before x, the fourth starts at x and fails too, and
    // 4 is never reached.
    struct Case {
        std::string raw;
        Ints ints;
    } cases[] = {
        {"1, 2, 3", {1, 2, 3}},
        {"1,2", {1, 2}},
        {"1 ,2", {1, 0}},  // a number must be followed directly by its comma
        {"", {0}},
        {"5,", {5, 0}},
        {"a,b", {0, 0}},
        {"1, 2, x, 4", {1, 2, 0, 0}},
        {"-5, +6, 99999999999", {-5, 6, kMax}},
        {",,,", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CRAWSTORE store(c.raw);
        const CONFIGVALUE& v = store.Read(CFGV_INTLIST);
        EXPECT_EQ(v.ints, c.ints) << c.raw;
        EXPECT_EQ(v.count, static_cast<std::int32_t>(c.ints.size())) << c.raw;
    }
}

TEST(ConfigRead, NumberListsOverLongBlanksStayLinear) {
    // Read byte after byte, every read would skip the whole run of blanks again.
    std::string raw = std::string(4u << 20, '\t') + std::string(4000, ',') + "5";
    CRAWSTORE store(raw);
    const CONFIGVALUE& ints = store.Read(CFGV_INTLIST);
    // 4000 commas make 4001 reads. Each fails at the first comma and moves on by one byte, so
    // scanning the 4194304 tabs anew every time would take about 16.8 billion steps.
    ASSERT_EQ(ints.ints.size(), 4001u);
    EXPECT_EQ(ints.ints.back(), 0) << "the reads ran out inside the blanks";
    EXPECT_EQ(std::count(ints.ints.begin(), ints.ints.end(), 0), 4001);
    const CONFIGVALUE& reals = store.Read(CFGV_REALLIST);
    EXPECT_EQ(reals.reals, std::vector<double>(4001, 0.0));
    // The same stepping on a short run: after the 1, the reads start at the first blank, the
    // second blank and the x, which gives three zeros.
    CRAWSTORE shortRun("1,  x,3,4");
    EXPECT_EQ(shortRun.Read(CFGV_INTLIST).ints, (std::vector<std::int32_t>{1, 0, 0, 0}));
    CRAWSTORE shortReals("1.5,  x,3,4");
    EXPECT_EQ(shortReals.Read(CFGV_REALLIST).reals, (std::vector<double>{1.5, 0.0, 0.0, 0.0}));
}

TEST(ConfigRead, FourIntegersNeverReadPastTheText) {
    using Four = std::array<std::int32_t, 4>;
    // The result has four places whatever the text holds, and missing numbers are 0. After
    // 12345678 the read stands at the end of the text, where a step of one more byte would leave
    // it.
    struct Case {
        std::string raw;
        Four four;
    } cases[] = {
        {"1, 2, 3, 4", {1, 2, 3, 4}},
        {"1, 2", {1, 2, 0, 0}},
        {"7", {7, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"1,2,3,4,5", {1, 2, 3, 4}},
        {"-10, 20, -30, 40", {-10, 20, -30, 40}},
        {"12345678", {12345678, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(CRAWSTORE(c.raw).Read(CFGV_INT4).int4, c.four) << c.raw;
}

TEST(ConfigRead, RealsAsStrtod) {
    struct Case {
        std::string raw;
        double value;
    } cases[] = {
        {"8.5", 8.5},      {"9.", 9.0},  {"1.e-005", 1e-5}, {"1.23456789012e+014", 123456789012000.0},
        {"-3.25x", -3.25}, {"abc", 0.0}, {"\"1.5\"", 0.0},  {"", 0.0},
        {"  12", 12.0},
    };
    for (const Case& c : cases) EXPECT_EQ(CRAWSTORE(c.raw).Read(CFGV_REAL).real, c.value) << c.raw;
    // Overflow gives infinity, and the words inf and nan are accepted. NaN needs isnan because it
    // is unequal even to itself.
    EXPECT_TRUE(std::isinf(CRAWSTORE("1e999").Read(CFGV_REAL).real));
    EXPECT_TRUE(std::isinf(CRAWSTORE("-inf").Read(CFGV_REAL).real));
    EXPECT_TRUE(std::isnan(CRAWSTORE("nan").Read(CFGV_REAL).real));
}

TEST(ConfigRead, RealsLongerThanTheLimitReadAsZero) {
    // Two characters in front, the zeros and two digits at the end add up to exactly
    // kMaxNumberChars. Blanks before the number and the x after it do not count toward that
    // length.
    std::string longest = "1." + std::string(CCONFIGFILE::kMaxNumberChars - 4, '0') + "25";
    ASSERT_EQ(longest.size(), CCONFIGFILE::kMaxNumberChars);
    EXPECT_EQ(CRAWSTORE(longest).Read(CFGV_REAL).real, 1.0);
    EXPECT_EQ(CRAWSTORE("  " + longest + "x").Read(CFGV_REAL).real, 1.0);
    std::string tooLong = longest + "5";
    EXPECT_EQ(CRAWSTORE(tooLong).Read(CFGV_REAL).real, 0.0);
    // A file line of a million digits must not stall start-up.
    std::string huge = "0." + std::string(1000000, '7');
    EXPECT_EQ(CRAWSTORE(huge).Read(CFGV_REAL).real, 0.0);
    // An overlong number gives 0 but is still passed over to its end, so the list goes on after
    // its comma and finds 2.5, unlike after a failed read.
    CRAWSTORE list(huge + ", 2.5," + longest);
    EXPECT_EQ(list.Read(CFGV_REALLIST).reals, (std::vector<double>{0.0, 2.5, 1.0}));
}

TEST(ConfigRead, RealLists) {
    using Reals = std::vector<double>;
    struct Case {
        std::string raw;
        Reals reals;
    } cases[] = {
        {"8.5, 9., 1e3", {8.5, 9.0, 1000.0}},
        {"", {0.0}},
        {"1.5,", {1.5, 0.0}},
        {"1.5 ,2", {1.5, 0.0}},
        {"x, 2.5", {0.0, 0.0}},  // a failed read moves on by one byte only
    };
    for (const Case& c : cases) {
        CRAWSTORE store(c.raw);
        const CONFIGVALUE& v = store.Read(CFGV_REALLIST);
        EXPECT_EQ(v.reals, c.reals) << c.raw;
        EXPECT_EQ(v.count, static_cast<std::int32_t>(c.reals.size())) << c.raw;
    }
}

TEST(ConfigRead, TheHolderKeepsOnlyTheLastRead) {
    CSTOREFIXTURE store("t = \"text\"\r\nn = 5\r\nl = a, b\r\n");
    CCONFIGFILE& config = store.Config();
    const CONFIGVALUE* v = config.GetValue("t", CFGV_STRING);
    ASSERT_NE(v, nullptr);
    // CFGV_OWNED marks a result that holds a block, here text, a list or four integers; a single
    // integer or real comes without it.
    EXPECT_EQ(v->kind, CFGV_STRING | CFGV_OWNED);
    EXPECT_EQ(v->text, "text");
    const CONFIGVALUE* n = config.GetValue("n", CFGV_INT);
    EXPECT_EQ(n, v) << "one holder per store";
    EXPECT_EQ(n->kind, CFGV_INT);
    EXPECT_TRUE(n->text.empty()) << "the text of the previous read is gone";
    EXPECT_EQ(n->integer, 5);
    EXPECT_EQ(config.GetValue("l", CFGV_LIST)->kind, CFGV_LIST | CFGV_OWNED);
    EXPECT_EQ(config.GetValue("missing", CFGV_REAL), nullptr);
    EXPECT_EQ(v->kind, CFGV_LIST) << "a miss keeps the old kind and drops the block";
    EXPECT_TRUE(v->list.empty());
    EXPECT_EQ(config.GetValue("n", CFGV_INT4)->kind, CFGV_INT4 | CFGV_OWNED);
    EXPECT_EQ(config.GetValue("n", CFGV_REAL)->kind, CFGV_REAL);
    ASSERT_NE(config.GetValue("n", 42), nullptr) << "any kind tells whether the key exists";
}

TEST(ConfigRead, DuplicatesUseTheFirstEntry) {
    CSTOREFIXTURE store("dup = 1\r\ndup = 2\r\n");
    EXPECT_EQ(store.Config().GetInt("dup"), 1);
    store.Config().SetValue("dup", CONFIGVALUE::Int(3));
    // Writing goes to the entry that reading finds, the first one; the second stays in the store
    // with its old value.
    EXPECT_EQ(EntriesOf(store.Config()), (EntryList{{"dup", "3"}, {"dup", "2"}}));
}

TEST(ConfigRead, ConvenienceReadersFallBack) {
    CSTOREFIXTURE store("s = \"x\"\r\ni = 4\r\nr = 2.5\r\n");
    CCONFIGFILE& config = store.Config();
    EXPECT_EQ(config.GetText("s"), "x");
    EXPECT_EQ(config.GetText("nope", "fallback"), "fallback");
    EXPECT_EQ(config.GetInt("i", 9), 4);
    EXPECT_EQ(config.GetInt("nope", 9), 9);
    EXPECT_EQ(config.GetReal("r", 1.0), 2.5);
    EXPECT_EQ(config.GetReal("nope", 1.0), 1.0);
    EXPECT_TRUE(config.Has("s"));
}

struct FormatCase {
    double value;
    const char* text;
};

// Trailing zeros are cut but the point stays, and an exponent has at least three digits. The form
// is chosen before rounding: 0.0999999999999999 is below 0.1 and becomes 1.e-001, while
// 999999999999.75 stays fixed although rounding gives it a thirteenth digit. Zero is written in
// the fixed form too.
const FormatCase kRealForms[] = {
    {9.0, "9."},
    {8.5, "8.5"},
    {0.1, "0.1"},
    {0.5, "0.5"},
    {12.25, "12.25"},
    {-3.25, "-3.25"},
    {0.0, "0."},
    {1234567.0, "1234567."},
    {1e-5, "1.e-005"},
    {1.234e-5, "1.234e-005"},
    // Below 0.1 the exponent form, judged by the value before rounding.
    {0.0001, "1.e-004"},
    {0.05, "5.e-002"},
    {0.099, "9.9e-002"},
    {-0.05, "-5.e-002"},
    {0.0999999999999999, "1.e-001"},
    {0.1000000000000001, "0.1"},
    {0.123456789012345, "0.123456789012"},
    {1e11, "100000000000."},
    {999999999999.0, "999999999999."},
    {999999999999.75, "1000000000000."},  // fixed form, as the value is below 10^12
    {1e12, "1.e+012"},
    {1e15, "1.e+015"},
    {1e16, "1.e+016"},
    {123456789012345.0, "1.23456789012e+014"},
    {1.0 / 3.0, "0.333333333333"},
    {2.0 / 3.0, "0.666666666667"},
    {1e100, "1.e+100"},
    {-1.5e-300, "-1.5e-300"},
    {-1.23456789012e+308, "-1.23456789012e+308"},
    {5e-324, "4.94065645841e-324"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(FormatReal12, WritesTwelveDigitsAsGcvtDoes) {
    for (const FormatCase& c : kRealForms) EXPECT_EQ(FormatReal12(c.value), c.text) << c.text;
    // Sign, twelve digits, point and five characters of exponent make 19.
    EXPECT_LE(FormatReal12(-1.23456789012e+308).size(), 19u);
}

TEST(FormatReal12, ReadsBackToTwelveDigits) {
    double values[] = {8.5, 9.0, 0.1, 3.14159265358979, -2.5e-7, 6.02214076e23, 1e-310, 0.000123456789012345};
    for (double v : values) {
        double back = std::strtod(FormatReal12(v).c_str(), nullptr);
        // Rounding to twelve digits is off by at most 5 parts in 10^12, so the allowed 1 in 10^11
        // leaves a factor of two.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-11) << FormatReal12(v);
    }
}

struct SetCase {
    const char* name;
    CONFIGVALUE value;
    std::string raw;
};

// Takes the count apart from the array so that a test can make the two disagree.
CONFIGVALUE IntList(std::vector<std::int32_t> ints, std::int32_t count) {
    CONFIGVALUE v;
    v.kind = CFGV_INTLIST;
    v.ints = std::move(ints);
    v.count = count;
    return v;
}

CONFIGVALUE RealList(std::vector<double> reals, std::int32_t count) {
    CONFIGVALUE v;
    v.kind = CFGV_REALLIST;
    v.reals = std::move(reals);
    v.count = count;
    return v;
}

CONFIGVALUE Four(std::array<std::int32_t, 4> four) {
    CONFIGVALUE v;
    v.kind = CFGV_INT4;
    v.int4 = four;
    return v;
}

TEST(ConfigWrite, FormatsEveryKind) {
    // Items are joined with a comma and a blank, and a quote inside quoted text is doubled. A text
    // list ends at its first empty item. For integer lists the smaller of count and array size
    // decides: of three numbers, count 2 writes two and count 7 writes three.
    const SetCase cases[] = {
        {"text", CONFIGVALUE::Text("abc \"x\"", false), "abc \"x\""},
        {"quoted text", CONFIGVALUE::Text("say \"hi\"", true), "\"say \"\"hi\"\"\""},
        {"quoted empty text", CONFIGVALUE::Text("", true), "\"\""},
        {"list", CONFIGVALUE::List({"a", "b c"}, false), "a, b c"},
        {"quoted list", CONFIGVALUE::List({"a", "x\"y"}, true), "\"a\", \"x\"\"y\""},
        {"list ends at an empty item", CONFIGVALUE::List({"a", "", "b"}, true), "\"a\""},
        {"list with no items", CONFIGVALUE::List({}, true), ""},
        {"integer", CONFIGVALUE::Int(-5), "-5"},
        {"smallest integer", CONFIGVALUE::Int(kMin), "-2147483648"},
        {"integer list", IntList({1, -2, 3}, 3), "1, -2, 3"},
        {"integer list, count smaller", IntList({1, -2, 3}, 2), "1, -2"},
        {"integer list, count past the array", IntList({1, -2, 3}, 7), "1, -2, 3"},
        {"integer list, count zero", IntList({1}, 0), ""},
        {"four integers", Four({1, 2, -3, 4}), "1, 2, -3, 4"},
        {"real", CONFIGVALUE::Real(9.0), "9."},
        {"real list", RealList({9.0, 8.5, 1e-5}, 3), "9., 8.5, 1.e-005"},
    };
    for (const SetCase& c : cases) {
        CSTOREFIXTURE store;
        store.Config().SetValue("k", c.value);
        EXPECT_EQ(EntriesOf(store.Config()), (EntryList{{"k", c.raw}})) << c.name;
    }
}

TEST(ConfigWrite, WrittenValuesReadBack) {
    CSTOREFIXTURE store;
    CCONFIGFILE& config = store.Config();
    config.SetValue("t", CONFIGVALUE::Text("a \"b\", c", true));
    EXPECT_EQ(config.GetText("t"), "a \"b\", c");
    // Quoting lets commas and quotes survive the trip. The item "z", its quotes included, is
    // stored as """z""", and the list reader folds the doubled quotes again.
    config.SetValue("l", CONFIGVALUE::List({"x, y", "\"z\""}, true));
    EXPECT_EQ(config.GetValue("l", CFGV_LIST)->list, (std::vector<std::string>{"x, y", "\"z\""}));
    config.SetValue("n", IntList({-1, 0, 2147483647}, 3));
    EXPECT_EQ(config.GetValue("n", CFGV_INTLIST)->ints, (std::vector<std::int32_t>{-1, 0, kMax}));
    config.SetValue("f", Four({5, 6, 7, 8}));
    EXPECT_EQ(config.GetValue("f", CFGV_INT4)->int4, (std::array<std::int32_t, 4>{5, 6, 7, 8}));
    config.SetValue("r", RealList({0.1, -2.5}, 2));
    EXPECT_EQ(config.GetValue("r", CFGV_REALLIST)->reals, (std::vector<double>{0.1, -2.5}));
}

TEST(ConfigWrite, KindOverrideAndUnknownKinds) {
    CSTOREFIXTURE store("k = old\r\n");
    CCONFIGFILE& config = store.Config();
    CONFIGVALUE v = CONFIGVALUE::Text("text", false);
    v.integer = 77;
    // The third argument wins over the kind inside the value: v is text, yet its integer field is
    // what gets written.
    config.SetValue("k", v, CFGV_INT);
    EXPECT_EQ(EntriesOf(config), (EntryList{{"k", "77"}}));
    CONFIGVALUE odd = CONFIGVALUE::Int(1);
    odd.kind = 7;
    config.SetValue("k", odd);
    config.SetValue("new", odd);
    EXPECT_EQ(EntriesOf(config), (EntryList{{"k", "77"}})) << "a kind outside 0-6 changes nothing";
}

TEST(ConfigWrite, NewKeysGoLastExistingKeysStayInPlace) {
    CSTOREFIXTURE store("a = 1\r\nb = 2\r\n");
    CCONFIGFILE& config = store.Config();
    config.SetValue("new", CONFIGVALUE::Int(3));
    config.SetValue("a", CONFIGVALUE::Int(9));
    EXPECT_EQ(EntriesOf(config), (EntryList{{"a", "9"}, {"b", "2"}, {"new", "3"}}));
}

}  // namespace
