// Drifmar_server.txt, the server a downloaded zip carries: what start-up takes from it into
// settings that have no server yet, and what it never takes.
#include <gtest/gtest.h>

#include "client/app/server_file.h"
#include "client/app/settings_catalogue.h"
#include "tests/config/config_test_support.h"
#include "tests/util/fixture_bytes.h"

namespace {

// The file that holds nothing but the defaults; the tests below build their expected bytes from
// it.
const std::string kNewFile = FixtureBytes("Drifmar_cfg.default.txt");

// One server file and the settings expected after it was offered to a store that has the defaults
// alone.
struct ServerFileCase {
    const char* what;
    std::string file;    // the server file's bytes
    bool taken;          // the host was taken
    const char* host;    // SLPP.Host afterwards (the default when nothing was taken)
    const char* http;    // the raw SLPP.HttpPort afterwards, or null when absent
    const char* stream;  // the raw SLPP.StreamPort afterwards, or null when absent
};

TEST(ServerFile, AFirstStartTakesTheHostAndPortsAndNothingElse) {
    // The host decides the whole file: without an acceptable one, even a good port is ignored. A
    // bad port loses just itself, so 65536 or "port" leaves its key absent while the host is still
    // taken. The long host has 254 characters, one more than a DNS name may have as text.
    const ServerFileCase cases[] = {
        {"host and ports", "SLPP.Host = \"bottle.example.org\"\r\nSLPP.HttpPort = 8080\r\nSLPP.StreamPort = 19871\r\n",
         true, "bottle.example.org", "8080", "19871"},
        {"the host alone (standard ports)", "SLPP.Host = \"192.0.2.7\"\r\n", true, "192.0.2.7", nullptr, nullptr},
        {"a last line without CR LF", "SLPP.Host = \"a-b.example\"\r\nSLPP.HttpPort = 81", true, "a-b.example", "81",
         nullptr},
        {"ports out of range or not numbers",
         "SLPP.Host = \"h.example\"\r\nSLPP.HttpPort = 65536\r\nSLPP.StreamPort = port\r\n", true, "h.example", nullptr,
         nullptr},
        {"other settings are never taken",
         "SLPP.Host = \"h.example\"\r\nSLPP.LUID = \"stolen\"\r\nWndMain.Property = 256\r\nKEEP.Host = \"x\"\r\n", true,
         "h.example", nullptr, nullptr},
        {"no host line", "SLPP.HttpPort = 8080\r\n", false, "localhost", nullptr, nullptr},
        {"an empty host", "SLPP.Host = \"\"\r\nSLPP.HttpPort = 8080\r\n", false, "localhost", nullptr, nullptr},
        {"an IPv6 literal", "SLPP.Host = \"::1\"\r\n", false, "localhost", nullptr, nullptr},
        {"a host with a space", "SLPP.Host = \"a b\"\r\n", false, "localhost", nullptr, nullptr},
        {"a host with a quote", "SLPP.Host = \"a\"\"b\"\r\n", false, "localhost", nullptr, nullptr},
        {"a host too long", "SLPP.Host = \"" + std::string(254, 'a') + "\"\r\n", false, "localhost", nullptr, nullptr},
        {"a host starting with a hyphen", "SLPP.Host = \"-x\"\r\n", false, "localhost", nullptr, nullptr},
    };
    for (const ServerFileCase& c : cases) {
        // A new store and folder for each case, so that a host taken in one cannot count as an
        // existing server in the next.
        CSTOREFIXTURE store;
        CSCRATCHFOLDER zip;
        PutFileBytes(zip.File(kServerFileName), c.file);
        // The defaults go in first, as in the other tests here. SLPP.Host is then "localhost", and
        // TakeServerFile must still treat the store as having no server.
        FillInDefaults(store.Config());
        EXPECT_EQ(TakeServerFile(store.Config(), zip.File(kServerFileName)), c.taken) << c.what;
        store.Config().Save();
        EXPECT_EQ(store.Config().GetText("SLPP.Host"), c.host) << c.what;
        // A null raw value means that the key must be absent, not merely equal to its default.
        for (auto [key, raw] : {std::pair{"SLPP.HttpPort", c.http}, std::pair{"SLPP.StreamPort", c.stream}}) {
            EXPECT_EQ(store.Config().Has(key), raw != nullptr) << c.what << ": " << key;
            if (raw) {
                EXPECT_EQ(store.Config().GetText(key), raw) << c.what << ": " << key;
            }
        }
        // One case carries SLPP.LUID = "stolen"; a user id from the server file must not get into
        // the settings.
        for (const char* key : {"SLPP.LUID", "SLPP.Channels"}) EXPECT_FALSE(store.Config().Has(key)) << c.what;
        // The default stays, although one case offers 256.
        EXPECT_EQ(store.Config().GetInt("WndMain.Property"), 5207) << c.what;
        EXPECT_EQ(store.Config().GetText("KEEP.Host"), "") << c.what;
        // Compared after Save, so neither taking the values nor saving the settings may touch the
        // server file.
        EXPECT_EQ(FileBytes(zip.File(kServerFileName)), c.file) << c.what << ": the server file was written";
    }
}

TEST(ServerFile, TheHostTakesItsPlaceInTheNewFileAndThePortsFollowTheDefaults) {
    CSTOREFIXTURE store;
    CSCRATCHFOLDER zip;
    PutFileBytes(zip.File(kServerFileName), "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = 8080\r\n");
    FillInDefaults(store.Config());
    ASSERT_TRUE(TakeServerFile(store.Config(), zip.File(kServerFileName)));
    store.Config().Save();
    // The host replaces the default line where it stands. The port has no line among the defaults,
    // so it is added at the end.
    std::string expected = kNewFile;
    const std::string defaultHost = "SLPP.Host = \"localhost\"\r\n";
    // replace throws when it is given npos, so a fixture without this line has to stop the test
    // here.
    ASSERT_NE(expected.find(defaultHost), std::string::npos);
    expected.replace(expected.find(defaultHost), defaultHost.size(), "SLPP.Host = \"127.0.0.1\"\r\n");
    EXPECT_EQ(store.Bytes(), expected + "SLPP.HttpPort = 8080\r\n");
}

// The old ports belong to no known server, so they must not be combined with the new host. The
// file names no HTTP port, so 1234 becomes 80; it names a stream port, so 4321 becomes 19871. The
// user id stays.
TEST(ServerFile, PortsLeftWithoutAHostBecomeTheStandardOnesOfTheFilesServer) {
    CSTOREFIXTURE store("SLPP.HttpPort = 1234\r\nSLPP.StreamPort = 4321\r\nSLPP.LUID = \"mine\"\r\n");
    CSCRATCHFOLDER zip;
    PutFileBytes(zip.File(kServerFileName), "SLPP.Host = \"bottle.example.org\"\r\nSLPP.StreamPort = 19871\r\n");
    FillInDefaults(store.Config());
    ASSERT_TRUE(TakeServerFile(store.Config(), zip.File(kServerFileName)));
    EXPECT_EQ(store.Config().GetText("SLPP.Host"), "bottle.example.org");
    EXPECT_EQ(store.Config().GetText("SLPP.HttpPort"), "80");
    EXPECT_EQ(store.Config().GetText("SLPP.StreamPort"), "19871");
    EXPECT_EQ(store.Config().GetText("SLPP.LUID"), "mine");
}

// A missing file is an ordinary start: the result is false and the saved settings are exactly the
// defaults.
TEST(ServerFile, AMissingFileTakesNothing) {
    CSTOREFIXTURE store;
    CSCRATCHFOLDER zip;
    FillInDefaults(store.Config());
    EXPECT_FALSE(TakeServerFile(store.Config(), zip.File(kServerFileName)));
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), kNewFile);
}

}  // namespace
