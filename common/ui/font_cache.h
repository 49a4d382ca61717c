// Every font of both programs comes from this process-wide cache; callers select the
// handles into device contexts but never delete them.
#pragma once
#include <windows.h>

// The font for a point size, weight, pitch and family and face (null or empty: the default
// face); null when the platform could not create it (remembered: not tried again).
HFONT GetCachedFont(double pointSize, LONG weight, BYTE pitchAndFamily, const wchar_t* face);
void FreeFontCache();
