#pragma once

// The font that a dialog template names, and the dialog base units that
// follow from it.

#include <QFont>

// The template's face at its point size; a face that is not installed is
// replaced by the installed face whose metrics come closest to it.
QFont AfxDialogFont(const char* pszFace, int nPointSize);

// Dialog base units of a font: a quarter of the average character width and
// an eighth of the character height make one horizontal and vertical unit.
struct AfxBaseUnits {
    int cx;
    int cy;
};
AfxBaseUnits AfxGetDialogBaseUnits(const QFont& font);
