// An exception that escapes a handler is caught where the message is
// dispatched and shown to the user; the program goes on with its next message.

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "framework/WinApp.h"

namespace {

class CThrowingWnd : public CWnd {
public:
    CThrowingWnd() { Attach(new QWidget, 0); }
    void OnOutOfMemory() { throw std::bad_alloc(); }
    void OnOtherFailure() { throw std::runtime_error("broken"); }
    void OnRecord() { m_log.push_back("after"); }
    std::vector<std::string> m_log;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowingWnd, CWnd)
    ON_COMMAND(200, OnOutOfMemory)
    ON_COMMAND(201, OnOtherFailure)
    ON_COMMAND(202, OnRecord)
END_MESSAGE_MAP()

// Presses OK on every message box that opens, recording its text.
class BoxAnswerer {
public:
    BoxAnswerer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_texts.push_back(box->text().toStdString());
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(1);
    }
    std::vector<std::string> m_texts;

private:
    QTimer m_timer;
};

TEST(HandlerException, IsReportedAndTheNextMessageStillRuns) {
    CThrowingWnd wnd;
    BoxAnswerer answerer;
    wnd.PostMessage(WM_COMMAND, 200);
    wnd.PostMessage(WM_COMMAND, 202);
    CWinApp* app = AfxGetApp();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(app->PumpMessage());
    EXPECT_EQ(wnd.m_log, std::vector<std::string>{"after"});

    EXPECT_EQ(wnd.SendMessage(WM_COMMAND, 201), 0);  // sent, not posted: caught the same way
    EXPECT_EQ(answerer.m_texts,
              (std::vector<std::string>{"Out of memory.", "An unexpected error occurred."}));
}

}  // namespace
