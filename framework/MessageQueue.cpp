/*
 * Carries the program's posted messages through Qt's event queue and decides when they are
 * delivered. PostAfxMessage wraps a message in a Qt event aimed at one shared Dispatcher. When the
 * event arrives, the message is dispatched at once, unless a loop inside a handler is pumping Qt
 * through ProcessEventsHeld or the message is a quit; in those cases it is parked in a held queue.
 * The application's own loop drains that queue with TakeHeldMessage. The same file keeps a single
 * WM_ENTERIDLE going to the owner of an open popup menu whenever Qt is about to block.
 */
#include "framework/MessageQueue.h"

#include <chrono>
#include <deque>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <poll.h>

#include "framework/HandlerException.h"
#include "framework/WinApp.h"

namespace {

// A user event type used only for these wrapped messages, so event() can tell them from Qt's own
// events.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::User + 0x362);

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(AfxMessage msg) : QEvent(kMessageEvent), m_msg(std::move(msg)) {}
    AfxMessage m_msg;
};

using Clock = std::chrono::steady_clock;
// How long the program may keep Qt from running while it is busy; a little
// less than one display frame.
constexpr auto kQtSlice = std::chrono::milliseconds(8);

// m_inQtQueue counts messages posted but not yet delivered by Qt. m_held keeps delivered messages
// in arrival order. m_holdDepth is above zero while ProcessEventsHeld runs, and it nests.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override;

    std::deque<AfxMessage> m_held;
    long m_inQtQueue = 0;
    int m_holdDepth = 0;
    bool m_enterIdleSent = false;
    Clock::time_point m_lastQtPass = Clock::now();
};

// Created on first use by Queue() and kept for the rest of the process.
Dispatcher* g_dispatcher = nullptr;

Dispatcher& Queue() {
    if (g_dispatcher == nullptr) {
        g_dispatcher = new Dispatcher;
    }
    return *g_dispatcher;
}

// Runs before each new message so that older held messages are still dispatched ahead of it. A
// held quit stops the drain, and everything queued behind it waits too.
void DispatchHeldDirectly(Dispatcher& q) {
    // Oldest first; a held quit message stays for the loop that pumps.
    while (!q.m_held.empty() && q.m_held.front().message != WM_QUIT) {
        AfxMessage msg = std::move(q.m_held.front());
        q.m_held.pop_front();
        afx::DispatchAfxMessage(msg);
    }
}

bool Dispatcher::event(QEvent* e) {
    if (e->type() != kMessageEvent) {
        return QObject::event(e);
    }
    auto* me = static_cast<MessageEvent*>(e);
    // The count drops on every delivery, held or not, so HasQueuedMessages stops counting a
    // message once it has reached the held queue.
    --m_inQtQueue;
    if (m_holdDepth > 0 || me->m_msg.message == WM_QUIT) {
        // A quit met by a loop other than the pump stays pending for it.
        if (me->m_msg.message != WM_NULL) {
            m_held.push_back(std::move(me->m_msg));
        }
        return true;
    }
    DispatchHeldDirectly(*this);
    if (me->m_msg.message != WM_NULL) {
        afx::DispatchAfxMessage(me->m_msg);
    }
    return true;
}

void OnAboutToBlock() { afx::NoteIdleForMenus(); }

}  // namespace

namespace afx {

// The static pointer means the aboutToBlock signal is connected once per event dispatcher
// instance, so repeated calls add no duplicate connections.
void InstallQueue() {
    static QAbstractEventDispatcher* connected = nullptr;
    Dispatcher& q = Queue();
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher != nullptr && dispatcher != connected) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &q, &OnAboutToBlock);
        connected = dispatcher;
    }
}

// The count is raised before posting, so a check made right after this call already sees the
// message as pending.
void PostAfxMessage(AfxMessage msg) {
    Dispatcher& q = Queue();
    ++q.m_inQtQueue;
    QCoreApplication::postEvent(&q, new MessageEvent(std::move(msg)));
}

