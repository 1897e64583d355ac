/*
 * Runs message boxes and the save-file dialog as application-modal Qt dialogs over the main
 * window's widget. Each calls afx::KickHeldMessages just before entering its own exec loop, and
 * maps Qt's result back to IDOK, IDYES, IDNO or IDCANCEL. Text and paths pass through the
 * program's ANSI conversion in both directions.
 */
#include "framework/CommonDialogs.h"

#include <cassert>

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "framework/Ansi.h"
#include "framework/MessageQueue.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace {

QWidget* OwnerWidget() {
    CWnd* main = AfxGetMainWnd();
    return main != nullptr ? main->GetWidget() : nullptr;
}

QString AppTitle() { return afx::AnsiToQString(AfxGetAppName()); }

}  // namespace

int AfxMessageBox(const char* text, UINT nType) {
    QMessageBox box(OwnerWidget());
    box.setWindowTitle(AppTitle());
    box.setTextFormat(Qt::PlainText);
    box.setText(afx::AnsiToQString(text != nullptr ? text : ""));
    // The low nibble of nType picks the buttons and the next nibble the icon. Only
    // MB_ICONEXCLAMATION gets an icon, and any button code other than MB_YESNO shows a single OK.
    box.setIcon((nType & 0xF0) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon);
    const bool yesNo = (nType & 0x0F) == MB_YESNO;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setWindowModality(Qt::ApplicationModal);
    afx::KickHeldMessages();
    const int result = box.exec();
    if (yesNo) {
        return result == QMessageBox::Yes ? IDYES : IDNO;
    }
    return IDOK;
}

// Loads the prompt text by resource id, then shows it exactly as the text overload does.
int AfxMessageBox(UINT nIDPrompt, UINT nType) {
    std::string text;
    AfxLoadString(nIDPrompt, text);
    return AfxMessageBox(text.c_str(), nType);
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* defExt, const char* fileName, DWORD flags,
                         const char* filter)
    : m_strDefExt(defExt != nullptr ? defExt : ""),
      m_strFileName(fileName != nullptr ? fileName : ""),
      m_dwFlags(flags),
      m_strFilter(filter != nullptr ? filter : "") {
    // Only save mode exists; the flag is checked in debug builds and otherwise unused.
    assert(bOpenFileDialog == FALSE);
    (void)bOpenFileDialog;
}

int CFileDialog::DoModal() {
    QFileDialog dialog(OwnerWidget());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting only when the caller passed OFN_OVERWRITEPROMPT.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_dwFlags & OFN_OVERWRITEPROMPT) == 0);
    // OFN_HIDEREADONLY: this dialog has no read-only check box to hide.
    // "Description|pattern|" pairs become Qt's "Description (pattern)".
    QStringList filters;
    const QStringList parts = afx::AnsiToQString(m_strFilter).split(QLatin1Char('|'));
    // Split on '|', "CSV (*.csv)|*.csv|All|*.*|" gives pairs ("CSV (*.csv)", "*.csv") and ("All",
    // "*.*"), plus a trailing empty piece that the i + 1 bound drops. The first is kept as is
    // because it already ends in "(*.csv)"; the second becomes "All (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            continue;
        }
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString tail = QStringLiteral("(") + patterns + QStringLiteral(")");
        filters << (parts[i].endsWith(tail) ? parts[i] : parts[i] + QLatin1Char(' ') + tail);
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    if (!m_strDefExt.empty()) {
        dialog.setDefaultSuffix(afx::AnsiToQString(m_strDefExt));
    }
    if (!m_strFileName.empty()) {
        dialog.selectFile(afx::AnsiToQString(m_strFileName));
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    afx::KickHeldMessages();
    // A cancelled dialog, or one accepted with no file, returns IDCANCEL and leaves any earlier
    // m_strPathName in place.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return IDCANCEL;
    }
    // encodeName converts to the file system's local 8-bit encoding, not the program's ANSI
    // encoding.
    m_strPathName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return IDOK;
}
