/*
 * Starts playing the sound file at a given path without waiting for it.
 */
#include "client/log/win32/play_sound.h"

#include <windows.h>
#include <mmsystem.h>

namespace dm {

void CWIN32PLAYSOUND::Play(const std::u16string& path) {
    sndPlaySoundW(reinterpret_cast<const wchar_t*>(path.c_str()), SND_ASYNC | SND_NODEFAULT);
}

}  // namespace dm
