/*
 * Puts up a warning box when the face choice holds no Japanese face, and otherwise stays silent.
 */
#include "client/app/startup_fonts.h"

#include "client/boxes/failure_box.h"
#include "common/ui/font_faces.h"
#include "common/util/user_prompt.h"

const char16_t* const kNoJapaneseFaceText =
    u"日本語のフォントが見つかりません。文字は四角で表示されます。\r\n"
    u"No Japanese font is installed: Japanese text shows as boxes.\r\n"
    u"Under Wine on Debian or Ubuntu: sudo apt-get install fonts-ipafont-gothic";

bool WarnWhenNoJapaneseFace(const CFACECHOICE& faces) {
    if (faces.HasJapaneseFace()) return false;
    // No owner: DrifmarMain calls this before it creates the main window.
    dm::Prompt().MessageBox(nullptr, kNoJapaneseFaceText, kProgramCaption, dm::kMbOk | dm::kMbIconWarning);
    return true;
}
