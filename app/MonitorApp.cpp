#include "app/MonitorApp.h"

#include <cstdlib>
#include <new>
#include <string>

#include <unistd.h>

#include "app/InstanceNetwork.h"
#include "framework/AfxRes.h"
#include "framework/Resources.h"
#include "framework/SingleInstance.h"
#include "ui/ServiceListDialog.h"
#include "ui/res/ZorvikResources.h"
#include "util/CaseFold.h"

BEGIN_MESSAGE_MAP(CMonitorApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

namespace {

// The guide is found from the program's own place, never from where it was
// built: installed, PREFIX/share/zorvik/help beside PREFIX/bin; in a build
// folder, the copy in help/ beside the program. When neither is there, the
// installed place is named, so that the failure says what is missing.
std::string HelpGuidePath() {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return "zorvik.html";
    std::string dir(exe, static_cast<std::size_t>(length));
    dir.erase(dir.rfind('/'));
    const std::string installed = dir + "/../share/zorvik/help/zorvik.html";
    const std::string inBuild = dir + "/help/zorvik.html";
    if (access(installed.c_str(), R_OK) != 0 && access(inBuild.c_str(), R_OK) == 0)
        return inBuild;
    return installed;
}

}  // namespace

CMonitorApp::CMonitorApp() { AfxSetResourceTable(&ZorvikResources()); }

BOOL IsFirstInstance() {
    // No window search by caption exists here: a per-user socket stands in,
    // one for each network, so that a start on another capture, interface or
    // hub opens a window of its own instead of showing another network's list.
    std::string title;
    AfxLoadString(AFX_IDS_APP_TITLE, title);
    for (char& c : title) {
        c = util::FoldAscii(c);
    }
    return AfxClaimSingleInstance(title.empty() ? "zorvik" : title.c_str(),
                                  InstanceNetworkKey(std::getenv("TOLVSIPX")));
}

BOOL CMonitorApp::InitInstance() {
    m_strHelpPath = HelpGuidePath();
    if (!IsFirstInstance()) {
        return FALSE;
    }
    try {
        auto* dialog = new CServiceListDialog;
        m_pMainWnd = dialog;
        return dialog->Create();
    } catch (const std::bad_alloc&) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
}
