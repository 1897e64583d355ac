/*
 * Opens, reopens and writes the events destination. Open remembers the path: "-" selects standard
 * output and keeps no file, and any other path goes through OpenPath, which Reopen calls again
 * with the same path. Write sends to Fd(), which is the file when one is open and standard output
 * otherwise.
 */
#include "tools/monitor/EventLog.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace monitor {

bool EventLog::OpenPath(util::UniqueFd& fd, std::string& error) const {
    // O_APPEND puts every write at the current end of the file; O_CREAT with mode 0644 creates a
    // file that is not there yet.
    util::UniqueFd opened(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
    if (!opened) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // A directory is refused with EISDIR. If fstat itself fails, the file is accepted.
    if (fstat(opened.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    // fd is replaced only after every check has passed, so a failed Reopen keeps the descriptor in
    // use.
    fd = std::move(opened);
    return true;
}

bool EventLog::Open(const std::string& path, std::string& error) {
    m_path = path;
    if (path == "-") {
        // Drops any file from an earlier Open, so that Fd() falls through to standard output.
        m_file.Reset();
        m_stdout = STDOUT_FILENO;
        return true;
    }
    return OpenPath(m_file, error);
}

bool EventLog::Reopen(std::string& error) {
    // With no file open there is nothing to reopen, and that counts as success.
    if (!m_file)
        return true;
    return OpenPath(m_file, error);
}

bool EventLog::Write(std::string_view line, std::string& error) {
    // write may take only part of the line; the loop sends the rest and retries after EINTR, so
    // success means every byte went out.
    while (!line.empty()) {
        const ssize_t written = ::write(Fd(), line.data(), line.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        // A zero count would otherwise make the loop spin without end.
        if (written == 0) {
            error = "nothing could be written";
            return false;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace monitor
