// The main window's commands: gathering, Clear, sort, Save. An operation that
// would change or read the whole table during a run first asks to stop it.

#include <string>

#include "framework/CommonDialogs.h"
#include "sap/ReportFile.h"
#include "sap/ServiceReport.h"
#include "ui/ServiceListDialog.h"
#include "ui/WindowGathering.h"
#include "ui/res/resource.h"

// FALSE when the user chose to keep gathering; on Yes the run ends once this
// handler returns to it.
BOOL CServiceListDialog::AskToStopGathering(UINT nIDPrompt) {
    if (!m_bGathering)
        return TRUE;
    if (AfxMessageBox(nIDPrompt, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return FALSE;
    m_bGathering = 0;
    return TRUE;
}

void CServiceListDialog::OnStartGathering() {
    if (m_bGathering)
        return;
    ui::RunWindowGathering(m_bGathering,
                           [this](const std::uint8_t* buffer) { return m_tableServices.Scan(buffer); });
    // Nothing of this object may be touched here: on the quit path the window
    // has already been destroyed.
}

void CServiceListDialog::OnStopGathering() { m_bGathering = 0; }

void CServiceListDialog::OnClearList() {
    if (!AskToStopGathering(IDS_ASK_STOP_TO_CLEAR))
        return;
    m_tableServices.Clear();
}

void CServiceListDialog::OnSaveList() {
    if (!AskToStopGathering(IDS_ASK_STOP_TO_SAVE))
        return;
    SaveReport();
}

void CServiceListDialog::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    if (!AskToStopGathering(IDS_ASK_STOP_TO_SORT))
        return;
    const auto* info = reinterpret_cast<const NM_LISTVIEW*>(pNMHDR);
    m_tableServices.Sort(info->iSubItem);
}

void CServiceListDialog::ReleaseServiceRecords() { m_tableServices.ReleaseRecords(); }

LRESULT CServiceListDialog::OnDestroyWindow(WPARAM, LPARAM) {
    ReleaseServiceRecords();  // a no-op after OnClose, which released them already
    return 0;
}

void CServiceListDialog::SaveReport() {
    const auto& table = m_tableServices;
    if (table.RowCount() <= 0) {
        AfxMessageBox("No SAP data to save!", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CFileDialog dialog(FALSE, "log", "Untitled", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "SAP Data (*.log)|*.log|");
    if (dialog.DoModal() != IDOK)
        return;

    // The report is written line by line from the rows, with no copy of it
    // in memory: after memory has run out, the rows gathered can still be saved.
    const std::string path = dialog.GetPathName();
    const int serviceCount = m_nServiceCount;
    const auto content = [&table, serviceCount](sap::ReportSink& sink) {
        return sap::WriteReport(
            sink, table.RowCount(), [&table](int row) { return table.RecordAt(row); }, serviceCount);
    };
    std::string reason;
    if (!sap::SaveReportFile(path, content, reason)) {
        const std::string text = "The SAP data could not be saved to\n" + path + "\n\n" + reason + ".";
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}
