#include "tools/report/ReportOutput.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace report {

namespace {

bool IsStandardOutput(const std::string& target) { return target.empty() || target == "-"; }

// Writes all of bytes to fd with SIGPIPE held back, so that a reader going
// away shows as EPIPE; a SIGPIPE that this write caused is taken, one that
// was pending before is left as it was. errno on failure.
int WriteHoldingBackSigpipe(int fd, std::string_view bytes) {
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (error == EPIPE && !wasPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

}  // namespace

ReportOutput::ReportOutput(std::string target)
    : m_target(std::move(target)), m_file(m_target, sap::ReportFile::Accept::FilesAndStreams) {}

bool ReportOutput::Open(std::string& reason) {
    if (IsStandardOutput(m_target)) {
        // A file the shell opened (> x.log) holds the report as Save writes it.
        struct stat info {};
        m_stream = fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode);
        return true;
    }
    if (!m_file.Check(reason))
        return false;
    // A file there, or none yet: the report is kept as a file. Check has
    // opened anything else that it accepts, a pipe or a device.
    struct stat info {};
    m_stream = stat(m_target.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    return true;
}

bool ReportOutput::Write(std::string_view bytes, std::string& reason) {
    if (!IsStandardOutput(m_target))
        return m_file.Write(bytes, reason);
    if (const int error = WriteHoldingBackSigpipe(STDOUT_FILENO, bytes)) {
        reason = std::strerror(error);
        return false;
    }
    return true;
}

std::string ReportOutput::Name() const { return IsStandardOutput(m_target) ? "standard output" : m_target; }

}  // namespace report
