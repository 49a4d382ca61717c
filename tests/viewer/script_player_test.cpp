/*
 * Runs CSCRIPTPLAYER against a fake clock, surface and window, so that no real time passes and
 * nothing reaches a screen. Start hands over a script; Run moves the clock and calls StepScript
 * and CheckHide while their timers are registered with the fake window. The surface records what
 * was drawn, where and, for characters, at which tick. Tests compare those records with exact
 * positions and delays, which works because time moves only when a test moves it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "common/util/clock.h"
#include "common/util/screen_metrics.h"
#include "tests/util/scratch_folder.h"
#include "viewer/script_player.h"

namespace {

class FakeClock : public dm::IClock {
public:
    dm::LocalTime Now() override { return {}; }
    std::uint32_t TickCount() override { return tick; }
    std::uint32_t tick = 100000;
};

// One drawn character with the clock tick of the call, from which the tests work out the pace.
struct Drawn {
    char16_t unit;
    GRECT area;
    std::uint32_t at;
};

// Characters are 6 pixels wide ("W" 20), lines are the balloon lines given.
class FakeSurface : public IPlayerSurface {
public:
    explicit FakeSurface(FakeClock& clock) : clock_(clock) {}
    void Fill(const GRECT& area, PlayerColour colour) override { fills.push_back({area, colour}); }
    // The width is not clipped to from.right, so a character that does not fit gives a right edge
    // beyond it.
    GRECT MeasureChar(char16_t unit, const GRECT& from) override {
        return GRECT{from.left, from.top, from.left + (unit == u'W' ? 20 : 6), from.bottom};
    }
    void DrawChar(char16_t unit, const GRECT& area) override { chars.push_back({unit, area, clock_.tick}); }
    void DrawTitle(const std::u16string& t, const GRECT&) override { titles.push_back(t); }
    void DrawNumber(const std::u16string& n, const GRECT& area, PlayerColour colour) override {
        numbers.push_back({n, area, colour});
    }
    void ScrollLineUp(const GRECT& second) override { scrolls.push_back(second); }
    void CopySurface(ISurfaceImage&, int sx, int sy, const GRECT& box) override { copies.push_back({sx, sy, box}); }
    void Invalidate(const GRECT&) override {}
    void Refresh() override {}

    // The row range picks out one balloon, and the text comes back in drawing order.
    std::u16string Text(int top, int bottom) const {  // characters drawn inside rows top..bottom
        std::u16string s;
        for (const Drawn& d : chars) {
            if (d.area.top >= top && d.area.bottom <= bottom) s += d.unit;
        }
        return s;
    }
    struct Fill_ {
        GRECT area;
        PlayerColour colour;
    };
    struct Number {
        std::u16string text;
        GRECT area;
        PlayerColour colour;
    };
    struct Copy {
        int sx, sy;
        GRECT box;
    };
    std::vector<Drawn> chars;
    std::vector<Fill_> fills;
    std::vector<std::u16string> titles;
    std::vector<Number> numbers;
    std::vector<GRECT> scrolls;
    std::vector<Copy> copies;

private:
    FakeClock& clock_;
};

class FakeWindow : public IPlayerWindow {
public:
    // Starting an id that already runs replaces its interval.
    void StartTimer(unsigned id, unsigned ms) override { timers[id] = ms; }
    void StopTimer(unsigned id) override { timers.erase(id); }
    void SlideIn() override {
        shown = true;
        ++slides;
    }
    void Park() override {
        shown = false;
        ++parks;
    }
    // An entry exists exactly while its timer runs. Ask with count, since indexing a missing id
    // would insert it and make the timer look started.
    std::map<unsigned, unsigned> timers;
    bool shown = false;
    int slides = 0, parks = 0;
};

class FakeImage : public ISurfaceImage {
public:
    explicit FakeImage(std::u16string p) : path_(std::move(p)) {}
    const std::u16string& Path() const override { return path_; }
    // Two cells of 48 pixels a row, so even cells start at x 0 and odd ones at 48.
    std::int32_t Width() const override { return 96; }
    std::u16string path_;
};

// Member order matters: the surface keeps a reference to the clock, and the player is built from
// the surface, window and catalog, so it is declared after them and destroyed before them.
class PlayerTest : public ::testing::Test {
protected:
    PlayerTest()
        : surface(clock), catalog([](const std::u16string& p) { return std::make_unique<FakeImage>(p); }),
          player(surface, window, catalog) {
        dm::SetClock(&clock);
    }
    // The clock is installed globally but lives in this fixture, so it has to be withdrawn before
    // the members are destroyed.
    ~PlayerTest() override { dm::SetClock(nullptr); }

    int Start(const std::u16string& script, const std::u16string& ghost = u"",
              const std::u16string& sender = u"S / ch") {
        return player.StartScript(&sender, &ghost, &script, settings);
    }
    // Runs the timers for `ms` milliseconds in 10 ms ticks.
    void Run(std::uint32_t ms) {
        for (std::uint32_t t = 0; t < ms; t += 10) {
            // Time moves first, so a character drawn by the step below is stamped with the new
            // tick.
            clock.tick += 10;
            if (window.timers.count(kStepTimerId)) player.StepScript();
            // Ticks advance by 10, so the remainder is below 10 once per interval: an interval of
            // 100 fires at 100100 and then at 100200. The count test comes first, which keeps a
            // stopped timer from being inserted with interval 0 and used as a divisor.
            if (window.timers.count(kHideTimerId) && clock.tick % window.timers[kHideTimerId] < 10) player.CheckHide();
        }
    }
    void RunToEnd() {
        // The bound turns a script that never finishes into a failed check instead of a hang.
        for (int i = 0; i < 100000 && player.Busy(); ++i) Run(10);
    }

    FakeClock clock;
    FakeSurface surface;
    FakeWindow window;
    CGHOSTCATALOG catalog;
    CSCRIPTPLAYER player;
    PLAYERSETTINGS settings;
};

// Each range spans the two text lines of one balloon: 5 to 18 and 19 to 32 here, 48 to 61 and 62
// to 75 below.
constexpr int kSakuraTop = 5, kSakuraBottom = 32;
constexpr int kUnyuTop = 48, kUnyuBottom = 75;

TEST_F(PlayerTest, FirstCharacterAfterLeadInThenFortyMillisecondPace) {
    const std::uint32_t start = clock.tick;
    ASSERT_EQ(Start(u"abc"), 0);
    EXPECT_TRUE(player.Busy());
    EXPECT_EQ(player.State(), 1u);
    EXPECT_EQ(window.slides, 1);
    EXPECT_EQ(window.timers[kStepTimerId], kStepTimerMs);
    // One tick short of the 500 ms lead-in.
    Run(490);
    EXPECT_TRUE(surface.chars.empty());
    Run(20);
    ASSERT_EQ(surface.chars.size(), 1u);
    EXPECT_EQ(surface.chars[0].at - start, 500u);
    // Enough for "b" at 540, "c" at 580 and the end of the script one pace later, at 620.
    Run(200);
    ASSERT_EQ(surface.chars.size(), 3u);
    EXPECT_EQ(surface.chars[1].at - surface.chars[0].at, 40u);
    EXPECT_EQ(surface.chars[2].at - surface.chars[1].at, 40u);
    EXPECT_EQ(surface.Text(kSakuraTop, kSakuraBottom), u"abc");
    EXPECT_EQ(surface.chars[0].area, (GRECT{6, 5, 12, 18}));
    EXPECT_EQ(surface.chars[1].area, (GRECT{12, 5, 18, 18}));
    // The end: step timer stops, hide timer runs, the window parks after the wait.
    EXPECT_FALSE(window.timers.count(kStepTimerId));
    EXPECT_EQ(window.timers[kHideTimerId], kHideTimerMs);
    // The wait counts from one pace after the last character, when the script is found to be
    // finished.
    const std::uint32_t ended = surface.chars[2].at + 40;
    RunToEnd();
    EXPECT_EQ(window.parks, 1);
    EXPECT_GE(clock.tick - ended, 1000u);
    // The hide timer notices the elapsed second only when it next fires, hence the margin.
    EXPECT_LE(clock.tick - ended, 1150u);
    EXPECT_FALSE(player.Busy());
    EXPECT_TRUE(window.timers.empty());
}

TEST_F(PlayerTest, WaitTagsIncludingALetterAndBelowZero) {
    struct Case {
        const char16_t* script;
        std::uint32_t gap;  // between the two characters: the pace, then the wait
    } cases[] = {{u"x\\w5y", 40 + 250}, {u"x\\way", 40 + 2450}, {u"x\\w/y", 40}, {u"x\\w0y", 40}};
    // The wait is the unit's distance from '0' times 50 ms. The letter 'a' is 97 - 48 = 49, giving
    // 2450, while '/' is one below '0' and gives no wait rather than a negative one.
    for (const Case& c : cases) {
        surface.chars.clear();
        ASSERT_EQ(Start(c.script), 0);
        RunToEnd();
        ASSERT_EQ(surface.chars.size(), 2u) << std::string(c.script, c.script + 5);
        EXPECT_EQ(surface.chars[1].at - surface.chars[0].at, c.gap);
    }
}

TEST_F(PlayerTest, QuickModeDrawsARunInOneTick) {
    Start(u"\\_qhello world\\_qab");
    Run(510);
    // Eleven units of "hello world" plus the "a". The closing tag ends quick mode, so "b" follows
    // at the normal pace.
    EXPECT_EQ(surface.chars.size(), 12u);  // the quick run and the first "a" in the same tick
    for (const Drawn& d : surface.chars) EXPECT_EQ(d.at, surface.chars[0].at);
    Run(40);
    EXPECT_EQ(surface.chars.size(), 13u);
    EXPECT_EQ(surface.chars.back().unit, u'b');
}

TEST_F(PlayerTest, ScopesAndBothBalloons) {
    Start(u"a\\ub\\_sc\\_sd\\he");
    RunToEnd();
    EXPECT_EQ(surface.Text(kSakuraTop, kSakuraBottom), u"acde");
    EXPECT_EQ(surface.Text(kUnyuTop, kUnyuBottom), u"bc");
}

TEST_F(PlayerTest, PendingBreaksMoveScrollOrClear) {
    // A break is only counted when read and takes effect at the next character drawn, which is why
    // two in a row act together and the last one here does nothing.
    Start(u"ab\\ncd\\nef\\n\\ngh\\n");
    RunToEnd();
    // "cd" on the second line, "ef" scrolls it up, two breaks clear before "g".
    ASSERT_EQ(surface.chars.size(), 8u);
    EXPECT_EQ(surface.chars[2].area.top, 19);  // second line
    EXPECT_EQ(surface.chars[2].area.left, 6);
    ASSERT_EQ(surface.scrolls.size(), 1u);
    // The rectangle passed is the second line, whose content moves up to make room.
    EXPECT_EQ(surface.scrolls[0], (GRECT{6, 19, 192, 32}));
    EXPECT_EQ(surface.chars[4].area.top, 19);
    EXPECT_EQ(surface.chars[6].area, (GRECT{6, 5, 12, 18}));  // cleared: first line again
    EXPECT_EQ(player.PendingBreaks(kSakuraSide), 1);          // the trailing break has no effect
}

TEST_F(PlayerTest, LongTextWrapsThenScrollsLineByLine) {
    std::u16string text(31, u'a');     // 31 * 6 = 186: one full line
    text += u"W";                      // does not fit: second line
    text += std::u16string(27, u'b');  // 26 + 27 * 6 = 188
    text += u"W";                      // overflows the second line: scroll
    Start(text);
    RunToEnd();
    // That is 31 + 1 + 27 + 1. A character may end exactly at 192: the last "a" does and stays on
    // the first line.
    ASSERT_EQ(surface.chars.size(), 60u);
    EXPECT_EQ(surface.chars[30].area.right, 192);
    EXPECT_EQ(surface.chars[31].area, (GRECT{6, 19, 26, 32}));
    // The first wrap finds the second line free and needs no scroll; only the last "W", which
    // would end at 188 + 20 = 208, causes one.
    EXPECT_EQ(surface.scrolls.size(), 1u);
    EXPECT_EQ(surface.chars[58].area.right, 188);
    EXPECT_EQ(surface.chars[59].area, (GRECT{6, 19, 26, 32}));
}

TEST_F(PlayerTest, MalformedTagsAreDrawnAsText) {
    struct Case {
        const char16_t* script;
        const char16_t* shown;
    } cases[] = {
        {u"\\s[12", u"\\s[12"},   {u"\\s[x]", u"\\s[x]"}, {u"\\0", u"\\0"},   {u"\\_x", u"\\_x"},
        {u"\\H", u"\\H"},         {u"a\\", u"a\\"},       {u"\\\\n", u"\\n"}, {u"\\%", u"%"},
        {u"\\t\\n[half]z", u"z"}, {u"\\s[]", u"\\s[]"},
    };
    // A tag that cannot be parsed keeps its backslash and is shown whole. Accepted ones vanish:
    // \t, and \n with its bracketed argument, leave only "z". An escaped backslash or percent sign
    // is drawn once.
    for (const Case& c : cases) {
        surface.chars.clear();
        Start(c.script);
        RunToEnd();
        EXPECT_EQ(surface.Text(0, 80), c.shown);
    }
}

TEST_F(PlayerTest, ScriptEndingInsideATag) {
    // A tag cut off before its argument draws nothing, and \e ends the script so that " cd" is
    // dropped. A lone backslash at the end is different and is drawn, as the test above shows.
    for (const char16_t* s : {u"ab\\w", u"ab\\s", u"ab\\e cd"}) {
        surface.chars.clear();
        Start(s);
        RunToEnd();
        EXPECT_EQ(surface.Text(0, 80), u"ab");
        EXPECT_FALSE(player.Busy());
    }
}

TEST_F(PlayerTest, ClearTagClearsTheScopedBalloons) {
    // The "ab" goes to both balloons and takes 12 pixels, so without the clear "c" would start at
    // x 61 and not at 49.
    Start(u"\\_sab\\u\\cc");
    RunToEnd();
    // After \c on the unyu side, "c" starts again at the unyu line start.
    EXPECT_EQ(surface.chars.back().area, (GRECT{49, 48, 55, 61}));
}

TEST_F(PlayerTest, SkipParksWithinThirtyThreeMilliseconds) {
    Start(u"a long script that takes a while");
    Run(600);
    // Confirms the script is still being played, as a skip is meant for that state.
    ASSERT_TRUE(window.timers.count(kStepTimerId));
    player.SkipScript();
    EXPECT_FALSE(window.timers.count(kStepTimerId));
    EXPECT_EQ(window.timers[kHideTimerId], kSkipHideTimerMs);
    // Moved by hand instead of through Run, so that a single CheckHide after 33 ms has to be
    // enough to park.
    clock.tick += 33;
    player.CheckHide();
    EXPECT_EQ(window.parks, 1);
    EXPECT_FALSE(player.Busy());
    // A skip while waiting after a script does nothing.
    Start(u"x");
    RunToEnd();
    Start(u"y");
    // "y" appears at 500 ms and the script ends at 540, so at 600 the player is inside the
    // one-second wait.
    Run(600);
    ASSERT_TRUE(window.timers.count(kHideTimerId));
    player.SkipScript();
    // The interval stays the normal one, not the shorter one that a skip sets.
    EXPECT_EQ(window.timers[kHideTimerId], kHideTimerMs);
}

TEST_F(PlayerTest, MissingSenderOrScriptChangesNothing) {
    std::u16string s = u"x";
    EXPECT_EQ(player.StartScript(nullptr, nullptr, &s, settings), 1);
    EXPECT_EQ(player.StartScript(&s, nullptr, nullptr, settings), 1);
    EXPECT_FALSE(player.Busy());
    // The refusal has to come before any drawing or sliding in.
    EXPECT_TRUE(surface.fills.empty());
    EXPECT_EQ(window.slides, 0);
}

TEST_F(PlayerTest, GhostSurfacesTitleAndFallbacks) {
    CSCRATCHFOLDER scratch;
    std::u16string folder = scratch.MakeFolder(u"ghosts") + u"/";
    // Surfaces 0 to 8 map to cell 1, 10 maps to the cell of its own number, and the later line
    // moves surface 5 to cell 3, overriding the range.
    PutFileBytes(folder + u"a.txt",
                 "SVG3\r\nsakura=Sakura\r\nunyu=Unyu\r\nsurfacefile=a.png\r\n0-8:1\r\n10:*\r\n5:3\r\n");
    catalog.ScanGhosts(folder);
    ASSERT_EQ(catalog.Count(), 1u);

    Start(u"\\h\\s[5]abc\\e", u"Sakura", u"ドリフマ / 雑談");
    // The names come from the matched ghost, and the part after the separator comes from the
    // sender.
    EXPECT_EQ(player.Title(), u"Sakura&Unyu / 雑談");
    ASSERT_EQ(surface.copies.size(), 2u);  // surface 0 and 10 at the start
    EXPECT_EQ(surface.copies[0].sx, 48);   // cell 1 on a 96-pixel sheet
    EXPECT_EQ(surface.copies[0].sy, 24);
    EXPECT_EQ(surface.copies[0].box, (GRECT{196, 4, 236, 44}));
    EXPECT_EQ(surface.copies[1].sx, 0);  // cell 10
    // With two cells a row, cell 10 is column 0 of row 5. Rows are 64 pixels high and the copy
    // starts 24 pixels down in the cell.
    EXPECT_EQ(surface.copies[1].sy, 5 * 64 + 24);
    EXPECT_EQ(surface.copies[1].box, (GRECT{4, 36, 44, 76}));
    RunToEnd();
    ASSERT_EQ(surface.copies.size(), 3u);
    EXPECT_EQ(surface.copies[2].sx, 48);  // cell 3
    // Cell 3 is column 1 of row 1. Had the range won over the line for surface 5, this would be
    // cell 1 again, with 24 here.
    EXPECT_EQ(surface.copies[2].sy, 64 + 24);
    // The number with its white halo: four white draws around the black one.
    const auto& n = surface.numbers;
    ASSERT_GE(n.size(), 5u);
    const auto& last = n.back();
    EXPECT_EQ(last.text, u"5");
    EXPECT_EQ(last.colour, PlayerColour::Black);
    EXPECT_EQ(last.area, (GRECT{198, 4, 236, 43}));
    // The white copies come first so that the black number ends up on top. Each is shifted by one
    // pixel: the first goes left, the last goes down.
    for (std::size_t i = n.size() - 5; i < n.size() - 1; ++i) EXPECT_EQ(n[i].colour, PlayerColour::White);
    EXPECT_EQ(n[n.size() - 5].area, (GRECT{197, 4, 235, 43}));
    EXPECT_EQ(n[n.size() - 2].area, (GRECT{198, 5, 236, 44}));

    // An unknown surface falls back to 0 (sakura); -1 empties the box and shows "-1".
    surface.copies.clear();
    Start(u"\\s[77]\\s[-1]", u"Nobody");
    EXPECT_EQ(player.Title(), u"Nobody / ch");  // not found by name: the requested name
    EXPECT_EQ(player.Ghost(), catalog.FirstGhost());
    RunToEnd();
    // Two copies at the start and one for the fallback of 77; -1 adds none and leaves a white fill
    // instead.
    ASSERT_EQ(surface.copies.size(), 3u);
    EXPECT_EQ(surface.copies[2].sx, 48);
    EXPECT_EQ(surface.numbers.back().text, u"-1");
    EXPECT_EQ(surface.fills.back().colour, PlayerColour::White);

    // The "show no ghost" bit: white boxes, numbers only.
    surface.copies.clear();
    // The fixture's settings go along with each Start, so the bit applies from the next script on.
    settings.property = kPropertyNoGhost;
    Start(u"a", u"Sakura");
    EXPECT_EQ(player.Ghost(), nullptr);
    EXPECT_TRUE(surface.copies.empty());
    // With no ghost in use the title falls back to the requested name, without the partner's name.
    EXPECT_EQ(player.Title(), u"Sakura / ch");
}

TEST_F(PlayerTest, SenderWithoutSeparatorIsTheChannel) {
    Start(u"a", u"", u"ドリフマ");
    // The ghost part is empty here, but the separator is still written.
    EXPECT_EQ(player.Title(), u" / ドリフマ");
}

TEST(PlayerTitle, PreScaledSizesKeepPixelHeights) {
    // The resolutions where the plain quotient came out a pixel short, and every other one
    // a screen may report.
    std::vector<int> resolutions = {96, 98, 99, 105, 107, 163, 192, 196, 198, 210};
    for (int dpi = 1; dpi <= 1200; ++dpi) resolutions.push_back(dpi);
    // At each resolution the size is scaled by 96 / dpi in advance, so the font cache's own
    // scaling by dpi cancels it and the height in pixels stays the same.
    for (int dpi : resolutions) {
        for (auto [points, pixels] :
             {std::pair{kTitlePoints, 11}, std::pair{kBalloonPoints, 12}, std::pair{kNumberPoints, 10}}) {
            const double size = PreScaledPoints(points, dpi);
            // The font cache's own height formula, as it runs at font creation.
            EXPECT_EQ(dm::FontPixelHeight(size, dpi), pixels) << dpi << " dpi, " << points << " points";
            EXPECT_NEAR(size, points * 96.0 / dpi, 1e-12 * size) << "only the last bits may differ";
            // Compared exactly, because two results that differ in the last bit would count as two
            // different sizes.
            EXPECT_EQ(PreScaledPoints(points, dpi), size) << "one request, one cached font";
        }
    }
    EXPECT_EQ(PreScaledPoints(9.0, 96), 9.0);
    // At 192 dpi the request is halved: 9 * 96 / 192 = 4.5.
    EXPECT_EQ(PreScaledPoints(9.0, 192), 4.5);
    EXPECT_LT(PreScaledPoints(-9, 96), 0);
    // The sign survives the scaling: 9 points are 9 * 96 / 72 = 12 pixels, so -9 has to give -12
    // and not fall short at -11.
    EXPECT_EQ(dm::FontPixelHeight(PreScaledPoints(-9, 98), 98), -12);
}

}  // namespace
