/*
 * Checks how typed setting descriptions are read from and written to a configuration store. Each
 * constant pairs a key with a default, and the reading and writing calls choose the value's kind
 * from the constant's type. The tests give a store some file text and read through the constants,
 * or write through them and compare the resulting bytes.
 */
#include <gtest/gtest.h>

#include "common/config/setting.h"
#include "tests/config/config_test_support.h"

namespace {

constexpr const char* kNames[] = {"a", "b c"};
constexpr IntSetting kCount{"Count", 17};
constexpr RealSetting kSize{"Size", 8.5};
constexpr TextSetting kFace{"Face", "Gothic", true};
// Not quoted, so its comma is written as it stands: the file gets Widths = 1, 2, whereas kFace is
// written within quotes.
constexpr TextSetting kWidths{"Widths", "0, 0", false};
constexpr ListSetting kNamesSetting{"Names", kNames, 2, true};
// A count of 0 goes with a null array, so the array must not be read before the count is checked.
constexpr ListSetting kEmpty{"Empty", nullptr, 0, true};
constexpr IntSetting kPort{"Port", 80};

TEST(Setting, AMissingKeyReadsAsItsDefaultAndAPresentOneAsItsValue) {
    CSTOREFIXTURE missing;
    EXPECT_EQ(ReadSetting(missing.Config(), kCount), 17);
    EXPECT_EQ(ReadSetting(missing.Config(), kSize), 8.5);
    EXPECT_EQ(ReadSetting(missing.Config(), kFace), "Gothic");
    EXPECT_EQ(ReadSetting(missing.Config(), kNamesSetting), (std::vector<std::string>{"a", "b c"}));
    EXPECT_TRUE(ReadSetting(missing.Config(), kEmpty).empty());

    CSTOREFIXTURE present("Count = 3\r\nSize = 12.5\r\nFace = \"Mincho\"\r\nNames = \"x\"\r\n");
    EXPECT_EQ(ReadSetting(present.Config(), kCount), 3);
    EXPECT_EQ(ReadSetting(present.Config(), kSize), 12.5);
    EXPECT_EQ(ReadSetting(present.Config(), kFace), "Mincho");
    EXPECT_EQ(ReadSetting(present.Config(), kNamesSetting), std::vector<std::string>{"x"});

    // A value that is not of the setting's kind is not repaired: it reads as 0, not as the default.
    CSTOREFIXTURE wrong("Count = many\r\n");
    EXPECT_EQ(ReadSetting(wrong.Config(), kCount), 0);
}

// Unlike a plain integer setting, where "many" reads as 0, a port falls back to its default. 65536
// must be caught before it is narrowed, since it would become 0 in 16 bits.
TEST(Setting, APortOutsideItsRangeOrMissingReadsAsTheDefault) {
    const struct {
        const char* file;
        std::uint16_t port;
    } cases[] = {
        {"", 80},
        {"Port = 8080\r\n", 8080},
        {"Port = 1\r\n", 1},
        {"Port = 65535\r\n", 65535},
        {"Port = 0\r\n", 80},
        {"Port = 65536\r\n", 80},
        {"Port = -80\r\n", 80},
        {"Port = web\r\n", 80},
    };
    for (const auto& c : cases) {
        CSTOREFIXTURE store(c.file);
        EXPECT_EQ(ReadPortSetting(store.Config(), kPort), c.port) << c.file;
    }
}

TEST(Setting, WritesAndDefaultsTakeTheSettingsKindAndQuotes) {
    CSTOREFIXTURE store;
    WriteSetting(store.Config(), kCount, 5);
    // A whole number keeps its decimal point in the file, so 9 is written as "9." and still looks
    // like a real.
    WriteSetting(store.Config(), kSize, 9);
    WriteSetting(store.Config(), kFace, "M S");
    WriteSetting(store.Config(), kWidths, "1, 2");
    WriteSetting(store.Config(), kNamesSetting, {"p", "q"});
    // DefaultValue builds the value without storing it, so it can be put under another key to show
    // its written form.
    store.Config().SetValue("Default.Names", DefaultValue(kNamesSetting));
    store.Config().SetValue("Default.Widths", DefaultValue(kWidths));
    store.Config().SetValue("Default.Empty", DefaultValue(kEmpty));
    store.Config().Save();
    EXPECT_EQ(store.Bytes(),
              "Count = 5\r\nSize = 9.\r\nFace = \"M S\"\r\nWidths = 1, 2\r\nNames = \"p\", \"q\"\r\n"
              "Default.Names = \"a\", \"b c\"\r\nDefault.Widths = 0, 0\r\nDefault.Empty = \r\n");
    // An empty list still carries both flags; its line in the file, which has nothing after the
    // equals sign, could not show that.
    EXPECT_EQ(DefaultValue(kEmpty).kind, CFGV_LIST | CFGV_QUOTED);
}

}  // namespace
