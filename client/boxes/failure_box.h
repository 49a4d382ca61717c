// The program's own warning boxes: the caption they all carry, and the failure box of a
// command that did not work ("送信に失敗しました。" and the result's code on a line of its own).
// Both go through the prompt seam (common/util/user_prompt.h), so tests answer them.
#pragma once

// The caption of the program's warning boxes.
constexpr const char16_t* kProgramCaption = u"ドリフマ";

// Formats the text as dm::FormatText does and shows it as a warning box with the program's
// caption on `owner` (a window handle, may be null). Returns the box's answer.
int ShowProgramWarning(void* owner, const char16_t* format, ...);

// The failure box: `what`, CR LF, "Code: 0x" and `code` in eight upper-case hex digits, as a
// warning box with the program's caption on `owner`. Returns the box's answer.
int ShowFailureBox(void* owner, const char16_t* what, unsigned code);
