#include "framework/HelpWindow.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace afx {

namespace {

class HelpWindow : public QWidget {
public:
    HelpWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("zorvikHelpWindow"));
        auto* layout = new QVBoxLayout(this);
        auto* buttons = new QHBoxLayout;
        m_back = AddButton(buttons, QStringLiteral("&Back"), QKeySequence::Back);
        m_forward = AddButton(buttons, QStringLiteral("&Forward"), QKeySequence::Forward);
        m_contents = AddButton(buttons, QStringLiteral("&Contents"), QKeySequence());
        buttons->addStretch();
        layout->addLayout(buttons);
        m_browser = new QTextBrowser(this);
        // Links are followed here, never handed to a browser: the guide only
        // links within itself and to files beside it.
        m_browser->setOpenLinks(false);
        m_browser->setOpenExternalLinks(false);
        layout->addWidget(m_browser);

        connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
        connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
        connect(m_contents, &QToolButton::clicked, this, [this] { Go(m_home); });
        connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
        connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
        connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::Follow);
        connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
            const QString title = m_browser->documentTitle();
            setWindowTitle(title.isEmpty() ? QFileInfo(m_home.toLocalFile()).fileName() : title);
        });
        m_back->setEnabled(false);
        m_forward->setEnabled(false);
    }

    void Show(const QUrl& home, const QString& anchor) {
        m_home = home;
        QUrl target = home;
        target.setFragment(anchor);
        Go(target);
        // Above a modal box that asked for help the window must stay usable,
        // as a help engine of its own would be.
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
            winId();
            windowHandle()->setTransientParent(modal->windowHandle());
        } else if (windowHandle() != nullptr && !isVisible()) {
            windowHandle()->setTransientParent(nullptr);
        }
        if (windowIcon().isNull()) {
            if (QWidget* asking = QApplication::activeWindow()) {
                setWindowIcon(asking->window()->windowIcon());
            }
        }
        if (!m_sized) {
            FitScreen();
        }
        if (isMinimized()) {
            showNormal();
        } else {
            show();
        }
        raise();
        activateWindow();
    }

private:
    // The guide reads best at about 720 x 600, and wide enough for its widest
    // line that cannot wrap (the report sample), so that it needs no sideways
    // scrolling. On a small screen (a netbook's 1024 x 600) the window and
    // the window manager's frame around it must stay on the screen: a tenth
    // of it is left for the frame, whose size is not known before the window
    // is shown.
    void FitScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (QWidget* asking = QApplication::activeWindow();
            asking != nullptr && asking->screen() != nullptr) {
            screen = asking->screen();
        }
        QTextDocument* page = m_browser->document();
        page->setTextWidth(kPreferredWidth);  // a width to wrap at; the widest line that does not wrap shows
        // Not laid out before it is shown: the room around the page from the
        // layout's margins, the browser's frame and a vertical scroll bar.
        ensurePolished();
        const QMargins margins = layout()->contentsMargins();
        const int around = margins.left() + margins.right() + 2 * m_browser->frameWidth() +
                           m_browser->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + kSpare;
        QSize size(std::max(kPreferredWidth, static_cast<int>(std::ceil(page->idealWidth())) + around),
                   kPreferredHeight);
        if (screen != nullptr) {
            const QRect room = screen->availableGeometry();
            size = size.boundedTo(QSize(room.width() * 9 / 10, room.height() * 9 / 10));
        }
        resize(size);
        m_sized = true;
    }

    static QToolButton* AddButton(QHBoxLayout* row, const QString& text, QKeySequence key) {
        auto* button = new QToolButton;
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (!key.isEmpty()) {
            button->setShortcut(key);
        }
        row->addWidget(button);
        return button;
    }

    void Go(const QUrl& url) {
        if (m_browser->source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment) &&
            m_browser->source().fragment() == url.fragment()) {
            m_browser->scrollToAnchor(url.fragment());
            return;
        }
        m_browser->setSource(url);
    }

    void Follow(const QUrl& link) {
        const QUrl target = m_browser->source().resolved(link);
        if (!target.isLocalFile()) {
            return;  // nothing leaves the help window
        }
        if (!QFileInfo(target.toLocalFile()).isReadable()) {
            return;
        }
        Go(target);
    }

    QTextBrowser* m_browser = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_contents = nullptr;
    QUrl m_home;
    bool m_sized = false;
    static constexpr int kPreferredWidth = 720;
    static constexpr int kPreferredHeight = 600;
    static constexpr int kSpare = 8;  // rounding in the layout of the page
};

QPointer<HelpWindow> g_window;

}  // namespace

QString HelpTopicAnchor(DWORD topic) { return QStringLiteral("topic-%1").arg(topic, 0, 16); }

bool ShowHelpTopic(const QString& guidePath, DWORD topic) {
    QFile guide(guidePath);
    if (guidePath.isEmpty() || !guide.open(QIODevice::ReadOnly)) {
        return false;
    }
    guide.close();
    if (g_window == nullptr) {
        g_window = new HelpWindow;
        g_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    g_window->Show(QUrl::fromLocalFile(QFileInfo(guidePath).absoluteFilePath()), HelpTopicAnchor(topic));
    return true;
}

QWidget* HelpWindowWidget() { return g_window.data(); }

}  // namespace afx
