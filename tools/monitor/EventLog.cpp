#include "tools/monitor/EventLog.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace monitor {

EventLog::~EventLog() {
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

bool EventLog::OpenPath(int& fd, std::string& error) const {
    fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        fd = -1;
        error = std::strerror(EISDIR);
        return false;
    }
    return true;
}

bool EventLog::Open(const std::string& path, std::string& error) {
    m_path = path;
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        m_owned = false;
        return true;
    }
    int fd = -1;
    if (!OpenPath(fd, error))
        return false;
    m_fd = fd;
    m_owned = true;
    return true;
}

bool EventLog::Reopen(std::string& error) {
    if (!m_owned)
        return true;
    int fd = -1;
    if (!OpenPath(fd, error))
        return false;
    ::close(m_fd);
    m_fd = fd;
    return true;
}

bool EventLog::Write(std::string_view line, std::string& error) {
    while (!line.empty()) {
        const ssize_t written = ::write(m_fd, line.data(), line.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        if (written == 0) {
            error = "nothing could be written";
            return false;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace monitor
