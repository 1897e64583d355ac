/*
 * Starts the capture helper as a child, with its standard output and standard error on pipes and
 * its standard input on a socket or /dev/null, then lets a test read the pcap header, send request
 * bytes, wait for an exit status and collect messages. A descriptor left at -1 marks a pipe,
 * socket or fork that never came to be. The destructor kills and reaps a child that Wait has not
 * seen end. StatusLine reads one field of a process's /proc status.
 */
#include "tests/tools/capture/HelperProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace capturetest {

HelperProcess::HelperProcess(const HelperOptions& options) {
    // requests starts at -1 so that without a request socket the parent stores -1 and closes
    // nothing.
    int frames[2], messages[2], requests[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the helper after execve, while the dup2 copies
    // lose the flag, so only the three standard descriptors carry over.
    if (pipe2(frames, O_CLOEXEC) != 0 || pipe2(messages, O_CLOEXEC) != 0)
        return;
    if (options.requests && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        const int input = options.requests ? requests[1] : ::open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(frames[1], STDOUT_FILENO);
        dup2(messages[1], STDERR_FILENO);
        // Groups, then gid, then uid: once the uid is no longer root the other calls would be
        // refused; 126 marks a failed switch, 127 a failed execve.
        if (options.asOutsider &&
            (setgroups(0, nullptr) != 0 || setresgid(kOutsiderGid, kOutsiderGid, kOutsiderGid) != 0 ||
             setresuid(kOutsiderUid, kOutsiderUid, kOutsiderUid) != 0))
            _exit(126);
        std::vector<char*> env;
        for (const std::string& entry : options.environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        const char* argv[] = {"zorvik-capture", options.interfaceName.c_str(), nullptr};
        execve(options.program.c_str(), const_cast<char**>(argv), env.data());
        _exit(127);
    }
    // Closing the write ends lets reads see end of file once the helper exits.
    close(frames[1]);
    close(messages[1]);
    if (requests[1] >= 0)
        close(requests[1]);
    m_frames = frames[0];
    m_messages = messages[0];
    m_requests = requests[0];
}

HelperProcess::~HelperProcess() {
    if (m_frames >= 0)
        close(m_frames);
    if (m_requests >= 0)
        close(m_requests);
    // m_exitCode below zero means Wait never reaped the child.
    if (m_pid > 0 && m_exitCode < 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_messages >= 0)
        close(m_messages);
}

bool HelperProcess::ReadHeader(int timeoutMs) {
    unsigned char header[24];
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls in 100 ms steps so the deadline is checked; a read of 0 means the helper closed its
    // output before all 24 bytes came.
    while (got < sizeof header && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{m_frames, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        const ssize_t n = read(m_frames, header + got, sizeof header - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof header;
}

bool HelperProcess::Request(const std::string& bytes) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE here; with MSG_DONTWAIT a full socket
    // buffer gives false at once.
    return m_requests >= 0 && send(m_requests, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
}

int HelperProcess::Wait(int timeoutMs) {
    if (m_exitCode >= 0 || m_pid <= 0)
        return m_exitCode;
    // Frames that keep coming are read away, so that a full pipe does not hold the helper.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // A signal death reads as 128 plus its number, e.g. SIGALRM (14) gives 142.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exitCode;
        }
        pollfd wait{m_frames, POLLIN, 0};
        if (poll(&wait, 1, 20) > 0) {
            char drain[4096];
            // End of file or an error keeps the pipe readable, so a short sleep stops the loop
            // from spinning.
            if (read(m_frames, drain, sizeof drain) <= 0)
                usleep(20000);
        }
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    // With m_pid at -1 the destructor kills nothing and a later Wait returns -1 at once.
    m_pid = -1;
    return -1;
}

std::string HelperProcess::Messages() {
    std::string text;
    char buffer[1024];
    // Non-blocking so the read stops at what is buffered instead of waiting for the helper to
    // close standard error.
    fcntl(m_messages, F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = read(m_messages, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

std::string StatusLine(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0)
            return line;
    }
    return {};
}

}  // namespace capturetest
