// The sound seam played with sndPlaySoundW: asynchronous, no default sound.
#pragma once
#include "client/log/play_sound.h"

namespace dm {

class CWIN32PLAYSOUND : public IPlaySound {
public:
    void Play(const std::u16string& path) override;
};

}  // namespace dm