void DispatchAfxMessage(const AfxMessage& msg) {
    // Any real message ends an idle stretch, which lets the next idle moment send WM_ENTERIDLE
    // again.
    if (msg.message != WM_ENTERIDLE) {
        Queue().m_enterIdleSent = false;
    }
    // Messages to a handle that no longer exists are dropped, and so is a quit with handle 0 if it
    // ever gets here.
    CWnd* wnd = CWnd::FromHandle(msg.hwnd);
    if (wnd == nullptr) {
        return;
    }
    try {
        wnd->WindowProc(msg.message, msg.wParam, msg.lParam);
    } catch (...) {
        AfxReportHandlerException();
    }
}

bool HasQueuedMessages() {
    const Dispatcher& q = Queue();
    return !q.m_held.empty() || q.m_inQtQueue > 0;
}

bool TakeHeldMessage(AfxMessage& out) {
    Dispatcher& q = Queue();
    if (q.m_held.empty()) {
        return false;
    }
    out = std::move(q.m_held.front());
    q.m_held.pop_front();
    return true;
}

void ProcessEventsHeld(bool waitForMore) {
    Dispatcher& q = Queue();
    // Messages delivered during this pass land in m_held rather than reaching handlers, so a loop
    // inside a handler cannot re-enter dispatch.
    ++q.m_holdDepth;
    QCoreApplication::processEvents(waitForMore ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    --q.m_holdDepth;
    q.m_lastQtPass = Clock::now();
}

// An empty message posted from outside a hold lets event() drain the held queue through
// DispatchHeldDirectly.
void KickHeldMessages() {
    if (!Queue().m_held.empty()) {
        PostAfxMessage(AfxMessage{});
    }
}

// Sends at most one WM_ENTERIDLE per idle stretch, and only while the active popup is a QMenu
// carrying a nonzero afxOwner property.
void NoteIdleForMenus() {
    Dispatcher& q = Queue();
    if (q.m_enterIdleSent) {
        return;
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
        return;
    }
    const HWND owner = menu->property("afxOwner").value<quint64>();
    if (owner == 0) {
        return;
    }
    q.m_enterIdleSent = true;
    PostAfxMessage(AfxMessage{owner, WM_ENTERIDLE, MSGF_MENU, 0, nullptr});
}

}  // namespace afx

// After 8 ms without a pass through ProcessEventsHeld, this reports TRUE even when the queue is
// empty.
BOOL AfxIsMessagePending() {
    const Dispatcher& q = Queue();
    if (!q.m_held.empty() || q.m_inQtQueue > 0) {
        return TRUE;
    }
    // Input that Qt has not turned into messages yet is invisible here; give Qt
    // a pass at least once per slice so that the window stays responsive.
    return Clock::now() - q.m_lastQtPass >= kQtSlice ? TRUE : FALSE;
}

void AfxWaitForMessageOrDescriptor(int fd, int timeoutMs) {
    if (afx::HasQueuedMessages() || timeoutMs == 0) {
        return;
    }
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        // A descriptor that is already readable returns at once, without setting up notifiers.
        if (::poll(&p, 1, 0) > 0) {
            return;
        }
    }
    bool ready = false;
    std::unique_ptr<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The notifier is disabled once it has reported, so it stops firing.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&ready, &notifier] {
            ready = true;
            notifier->setEnabled(false);
        });
    }
    std::unique_ptr<QTimer> timer;
    if (timeoutMs > 0) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [&ready] { ready = true; });
        timer->start(timeoutMs);
    }
    afx::NoteIdleForMenus();
    // Each pass may block inside Qt until some event arrives. Messages that arrive meanwhile are
    // held, and that is what ends the loop.
    while (!ready && !afx::HasQueuedMessages()) {
        afx::ProcessEventsHeld(true);
    }
}

void AfxPostQuitMessage(int nExitCode) {
    afx::PostAfxMessage(AfxMessage{0, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, nullptr});
}
