// The sound seam of the rule action "play a sound file". The Win32 edge plays the file
// asynchronously and stays silent when it cannot be played (no default sound).
#pragma once
#include <string>

namespace dm {

class IPlaySound {
public:
    virtual ~IPlaySound() = default;
    // Starts playing the file and returns at once; a file that cannot be played is silent.
    virtual void Play(const std::u16string& path) = 0;
};

}  // namespace dm
