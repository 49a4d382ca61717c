/*
 * Starts a sound file and returns at once; a missing file stays silent.
 */
#include "client/log/win32/play_sound.h"

#include <windows.h>
#include <mmsystem.h>

#include "common/util/wide_text.h"

namespace dm {

void CWIN32PLAYSOUND::Play(const std::u16string& path) { sndPlaySoundW(dm::Wide(path), SND_ASYNC | SND_NODEFAULT); }

}  // namespace dm
