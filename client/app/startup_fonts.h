// The faces of the start-up: boxes in the chosen face, and one box when this machine has no
// Japanese face at all.
#pragma once

class CFACECHOICE;

// The box's text: Japanese for a machine that has a face, and English for one that has none
// (a box in a Japanese text would be all boxes there).
extern const char16_t* const kNoJapaneseFaceText;

// Shows kNoJapaneseFaceText through the prompt seam when `faces` has no Japanese face;
// answers whether it did.
bool WarnWhenNoJapaneseFace(const CFACECHOICE& faces);
