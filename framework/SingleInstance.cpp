#include "framework/SingleInstance.h"

#include <cstring>
#include <string>
#include <utility>

#include <QApplication>
#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QWidget>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "framework/WinApp.h"
#include "util/UniqueFd.h"

namespace {

const char kRequest[] = "ZORVIK-ACTIVATE\n";

bool PrivateDir(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string RuntimeDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        if (PrivateDir(xdg)) {
            return xdg;
        }
    }
    const std::string dir = "/tmp/zorvik-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    return PrivateDir(dir) ? dir : std::string();
}

void Activate() {
    CWnd* main = AfxGetMainWnd();
    QWidget* w = main != nullptr ? main->GetWidget() : nullptr;
    if (w == nullptr) {
        return;
    }
    QWidget* popup = QApplication::activeModalWidget();  // taken before anything changes
    if (w->isMinimized()) {
        w->showNormal();
    }
    w->raise();
    w->activateWindow();
    if (popup != nullptr && popup != w) {
        popup->raise();
        popup->activateWindow();
    }
}

// Reads one connection to its end (at most a few bytes more than the request).
void Serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    auto* received = new std::string;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, received, fd] {
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0 && received->size() < sizeof kRequest) {
            received->append(buf, static_cast<std::size_t>(n));
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        const bool valid = *received == kRequest;
        delete received;
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
        if (valid) {
            Activate();
        }
    });
}

// The lock file, opened and locked; not valid when it cannot be. A file that
// was removed (by an instance that ended) while this start waited for its
// lock is let go and the one now at the path taken instead. Closing the file
// lets the lock go.
util::UniqueFd LockInstanceFile(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            return fd;
        }
        struct stat locked {};
        struct stat named {};
        if (::flock(fd.Get(), LOCK_EX) == 0 && ::fstat(fd.Get(), &locked) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            return fd;
        }
    }
    return util::UniqueFd();
}

// What the first instance made, removed again when the window system closes
// (the end of every way the program ends once it has started), under the
// lock, so that a start at that moment either still finds this instance or
// makes its own files.
class CInstanceFiles final : public QObject {
public:
    CInstanceFiles(std::string lockPath, std::string socketPath, util::UniqueFd server)
        : QObject(qApp),
          m_lockPath(std::move(lockPath)),
          m_socketPath(std::move(socketPath)),
          m_server(std::move(server)) {
        struct stat info {};
        if (m_server && ::lstat(m_socketPath.c_str(), &info) == 0) {
            m_socketDevice = info.st_dev;
            m_socketInode = info.st_ino;
        }
    }
    ~CInstanceFiles() override {
        const bool served = m_server.Valid();
        m_server.Reset();
        const util::UniqueFd lock = LockInstanceFile(m_lockPath);
        if (!lock) {
            return;
        }
        struct stat info {};
        if (served) {
            // Only the socket this instance bound: one that a later instance
            // put there (after this one was taken for gone) stays.
            if (::lstat(m_socketPath.c_str(), &info) == 0 && info.st_dev == m_socketDevice &&
                info.st_ino == m_socketInode) {
                ::unlink(m_socketPath.c_str());
            }
        }
        if (::lstat(m_socketPath.c_str(), &info) != 0) {
            ::unlink(m_lockPath.c_str());
        }
    }

private:
    std::string m_lockPath;
    std::string m_socketPath;
    util::UniqueFd m_server;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
};

// NAME-KEY: KEY, the scope's first 64 bits of SHA-256 in hexadecimal, keeps
// the file names short and free of whatever the scope holds.
std::string InstanceBaseName(const char* name, const std::string& scope) {
    if (scope.empty()) {
        return name;
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(scope), QCryptographicHash::Sha256);
    return std::string(name) + "-" + digest.left(8).toHex().toStdString();
}

}  // namespace

BOOL AfxClaimSingleInstance(const char* name, const std::string& scope) {
    const std::string dir = RuntimeDir();
    if (dir.empty()) {
        return TRUE;
    }
    const std::string base = dir + "/" + InstanceBaseName(name, scope);
    const std::string lockPath = base + ".lock";
    const util::UniqueFd lock = LockInstanceFile(lockPath);
    if (!lock) {
        return TRUE;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = base + ".sock";
    if (path.size() >= sizeof addr.sun_path) {
        ::unlink(lockPath.c_str());
        return TRUE;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    BOOL first = TRUE;
    {
        const util::UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (client && ::connect(client.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const ssize_t sent = ::write(client.Get(), kRequest, sizeof kRequest - 1);
            (void)sent;
            first = FALSE;
        }
    }
    if (first) {
        ::unlink(path.c_str());  // left behind by an instance that is gone
        util::UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (server && ::bind(server.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::chmod(path.c_str(), 0600) == 0 && ::listen(server.Get(), 8) == 0) {
            const int listening = server.Get();  // held by CInstanceFiles until the window system closes
            auto* notifier = new QSocketNotifier(listening, QSocketNotifier::Read, qApp);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [listening] {
                const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    Serve(fd);
                }
            });
        } else if (server) {
            server.Reset();
            ::unlink(path.c_str());
        }
        new CInstanceFiles(lockPath, path, std::move(server));
    }
    ::flock(lock.Get(), LOCK_UN);
    return first;
}
