// The Japanese faces installed on this machine, and the face the programs draw with for a
// face they ask for: the face itself when it is installed, otherwise the first installed face
// of a short list of common Japanese user interface faces.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class CFACECHOICE {
public:
    // `installed`: the face names of the Japanese faces, as the platform lists them.
    explicit CFACECHOICE(std::vector<std::wstring> installed);

    // The face to create for `requested` (a face name, not empty) with LOGFONT's pitch and
    // family bits; `requested` itself when it is installed or when no face of the list is.
    std::wstring Face(const std::wstring& requested, BYTE pitchAndFamily) const;
    bool HasJapaneseFace() const { return !installed_.empty(); }
    bool Installed(const std::wstring& face) const;

private:
    std::vector<std::wstring> installed_;
};

// The faces that draw Japanese (SHIFTJIS_CHARSET) on this machine, without the vertical
// ("@") variants.
std::vector<std::wstring> InstalledJapaneseFaces();

// The choice of this process, made from InstalledJapaneseFaces() on first use.
const CFACECHOICE& InstalledFaceChoice();

// The proportional and the fixed-pitch lists, in the order they are tried.
const std::vector<std::wstring>& ProportionalJapaneseFaces();
const std::vector<std::wstring>& FixedJapaneseFaces();

// A cached font of the height, weight and pitch of `font` in the face chosen for its face:
// for fonts the platform made (a toolbar's, a dialog template's). Null for a null font.
HFONT InChosenFace(HFONT font);
