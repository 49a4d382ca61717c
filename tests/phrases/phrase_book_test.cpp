// Reading phrase files into groups: identifiers, filters, the lines that end a file, the
// errors that are reported with the file's name, and finding a phrase by its command.
#include <gtest/gtest.h>

#include "client/app/phrases/phrase_book.h"
#include "common/util/sjis.h"
#include "tests/phrases/phrase_test_support.h"
#include "tests/util/recording_prompt.h"
#include "tests/util/scratch_folder.h"

namespace {

// The groups, the active flags and the next free command live in one shared store behind free
// functions, so every test has to begin and end with that store emptied.
class PhraseBook : public testing::Test {
protected:
    // Loading from a folder that does not exist adds no groups but sets the first identifier, so
    // each test counts from 50000 unless it loads again with another start.
    void SetUp() override { LoadPhrases(folder.File(u"none\\"), CMD_PHRASE_FIRST); }
    void TearDown() override { FreePhrases(); }
    // at() throws when the group is missing, so a failed read ends the test instead of reading
    // past the vector.
    const CPHRASEGROUP& Group(std::size_t i) { return PhraseGroups().at(i); }

    CSCRATCHFOLDER folder;
    // Built before SetUp runs, so the warnings of a load land in prompt.boxes, where a test can
    // count and compare them.
    CINSTALLEDPROMPT prompt;
};

TEST_F(PhraseBook, IdentifiersInFileOrder) {
    // Groups and phrases draw from one counter in file order: the first group takes 50000, its
    // phrases 50001 to 50003, the second group 50004 and its phrase 50005, which leaves 50006 as
    // the next.
    ASSERT_EQ(ReadPhraseBytes(PhraseFileBytes({u"一般", u"\tctrl+1\t笑顔\t\\s[0]", u"\t\t改行\t\\n", u"\t\t待ち\t\\w9",
                                               u"二つ目\t", u"\t\t終わり\t\\e"})),
              kPhraseFileOk);
    ASSERT_EQ(PhraseGroups().size(), 2u);
    EXPECT_EQ(Group(0).name, u"一般");
    EXPECT_EQ(Group(0).identifier, 50000);
    EXPECT_FALSE(Group(0).filter.has_value()) << "no TAB, no filter";
    ASSERT_EQ(Group(0).phrases.size(), 3u);
    EXPECT_EQ(Group(0).phrases[0].command, 50001);
    EXPECT_EQ(Group(0).phrases[0].label, u"笑顔");
    EXPECT_EQ(Group(0).phrases[0].text, u"\\s[0]");
    EXPECT_EQ(Group(0).phrases[2].command, 50003);
    ASSERT_EQ(Group(0).shortcuts.size(), 1u) << "only phrases with keys get an entry";
    EXPECT_EQ(Group(0).shortcuts[0].command, 50001);
    EXPECT_EQ(Group(0).shortcuts[0].flags, kPhraseKeyVirtual | kPhraseKeyCtrl);
    EXPECT_EQ(Group(0).shortcuts[0].key, '1');
    EXPECT_EQ(Group(1).identifier, 50004);
    ASSERT_TRUE(Group(1).filter.has_value());
    EXPECT_EQ(*Group(1).filter, u"") << "a TAB with nothing after it is an empty filter";
    EXPECT_EQ(Group(1).phrases.at(0).command, 50005);
    EXPECT_EQ(NextPhraseCommand(), 50006);
}

TEST_F(PhraseBook, LineParts) {
    // A group line is split at its first TAB only. A phrase line is a TAB, keys, a TAB, a label, a
    // TAB and the text, so here the two TABs in a row give an empty label and the later ones
    // belong to the text.
    ASSERT_EQ(ReadPhraseBytes(PhraseFileBytes({u"名前\tさくら,!まゆら\tまだ続く", u"\talt+a\t\t\\h\t\\u\ttabs"})),
              kPhraseFileOk);
    EXPECT_EQ(Group(0).name, u"名前");
    EXPECT_EQ(*Group(0).filter, u"さくら,!まゆら\tまだ続く") << "everything after the first TAB";
    const CPHRASE& phrase = Group(0).phrases.at(0);
    EXPECT_EQ(phrase.label, u"");
    EXPECT_EQ(phrase.text, u"\\h\t\\u\ttabs") << "the text is the rest of the line";
    EXPECT_EQ(Group(0).shortcuts.at(0).flags, kPhraseKeyVirtual | kPhraseKeyAlt);
    EXPECT_EQ(Group(0).shortcuts.at(0).key, 97);
}

TEST_F(PhraseBook, AnEmptyLineEndsTheFile) {
    // The phrase b and the group h after the empty line take no identifiers: g has 50000 and a has
    // 50001, so the next is still 50002.
    std::string bytes = PhraseFileBytes({u"g", u"\t\ta\t1", u"", u"\t\tb\t2", u"h"});
    ASSERT_EQ(ReadPhraseBytes(bytes), kPhraseFileOk);
    ASSERT_EQ(PhraseGroups().size(), 1u);
    EXPECT_EQ(Group(0).phrases.size(), 1u);
    EXPECT_EQ(NextPhraseCommand(), 50002);
}

TEST_F(PhraseBook, LineEnds) {
    // The last line may lack its CR LF; a lone LF or CR ends a line too; a NUL ends the text.
    ASSERT_EQ(ReadPhraseBytes("a\r\n\t\tx\t1\n\t\ty\t2\rb\r\n\t\tz\t3"), kPhraseFileOk);
    ASSERT_EQ(PhraseGroups().size(), 2u);
    EXPECT_EQ(Group(0).phrases.size(), 2u);
    EXPECT_EQ(Group(0).phrases[1].text, u"2");
    EXPECT_EQ(Group(1).phrases.at(0).text, u"3");
    // Reading adds to the groups already held, so without this the count below would include the
    // two groups from the first text.
    FreePhrases();
    // The length is given because the literal holds a NUL, at which the string would otherwise
    // end. The phrase cut off by the NUL is kept, and the group b behind it is not read.
    ASSERT_EQ(ReadPhraseBytes(std::string("a\r\n\t\tx\t1\0\r\nb\r\n", 14)), kPhraseFileOk);
    EXPECT_EQ(PhraseGroups().size(), 1u);
    EXPECT_EQ(Group(0).phrases.at(0).text, u"1");
}

TEST_F(PhraseBook, ShiftJisText) {
    // The second byte of two of these characters is 0x5C, the same value as an ASCII backslash, so
    // the bytes must be taken in pairs and not one at a time.
    std::string bytes = "\x8a\xe7\r\n\t\t\x83\x5c\t\x95\x5c\x81\x60\r\n";  // 顔, ソ, 表～ (0x5C trail bytes)
    ASSERT_EQ(ReadPhraseBytes(bytes), kPhraseFileOk);
    EXPECT_EQ(Group(0).name, u"顔");
    EXPECT_EQ(Group(0).phrases.at(0).label, u"ソ");
    // The expected text goes through the project's own converter, because Shift_JIS tables differ
    // on which Unicode character the pair 81 60 becomes.
    EXPECT_EQ(Group(0).phrases.at(0).text, dm::SjisToUtf16("\x95\x5c\x81\x60"));
}

TEST_F(PhraseBook, ErrorsKeepWhatWasRead) {
    EXPECT_EQ(ReadPhraseBytes(PhraseFileBytes({u"\t\ta\t1", u"g"})), kPhraseFileNoGroup);
    EXPECT_TRUE(PhraseGroups().empty()) << "the line after the error is not read";
    EXPECT_EQ(NextPhraseCommand(), 50000);

    // The third line has two TABs where a phrase needs three. Reading stops there, so g and its
    // phrase a stay and b is never added.
    EXPECT_EQ(ReadPhraseBytes(PhraseFileBytes({u"g", u"\t\ta\t1", u"\tkeys\tlabel", u"\t\tb\t2"})),
              kPhraseFileShortLine);
    ASSERT_EQ(PhraseGroups().size(), 1u);
    EXPECT_EQ(Group(0).phrases.size(), 1u);
    // The group g is still held here, so these lines fail for their missing TABs and not for want
    // of a group.
    EXPECT_EQ(ReadPhraseBytes(PhraseFileBytes({u"\tkeys"})), kPhraseFileShortLine);
    EXPECT_EQ(ReadPhraseBytes(PhraseFileBytes({u"\t"})), kPhraseFileShortLine);
    EXPECT_EQ(Group(0).phrases.size(), 1u);
}

TEST_F(PhraseBook, IdentifiersEndAt16Bits) {
    // Two identifiers are left: g takes 0xFFFE and a takes 0xFFFF, so b has none and is not added.
    LoadPhrases(folder.File(u"none"), 0xFFFE);
    EXPECT_EQ(ReadPhraseBytes(PhraseFileBytes({u"g", u"\t\ta\t1", u"\t\tb\t2"})), kPhraseFileNoCommandsLeft);
    ASSERT_EQ(PhraseGroups().size(), 1u);
    EXPECT_EQ(Group(0).identifier, 0xFFFE);
    ASSERT_EQ(Group(0).phrases.size(), 1u);
    EXPECT_EQ(Group(0).phrases[0].command, 0xFFFF);
    // A group line needs an identifier of its own, so it fails as a phrase does once they run out.
    EXPECT_EQ(ReadPhraseBytes(PhraseFileBytes({u"h"})), kPhraseFileNoCommandsLeft);
}

TEST_F(PhraseBook, APhraseLineAtTheTopOfTheNextFileJoinsTheLastGroup) {
    PutFileBytes(folder.File(u"first.txt"), PhraseFileBytes({u"a", u"\t\ta1\t1", u"b\t!さくら", u"\t\tb1\t2"}));
    // The end of a file does not close the last group: b2 joins b from the first file. The count
    // runs on too, with b at 50002, b1 at 50003, b2 at 50004 and c at 50005.
    PutFileBytes(folder.File(u"second.txt"), PhraseFileBytes({u"\tctrl+B\tb2\t3", u"c", u"\t\tc1\t4"}));
    ASSERT_EQ(LoadPhraseFile(folder.File(u"first.txt")), kPhraseFileOk);
    ASSERT_EQ(LoadPhraseFile(folder.File(u"second.txt")), kPhraseFileOk);
    ASSERT_EQ(PhraseGroups().size(), 3u);
    ASSERT_EQ(Group(1).phrases.size(), 2u);
    EXPECT_EQ(Group(1).phrases[1].label, u"b2");
    EXPECT_EQ(Group(1).phrases[1].command, 50004);
    EXPECT_EQ(Group(1).shortcuts.at(0).command, 50004);
    EXPECT_EQ(Group(2).identifier, 50005);
}

TEST_F(PhraseBook, LoadPhrasesReportsEachFailedFileAndGoesOn) {
    std::u16string consts = folder.MakeFolder(u"Consts");
    std::u16string dir = consts + u"\\";
    PutFileBytes(dir + u"good.txt", PhraseFileBytes({u"良い", u"\t\tx\t1"}));
    // The order in which the folder's files are read is not assumed. After good.txt or short.txt
    // this phrase joins their group and is no error; before both it has no group and fails.
    PutFileBytes(dir + u"orphan.txt", PhraseFileBytes({u"\t\t孤児\t1"}));  // may come first
    // The group line is read before the short one, so this file both leaves a group behind and
    // gives a warning.
    PutFileBytes(dir + u"short.txt", PhraseFileBytes({u"短い", u"\t\tonly a label"}));
    // One byte more than the largest size accepted.
    PutFileBytes(dir + u"big.txt", std::string(kMaxPhraseFileBytes + 1, 'g'));
    // If the extension were let through, this line with its single TAB would show up as one more
    // warning.
    PutFileBytes(dir + u"notes.text", PhraseFileBytes({u"\tnot a phrase file"}));
    int failed = LoadPhrases(consts, 51000);  // without the trailing separator
    std::vector<std::u16string> names;
    for (const CPHRASEGROUP& group : PhraseGroups()) names.push_back(group.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"短い", u"良い"}));
    std::vector<std::u16string> warnings;
    for (const auto& box : prompt.boxes) {
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, u"ドリフマ");
        EXPECT_EQ(box.style, dm::kMbIconWarning);
        warnings.push_back(box.text);
    }
    // Names and warnings are sorted before comparing, since they come in the order the files were
    // read.
    std::sort(warnings.begin(), warnings.end());
    std::vector<std::u16string> expected{PhraseWarningFor(dir + u"big.txt"), PhraseWarningFor(dir + u"short.txt")};
    // The orphan's phrase fails only when no group was read before it.
    bool orphanFirst = warnings.size() == 3;
    if (orphanFirst) expected.push_back(PhraseWarningFor(dir + u"orphan.txt"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(warnings, expected);
    // The result counts the failed files, one for each warning box.
    EXPECT_EQ(failed, static_cast<int>(expected.size()));
    for (const CPHRASEGROUP& group : PhraseGroups()) EXPECT_GE(group.identifier, 51000);
}

TEST_F(PhraseBook, NoFolderNoGroupsNoWarning) {
    EXPECT_EQ(LoadPhrases(folder.File(u"missing\\"), CMD_PHRASE_FIRST), 0);
    EXPECT_TRUE(PhraseGroups().empty());
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(LoadPhraseFile(folder.File(u"missing.txt")), kPhraseFileCannotRead);
    EXPECT_EQ(ActivatePhrases(u"さくら"), 0);
    EXPECT_EQ(FindPhraseText(50001), nullptr);
}

TEST_F(PhraseBook, LoadingAgainReplacesTheGroups) {
    std::u16string dir = folder.MakeFolder(u"c") + u"\\";
    PutFileBytes(dir + u"a.txt", PhraseFileBytes({u"g", u"\t\tx\t1"}));
    LoadPhrases(dir, CMD_PHRASE_FIRST);
    // The second load starts again at the given identifier. Had it added to the first, there would
    // be two groups and the new phrase would be 50003.
    LoadPhrases(dir, CMD_PHRASE_FIRST);
    ASSERT_EQ(PhraseGroups().size(), 1u);
    EXPECT_EQ(Group(0).phrases.at(0).command, 50001);
}

TEST_F(PhraseBook, ActivationFollowsTheGhost) {
    // The four groups take the even identifiers 50000 to 50006 and their phrases the odd ones
    // 50001 to 50007, which the lookups below rely on.
    ASSERT_EQ(ReadPhraseBytes(PhraseFileBytes({u"全員", u"\t\ta\tA", u"さくら専用\tさくら", u"\t\tb\tB",
                                               u"さくら以外\t!さくら", u"\t\tc\tC", u"空\t", u"\t\td\tD"})),
              kPhraseFileOk);
    // One digit for each group in file order, so 1010 means that the first and third are active.
    auto actives = [&] {
        std::u16string flags;
        for (const CPHRASEGROUP& group : PhraseGroups()) flags += group.active ? u'1' : u'0';
        return flags;
    };
    EXPECT_EQ(ActivatePhrases(u"さくら"), 2);
    EXPECT_EQ(actives(), u"1100");
    EXPECT_EQ(ActivatePhrases(u"せりこ"), 2);
    EXPECT_EQ(actives(), u"1010");
    // With no ghost name, the group without a filter, the one that excludes さくら and the one with
    // the empty filter are active. The empty filter matched neither of the names above.
    EXPECT_EQ(ActivatePhrases(u""), 3);
    EXPECT_EQ(actives(), u"1011");

    // Only active groups give their phrases.
    ASSERT_NE(FindPhraseText(50001), nullptr);
    EXPECT_EQ(*FindPhraseText(50001), u"A");
    EXPECT_EQ(FindPhraseText(50003), nullptr) << "さくら専用 is not active";
    EXPECT_EQ(*FindPhraseText(50007), u"D");
    EXPECT_EQ(FindPhraseText(50000), nullptr) << "a group's identifier is no phrase";
    EXPECT_EQ(FindPhraseText(50008), nullptr);
    // Lookups follow the latest activation: B can now be found, and C, which excludes さくら, no
    // longer can.
    ActivatePhrases(u"さくら");
    EXPECT_EQ(*FindPhraseText(50003), u"B");
    EXPECT_EQ(FindPhraseText(50005), nullptr);
}

}  // namespace
