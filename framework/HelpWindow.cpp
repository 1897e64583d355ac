#include "framework/HelpWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QTextBrowser>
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
        resize(720, 600);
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
        if (isMinimized()) {
            showNormal();
        } else {
            show();
        }
        raise();
        activateWindow();
    }

private:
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
