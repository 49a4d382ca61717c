// The server's settings as the server dialog stores them: ports typed by a user, the keys
// written, and each server's user id kept when the host changes.
#include <gtest/gtest.h>

#include "client/app/server_settings.h"
#include "client/app/settings_catalogue.h"
#include "common/util/sjis.h"
#include "tests/config/config_test_support.h"

namespace {

TEST(ServerSettings, APortIsOneToSixtyFiveThousandFiveHundredThirtyFiveInDecimal) {
    struct Case {
        const char16_t* typed;
        int port;  // 0: refused
    };
    // Spaces around the number and leading zeros are accepted; signs, inner spaces, letters and
    // full-width digits are not. 4294967377 is 2^32 + 81, which would pass as port 81 if the sum
    // wrapped at 32 bits.
    for (const Case& c :
         {Case{u"80", 80}, Case{u"1", 1}, Case{u"65535", 65535}, Case{u" 9871 ", 9871}, Case{u"08080", 8080},
          Case{u"0", 0}, Case{u"65536", 0}, Case{u"99999", 0}, Case{u"100000", 0}, Case{u"", 0}, Case{u"  ", 0},
          Case{u"-1", 0}, Case{u"80a", 0}, Case{u"8 0", 0}, Case{u"+80", 0}, Case{u"０", 0}, Case{u"4294967377", 0}}) {
        // An empty result is mapped to 0, which cannot be mistaken for a port because 0 itself is
        // refused. The typed text is converted since the message takes narrow strings.
        const auto port = ServerSettings_ParsePort(c.typed);
        EXPECT_EQ(port ? *port : 0, c.port) << "\"" << dm::Utf16ToSjis(c.typed) << "\"";
    }
}

TEST(ServerSettings, WritingKeepsTheDesignedFileWhenThePortsKeepTheirDefaults) {
    CSTOREFIXTURE store;
    FillInDefaults(store.Config());
    // The defaults put no SLPP port keys in the store, so 80 and 9871 come from the settings' own
    // defaults.
    SERVERSETTINGS s = ServerSettings_Read(store.Config());
    EXPECT_EQ(s.httpPort, 80);
    EXPECT_EQ(s.streamPort, 9871);
    EXPECT_EQ(s.keepPort, 8390);
    EXPECT_EQ(s.keepHost, "");
    s.host = "bottles.example.net";
    // Only the host differs here. A port equal to its default is not written while its key is
    // absent, which keeps the file as designed.
    ServerSettings_Write(store.Config(), s);
    EXPECT_FALSE(store.Config().Has("SLPP.HttpPort")) << "a default port adds no key";
    EXPECT_FALSE(store.Config().Has("SLPP.StreamPort"));
    EXPECT_FALSE(store.Config().Has(kSlppServerIds.key)) << "no id to keep yet";

    s.httpPort = 8080;
    s.streamPort = 19871;
    s.keepHost = "keep.example.net";
    s.keepPort = 18390;
    ServerSettings_Write(store.Config(), s);
    store.Config().Save();
    const std::string file = store.Bytes();
    for (const char* line :
         {"SLPP.Host = \"bottles.example.net\"\r\n", "SLPP.HttpPort = 8080\r\n", "SLPP.StreamPort = 19871\r\n",
          "KEEP.Host = \"keep.example.net\"\r\n", "KEEP.Port = 18390\r\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }
    // A second object reads the saved file, so these checks cover what reached the disk and not
    // what the first object still holds in memory.
    CCONFIGFILE again(store.Path());
    const SERVERSETTINGS read = ServerSettings_Read(again);
    EXPECT_EQ(read.host, "bottles.example.net");
    EXPECT_EQ(read.httpPort, 8080);
    EXPECT_EQ(read.streamPort, 19871);
    EXPECT_EQ(read.keepHost, "keep.example.net");
    EXPECT_EQ(read.keepPort, 18390);

    // Back to the defaults: the keys that exist now hold them.
    s.httpPort = 80;
    ServerSettings_Write(store.Config(), s);
    EXPECT_EQ(store.Config().GetInt("SLPP.HttpPort"), 80);
}

// When the host changes, Write files SLPP.LUID in the list under the old host, then takes the new
// host's id out of the list, or removes the key when there is none.
TEST(ServerSettings, EachServerKeepsItsUserIdAndGoingBackReusesIt) {
    CSTOREFIXTURE store("SLPP.Host = \"Home.Example\"\r\nSLPP.LUID = \"aaaa\"\r\n");
    CCONFIGFILE& config = store.Config();
    SERVERSETTINGS s = ServerSettings_Read(config);

    s.host = "other.example";
    ServerSettings_Write(config, s);
    EXPECT_FALSE(config.Has("SLPP.LUID")) << "a new server gives a new id at the next connect";
    // The host was stored as "Home.Example", so this also shows that hosts are compared without
    // regard to case.
    EXPECT_EQ(ServerSettings_KeptId(config, "home.example").value_or("none"), "aaaa");

    config.SetValue("SLPP.LUID", CONFIGVALUE::Text("bbbb", true));  // the new server's getNewId
    s.host = " HOME.example ";                                      // the same host, typed otherwise
    ServerSettings_Write(config, s);
    EXPECT_EQ(config.GetText("SLPP.LUID"), "aaaa");
    // The spaces are cut off but the case is kept as typed, although the host was recognised as
    // the earlier one.
    EXPECT_EQ(config.GetText("SLPP.Host"), "HOME.example");
    EXPECT_EQ(ServerSettings_KeptId(config, "other.example").value_or("none"), "bbbb");
    EXPECT_FALSE(ServerSettings_KeptId(config, "home.example")) << "the current server's id is SLPP.LUID";

    // The same host again changes no id; the ports alone do not make another server.
    s.httpPort = 8080;
    ServerSettings_Write(config, s);
    EXPECT_EQ(config.GetText("SLPP.LUID"), "aaaa");

    // aaaa goes back into the list under "HOME.example" and bbbb comes out for other.example. That
    // leaves the single item checked below.
    s.host = "other.example";
    ServerSettings_Write(config, s);
    EXPECT_EQ(config.GetText("SLPP.LUID"), "bbbb");
    config.Save();
    CCONFIGFILE again(store.Path());
    EXPECT_EQ(ServerSettings_KeptId(again, "home.example").value_or("none"), "aaaa");
    const CONFIGVALUE* list = again.GetValue(kSlppServerIds.key, CFGV_LIST);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->list, (std::vector<std::string>{"HOME.example aaaa"})) << "one item per server";
}

TEST(ServerSettings, TheListKeepsTheServersUsedLastAndSkipsBrokenItems) {
    // "noid" has a host but no id and the second item is empty, so both are passed over. The third
    // still reads as host x with id y in spite of its extra spaces.
    CSTOREFIXTURE store("SLPP.Host = \"h0\"\r\nSLPP.ServerIds = \"noid\",\"\",\" x  y \"\r\n");
    CCONFIGFILE& config = store.Config();
    EXPECT_EQ(ServerSettings_KeptId(config, "x").value_or("none"), "y");
    EXPECT_FALSE(ServerSettings_KeptId(config, "noid"));
    SERVERSETTINGS s = ServerSettings_Read(config);
    // Pass i stores id(i-1) for the current host h(i-1) and then moves on to h(i); pass 69, for
    // example, files id68 under h68. The id is set anew each time because moving to an unknown
    // host removes it. The loop files five more ids than the list may hold, so the first ones have
    // to drop out.
    for (std::size_t i = 1; i <= kMaxServerIds + 5; ++i) {
        config.SetValue("SLPP.LUID", CONFIGVALUE::Text("id" + std::to_string(i - 1), true));
        s.host = "h" + std::to_string(i);
        ServerSettings_Write(config, s);
    }
    const CONFIGVALUE* list = config.GetValue(kSlppServerIds.key, CFGV_LIST);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->list.size(), kMaxServerIds);
    EXPECT_FALSE(ServerSettings_KeptId(config, "h0")) << "the oldest go first";
    EXPECT_EQ(ServerSettings_KeptId(config, "h68").value_or("none"), "id68");
}

}  // namespace
