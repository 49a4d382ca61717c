// Message boxes in the programs' face: a box draws with the platform's message font, which on
// a machine without the designed Japanese faces (an ordinary Wine prefix) has no Japanese
// glyphs. The dresser gives the box's text and buttons the cached font of the chosen face.
#pragma once
#include <windows.h>

// The box's point size and face: those of the program's own lists and labels.
inline constexpr double kBoxFontPoints = 9.0;
inline constexpr const wchar_t* kBoxFace = L"ＭＳ Ｐゴシック";

// Sets the font on the box's text and buttons and makes the text, and the box, larger where
// the text needs more room in that font. For dm::platform::SetMessageBoxDresser.
void DressMessageBox(HWND box);
// Installs DressMessageBox for every box of the default prompt.
void UseChosenFaceInMessageBoxes();
