#include "framework/DialogFont.h"

#include <cstring>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace {

// Faces of the original platform and their stand-ins. "MS Sans Serif" at
// 8 points has base units of 6 x 13 at 96 dpi; of the Debian fonts, DejaVu
// Sans Condensed (fonts-dejavu-extra) has the same 6 x 13, Liberation Sans
// 6 x 12, FreeSans 6 x 11 and DejaVu Sans 7 x 13.
struct Substitute {
    const char* face;
    const char* standIn;
};
constexpr Substitute kSubstitutes[] = {
    {"MS Sans Serif", "DejaVu Sans Condensed"},
    {"MS Shell Dlg", "DejaVu Sans Condensed"},
};

bool Installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

QFont AfxDialogFont(const char* pszFace, int nPointSize) {
    QString family = QString::fromLatin1(pszFace != nullptr ? pszFace : "");
    if (!Installed(family)) {
        for (const Substitute& s : kSubstitutes) {
            if (family.compare(QLatin1String(s.face), Qt::CaseInsensitive) == 0 &&
                Installed(QLatin1String(s.standIn))) {
                family = QLatin1String(s.standIn);
                break;
            }
        }
    }
    QFont font(family, nPointSize > 0 ? nPointSize : 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

AfxBaseUnits AfxGetDialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return AfxBaseUnits{(letters / 26 + 1) / 2, fm.height()};
}
