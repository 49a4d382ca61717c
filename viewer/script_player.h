// The script player: types one Sakura Script into the viewer's two balloons and switches the
// surfaces, driven by the window's step timer (id 11, 10 ms) and hide timer (id 10, 100 ms).
// All decisions live here; the drawing and the window are behind the seams.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "viewer/ghost_catalog.h"
#include "viewer/player_seams.h"
#include "viewer/script_reader.h"

// What the player reads from the viewer's configuration for each script.
struct PLAYERSETTINGS {
    std::int32_t property = 0;     // WndMain.Property
    std::u16string defaultGhost;   // PlaySSTP.DefaultGhost
    std::int32_t waitTime = 1000;  // PlaySSTP.WaitTime, milliseconds
};

constexpr std::int32_t kPropertyNoGhost = 0x08;
constexpr std::int32_t kPropertyDockRight = 0x10;

constexpr unsigned kStepTimerId = 11;
constexpr unsigned kStepTimerMs = 10;
constexpr unsigned kHideTimerId = 10;
constexpr unsigned kHideTimerMs = 100;
constexpr unsigned kSkipHideTimerMs = 33;
constexpr std::uint32_t kLeadInMs = 500;
constexpr std::uint32_t kCharacterPaceMs = 40;
constexpr std::int32_t kWaitUnitMs = 50;

// Font sizes of the player, in points, before the pre-scaling by 96 / LOGPIXELSY.
constexpr double kTitlePoints = 8.5;
constexpr double kBalloonPoints = 9.0;
constexpr double kNumberPoints = 8.0;
// The size handed to the font cache so that the pixel height does not grow with the screen.
double PreScaledPoints(double points, int logPixelsY);

enum PlayerSide : int { kSakuraSide = 0, kUnyuSide = 1 };

class CSCRIPTPLAYER {
public:
    CSCRIPTPLAYER(IPlayerSurface& surface, IPlayerWindow& window, CGHOSTCATALOG& catalog);
    virtual ~CSCRIPTPLAYER() = default;

    // 0 when the script is taken, 1 when the sender or the script is missing.
    int StartScript(const std::u16string* sender, const std::u16string* ghostName, const std::u16string* script,
                    const PLAYERSETTINGS& settings);
    void StepScript();
    void CheckHide();
    void SkipScript();
    // Forgets the script and stops both timers (the window is going away).
    void Reset();

    bool Busy() const { return state_ != 0; }
    std::uint32_t State() const { return state_; }
    std::size_t Position() const { return position_; }
    CGHOST* Ghost() const { return ghost_; }
    const std::u16string& Title() const { return title_; }
    unsigned StepTimer() const { return stepTimer_; }
    unsigned HideTimer() const { return hideTimer_; }
    const GRECT& Cursor(int side) const { return cursor_[side]; }
    int PendingBreaks(int side) const { return pending_[side]; }

    // Geometry of the window's parts.
    static GRECT BalloonInterior(int side);
    static GRECT SurfaceBox(int side);
    static GRECT FirstLine(int side);
    static constexpr GRECT kTitleFill{47, 34, 192, 46};
    static constexpr GRECT kTitleStrip{47, 34, 192, 47};
    static constexpr int kLineWidth = 186;
    static constexpr int kLinePitch = 14;
    static constexpr int kLineHeight = 13;

private:
    // Draws `unit` in the balloons of the scope and steps over the `length` code units it was
    // read from.
    void DrawUnit(char16_t unit, std::size_t length);
    void ActOnTag(const PlayerToken& token);
    void DrawInBalloon(int side, char16_t unit);
    void BreakLine(int side);
    void ClearBalloon(int side);
    void ShowSurface(int side, std::int32_t number);
    void EndScript();
    bool InScope(int side) const { return (state_ & (1u << side)) != 0; }
    bool OnSecondLine(int side) const { return ((state_ >> (8 + 4 * side)) & 0xF) != 0; }
    void SetLine(int side, bool second);

    IPlayerSurface& surface_;
    IPlayerWindow& window_;
    CGHOSTCATALOG& catalog_;

    CGHOST* ghost_ = nullptr;
    std::u16string script_;
    std::size_t position_ = 0;
    std::uint32_t state_ = 0;
    std::uint8_t pending_[2] = {0, 0};
    GRECT cursor_[2];
    unsigned stepTimer_ = 0;
    unsigned hideTimer_ = 0;
    std::uint32_t nextAction_ = 0;
    std::uint32_t hideTime_ = 0;
    std::int32_t waitTime_ = 1000;
    std::u16string title_;
};
