/*
 * Plays one script as a chain of timer ticks. StartScript picks the ghost, resets both sides and
 * arms the step timer; StepScript then reads tokens at position_ and acts on them until
 * nextAction_ lies in the future, when it repaints and waits for a later tick. EndScript or
 * SkipScript swaps the step timer for the hide timer, and CheckHide finally parks the window. The
 * word state_ carries scope, quick mode and line flags, and being nonzero it also marks the player
 * busy from StartScript until CheckHide or Reset clears it.
 */
#include "viewer/script_player.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/util/clock.h"
#include "common/util/screen_metrics.h"

namespace {

// Layout of state_: bits 0 and 1 are the scope, one bit per side as InScope tests them, bit 2 is
// quick mode, and bits 8-11 and 12-15 hold the second-line flag of side 0 and side 1.
constexpr std::uint32_t kScopeMask = 0x3;
constexpr std::uint32_t kQuickMode = 0x4;
constexpr std::uint32_t kScopeSakura = 1;
constexpr std::uint32_t kScopeUnyu = 2;
constexpr std::uint32_t kScopeBoth = 3;

std::uint32_t Now() { return dm::Clock().TickCount(); }

std::u16string Decimal(std::int32_t n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// A resolution of zero or less returns the size unchanged. Otherwise the size shrinks as the
// resolution grows: 9 points at 192 dpi become 4.5, which still gives 12 pixels.
double PreScaledPoints(double points, int logPixelsY) {
    if (logPixelsY <= 0) return points;
    double size = points * 96.0 / logPixelsY;  // keeps the sign of the size
    // The division here and the font cache's multiplication each round. Where the height
    // at 96 dpi is a whole number of pixels (9 points: 12), the two together can land a
    // hair below it and be truncated a pixel short (98 dpi gives 11.999...): step the size
    // away from zero by the last bit until the cache's own formula gives the height again.
    const int wanted = std::abs(dm::FontPixelHeight(points, 96));
    const double away = points < 0 ? -HUGE_VAL : HUGE_VAL;
    // The cap of 64 steps ends the search even if the height is never reached.
    for (int step = 0; step < 64 && std::abs(dm::FontPixelHeight(size, logPixelsY)) < wanted; ++step) {
        size = std::nextafter(size, away);
    }
    return size;
}

// Only references are kept, so the surface, the window and the catalogue must outlive the player.
CSCRIPTPLAYER::CSCRIPTPLAYER(IPlayerSurface& surface, IPlayerWindow& window, CGHOSTCATALOG& catalog)
    : surface_(surface), window_(window), catalog_(catalog) {
    cursor_[kSakuraSide] = FirstLine(kSakuraSide);
    cursor_[kUnyuSide] = FirstLine(kUnyuSide);
}

GRECT CSCRIPTPLAYER::BalloonInterior(int side) {
    return side == kSakuraSide ? GRECT{4, 4, 193, 33} : GRECT{47, 47, 236, 76};
}

GRECT CSCRIPTPLAYER::SurfaceBox(int side) {
    return side == kSakuraSide ? GRECT{196, 4, 236, 44} : GRECT{4, 36, 44, 76};
}

GRECT CSCRIPTPLAYER::FirstLine(int side) { return side == kSakuraSide ? GRECT{6, 5, 192, 18} : GRECT{49, 48, 235, 61}; }

void CSCRIPTPLAYER::SetLine(int side, bool second) {
    const int shift = 8 + 4 * side;
    state_ = (state_ & ~(0xFu << shift)) | ((second ? 1u : 0u) << shift);
}

int CSCRIPTPLAYER::StartScript(const std::u16string* sender, const std::u16string* ghostName,
                               const std::u16string* script, const PLAYERSETTINGS& settings) {
    // Refused before anything is touched, so a script already playing goes on undisturbed.
    if (!sender || !script) return 1;
    const std::u16string requested = ghostName ? *ghostName : std::u16string();
    script_ = *script;
    waitTime_ = settings.waitTime;

    bool foundByName = false;
    ghost_ = nullptr;
    if (!(settings.property & kPropertyNoGhost)) {
        ghost_ = catalog_.FindGhost(&requested);
        foundByName = ghost_ != nullptr;
        if (!ghost_) ghost_ = catalog_.FindGhost(&settings.defaultGhost);
        if (!ghost_) ghost_ = catalog_.FirstGhost();
        if (ghost_) catalog_.LoadGhostImage(ghost_);
    }

    constexpr std::u16string_view kSeparator = u" / ";
    // Keeps what follows the first separator: "App / news" gives "news", and a sender without one
    // is used whole.
    std::size_t cut = sender->find(kSeparator);
    const std::u16string channel = cut == std::u16string::npos ? *sender : sender->substr(cut + kSeparator.size());
    if (foundByName && ghost_->sakuraName && ghost_->unyuName) {
        title_ = *ghost_->sakuraName + u"&" + *ghost_->unyuName + u" / " + channel;
    } else {
        title_ = requested + u" / " + channel;
    }
    surface_.Fill(kTitleFill, PlayerColour::ButtonFace);
    surface_.DrawTitle(title_, kTitleStrip);
    surface_.Invalidate(kTitleStrip);

    // Plain assignment also drops quick mode and the line flags left by the previous script.
    state_ = kScopeSakura;
    position_ = 0;
    ClearBalloon(kSakuraSide);
    ClearBalloon(kUnyuSide);
    ShowSurface(kSakuraSide, 0);
    ShowSurface(kUnyuSide, 10);
    window_.SlideIn();
    if (!stepTimer_) {
        window_.StartTimer(kStepTimerId, kStepTimerMs);
        stepTimer_ = kStepTimerId;
    }
    // Until the lead-in is over, step ticks only repaint, which gives the window time before the
    // first character.
    nextAction_ = Now() + kLeadInMs;
    return 0;
}

void CSCRIPTPLAYER::StepScript() {
    if (!stepTimer_) return;  // a tick that was already queued when the script ended
    for (;;) {
        if (Now() < nextAction_) {
            surface_.Refresh();
            return;
        }
        const PlayerToken token = ReadPlayerToken(script_, position_);
        switch (token.kind) {
        case PlayerTokenKind::End:
            EndScript();
            return;
        case PlayerTokenKind::Character:
        case PlayerTokenKind::Unknown:  // a malformed tag shows as text, backslash first
            DrawUnit(token.unit, token.length);
            if (!stepTimer_) return;
            break;
        case PlayerTokenKind::CutShort:  // skips the rest: the next read ends the script
            position_ += token.length;
            break;
        case PlayerTokenKind::Tag:
            ActOnTag(token);
            position_ += token.length;
            break;
        }
    }
}

void CSCRIPTPLAYER::ActOnTag(const PlayerToken& token) {
    switch (token.tag) {
    case PlayerTag::Sakura:
        state_ = (state_ & ~kScopeMask) | kScopeSakura;
        break;
    case PlayerTag::Unyu:
        state_ = (state_ & ~kScopeMask) | kScopeUnyu;
        break;
    case PlayerTag::BothSides: {
        // A toggle: from both sides it returns to side 0 alone, from a single side it widens to
        // both.
        const std::uint32_t scope = (state_ & kScopeMask) == kScopeBoth ? kScopeSakura : kScopeBoth;
        state_ = (state_ & ~kScopeMask) | scope;
        break;
    }
    case PlayerTag::QuickMode:
        state_ ^= kQuickMode;
        break;
    case PlayerTag::Clear:
        for (int side = 0; side < 2; ++side) {
            if (InScope(side)) ClearBalloon(side);
        }
        break;
    case PlayerTag::EndScript:  // its length takes the position to the end of the script
    case PlayerTag::Tab:
        break;
    case PlayerTag::Break:
        for (int side = 0; side < 2; ++side) {
            // Breaks are only counted here and carried out by DrawUnit before the next character,
            // so breaks at the end of a script change nothing on screen.
            if (InScope(side)) ++pending_[side];
        }
        break;
    case PlayerTag::Wait: {
        // A count of 4 pauses for 200 ms; zero or less leaves the pace alone.
        const std::int32_t wait = token.number * kWaitUnitMs;
        if (wait > 0) nextAction_ = Now() + static_cast<std::uint32_t>(wait);
        break;
    }
    case PlayerTag::Surface:
        for (int side = 0; side < 2; ++side) {
            if (InScope(side)) ShowSurface(side, token.number);
        }
        break;
    }
}

void CSCRIPTPLAYER::DrawUnit(char16_t unit, std::size_t length) {
    for (int side = 0; side < 2; ++side) {
        if (!InScope(side)) continue;
        // One pending break starts a new line, two or more in a row empty the balloon.
        if (pending_[side] == 1) {
            BreakLine(side);
        } else if (pending_[side] >= 2) {
            ClearBalloon(side);
        }
        DrawInBalloon(side, unit);
    }
    position_ += length;
    // In quick mode nextAction_ stays in the past, so StepScript draws on within the same tick
    // until a wait or the end.
    if (!(state_ & kQuickMode)) nextAction_ = Now() + kCharacterPaceMs;
}

void CSCRIPTPLAYER::DrawInBalloon(int side, char16_t unit) {
    GRECT measured = surface_.MeasureChar(unit, cursor_[side]);
    // A unit that would cross the right edge is measured again after the break, because its
    // rectangle depends on the cursor.
    if (measured.right > cursor_[side].right) {
        BreakLine(side);
        measured = surface_.MeasureChar(unit, cursor_[side]);
    }
    surface_.DrawChar(unit, measured);
    surface_.Invalidate(measured);
    cursor_[side].left = measured.right;
}

// The first break moves the cursor down 14 pixels; on side 0 the line goes from rows 5-18 to
// 19-32. Once on the second line the cursor stays there, and the text scrolls up beneath it
// instead.
void CSCRIPTPLAYER::BreakLine(int side) {
    pending_[side] = 0;
    GRECT& c = cursor_[side];
    c.left = c.right - kLineWidth;
    if (!OnSecondLine(side)) {
        c.top += kLinePitch;
        c.bottom += kLinePitch;
        SetLine(side, true);
        return;
    }
    const GRECT second{c.left, c.top, c.left + kLineWidth, c.top + kLineHeight};
    surface_.ScrollLineUp(second);
    surface_.Fill(second, PlayerColour::White);
    surface_.Invalidate(GRECT{c.left, c.top - kLinePitch, c.right, c.bottom});
}

void CSCRIPTPLAYER::ClearBalloon(int side) {
    surface_.Fill(BalloonInterior(side), PlayerColour::White);
    cursor_[side] = FirstLine(side);
    SetLine(side, false);
    pending_[side] = 0;
    surface_.Invalidate(BalloonInterior(side));
}

void CSCRIPTPLAYER::ShowSurface(int side, std::int32_t number) {
    const GRECT box = SurfaceBox(side);
    if (ghost_ && number != -1) {
        SurfacePosition pos;
        std::int32_t cell = catalog_.GetSurfaceCell(ghost_, number, &pos);
        // An unknown number shows the side's default surface, 0 or 10; if that is missing too, the
        // sheet's top left cell is used.
        if (cell == -1) cell = catalog_.GetSurfaceCell(ghost_, side == kSakuraSide ? 0 : 10, &pos);
        if (cell == -1) pos = SurfacePosition();
        if (ghost_->image) {
            // Skipping 24 rows of the 64-pixel cell leaves exactly the lower 40, the height of the
            // box.
            surface_.CopySurface(*ghost_->image, static_cast<int>(pos.x), static_cast<int>(pos.y) + 24, box);
        }
    } else {
        surface_.Fill(box, PlayerColour::White);
    }
    // The number written is the one asked for, even when a default surface is shown.
    const std::u16string text = Decimal(number);
    const GRECT final{box.left + 2, box.top, box.right, box.bottom - 1};
    const GRECT halo[4] = {
        {final.left - 1, final.top, final.right - 1, final.bottom},
        {final.left + 1, final.top, final.right + 1, final.bottom},
        {final.left, final.top - 1, final.right, final.bottom - 1},
        {final.left, final.top + 1, final.right, final.bottom + 1},
    };
    // Four white copies, each one pixel off, go first so that the black number on top has an
    // outline against the picture.
    for (const GRECT& r : halo) surface_.DrawNumber(text, r, PlayerColour::White);
    surface_.DrawNumber(text, final, PlayerColour::Black);
    surface_.Invalidate(box);
}

// state_ is left alone, so the player stays busy while the finished text remains readable for
// waitTime_.
void CSCRIPTPLAYER::EndScript() {
    if (stepTimer_) {
        window_.StopTimer(stepTimer_);
        stepTimer_ = 0;
    }
    hideTime_ = Now() + static_cast<std::uint32_t>(waitTime_);
    if (!hideTimer_) {
        window_.StartTimer(kHideTimerId, kHideTimerMs);
        hideTimer_ = kHideTimerId;
    }
    // Shows what was drawn since the last pause; a script in quick mode may reach its end without
    // one.
    surface_.Refresh();
}

void CSCRIPTPLAYER::CheckHide() {
    if (!hideTimer_) return;
    if (!(Now() > hideTime_)) return;
    window_.StopTimer(hideTimer_);
    hideTimer_ = 0;
    state_ = 0;
    window_.Park();
}

// Does nothing once the script has ended, so the normal reading time is not shortened. Otherwise
// the deadline is now, and a faster timer lets CheckHide park the window soon after.
void CSCRIPTPLAYER::SkipScript() {
    if (!stepTimer_) return;
    window_.StopTimer(stepTimer_);
    stepTimer_ = 0;
    hideTime_ = Now();
    if (!hideTimer_) {
        window_.StartTimer(kHideTimerId, kSkipHideTimerMs);
        hideTimer_ = kHideTimerId;
    }
}

void CSCRIPTPLAYER::Reset() {
    if (stepTimer_) window_.StopTimer(stepTimer_);
    if (hideTimer_) window_.StopTimer(hideTimer_);
    // With both ids zero, ticks still queued return at once from StepScript and CheckHide.
    stepTimer_ = hideTimer_ = 0;
    script_.clear();
    state_ = 0;
    position_ = 0;
    nextAction_ = 0;
    ghost_ = nullptr;
}
