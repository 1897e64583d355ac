#include "ipx/LiveTransport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipx/CaptureHelper.h"
#include "ipx/TolvSipxStatus.h"

namespace ipx {

namespace {

namespace helper = capture_helper;

// How long the helper may take to open the interface. It takes milliseconds;
// the bound only keeps a helper that hangs from holding the caller.
constexpr int kStartTimeoutMs = 3000;
constexpr int kStatsTimeoutMs = 500;

// Where the helper is, or the first one found that this user may not run.
struct HelperSearch {
    std::string path;
    std::string denied;
};

void Consider(const std::string& path, HelperSearch& search) {
    if (!search.path.empty())
        return;
    if (access(path.c_str(), X_OK) == 0) {
        search.path = path;
        return;
    }
    struct stat info {};
    if (errno == EACCES && search.denied.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        search.denied = path;
}

// Beside the running program (the build folder, or the installed bin folder),
// then along PATH.
HelperSearch FindHelper() {
    HelperSearch search;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        if (slash != std::string::npos)
            Consider(path.substr(0, slash + 1) + helper::kProgramName, search);
    }
    const char* searchPath = std::getenv("PATH");
    std::string folders = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size() && search.path.empty()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        // Only absolute folders: a relative one depends on where the caller stands.
        if (!folder.empty() && folder[0] == '/')
            Consider(folder + "/" + helper::kProgramName, search);
        start = end + 1;
    }
    return search;
}

// Why this user may not run the helper, and what to do about it: the
// package lets root and the members of the helper's group run it.
std::string NotAllowedToRun(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXGRP) && info.st_gid != 0) {
        const group* owner = getgrgid(info.st_gid);
        const std::string name = owner ? owner->gr_name : std::to_string(info.st_gid);
        return "only root and members of the group " + name + " may run " + path +
               "; add yourself with: sudo adduser \"$USER\" " + name + ", then log in again";
    }
    return "this user may not run " + path;
}

// The helper ran but was refused the interface: it lacks the capability.
std::string NotAllowedToOpen(const std::string& path, const std::string& helperMessage) {
    std::string text = "the capture helper " + path + " may not open the interface";
    if (!helperMessage.empty())
        text += " (" + helperMessage + ")";
    return text + "; it needs the CAP_NET_RAW capability: sudo setcap cap_net_raw+ep " + path;
}

TOLVSIPX_STATUS ExitStatus(int waitStatus) {
    if (!WIFEXITED(waitStatus))
        return TOLVSIPX_STATUS_CAPTURE_FAILED;
    switch (WEXITSTATUS(waitStatus)) {
    case helper::kExitNoPermission:
        return TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE;
    case helper::kExitNoSuchInterface:
        return TOLVSIPX_STATUS_NO_SUCH_INTERFACE;
    case helper::kExitInterfaceDown:
        return TOLVSIPX_STATUS_INTERFACE_DOWN;
    default:
        return TOLVSIPX_STATUS_CAPTURE_FAILED;
    }
}

int WaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        const int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready >= 0 || errno != EINTR)
            return ready > 0 ? entry.revents : ready;
    }
}

}  // namespace

LiveTransport::~LiveTransport() {
    // Closing the pipe ends the helper by itself; the signal makes sure.
    m_stream.reset();
    if (m_helper > 0) {
        kill(m_helper, SIGTERM);
        int status = 0;
        while (waitpid(m_helper, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

TOLVSIPX_STATUS LiveTransport::Open(const std::string& interfaceName, std::unique_ptr<Transport>& transport) {
    // The watch starts before the capture, so that a change in between is not missed.
    std::unique_ptr<LiveTransport> self(new (std::nothrow) LiveTransport(interfaceName));
    if (!self)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    const TOLVSIPX_STATUS status = self->Start(interfaceName);
    if (status == TOLVSIPX_STATUS_SUCCESS)
        transport = std::move(self);
    return status;
}

TOLVSIPX_STATUS LiveTransport::Start(const std::string& interfaceName) {
    const HelperSearch found = FindHelper();
    const std::string& program = found.path;
    if (program.empty() && !found.denied.empty()) {
        NoteOpenFailureText(NotAllowedToRun(found.denied).c_str());
        return TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE;
    }
    if (program.empty())
        return TOLVSIPX_STATUS_CAPTURE_FAILED;
    int frames[2] = {-1, -1};
    int messages[2] = {-1, -1};
    if (pipe2(frames, O_CLOEXEC) != 0)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    util::UniqueFd framesRead(frames[0]), framesWrite(frames[1]);
    if (pipe2(messages, O_CLOEXEC) != 0)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    m_messages.Reset(messages[0]);
    util::UniqueFd messagesWrite(messages[1]);
    // A socket rather than a pipe: a request to a helper that has gone fails
    // with EPIPE instead of raising SIGPIPE in the caller.
    int requests[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0)
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    m_requests.Reset(requests[0]);
    util::UniqueFd requestsRead(requests[1]);
    shutdown(m_requests.Get(), SHUT_RD);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, requestsRead.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, framesWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messagesWrite.Get(), STDERR_FILENO);
    // A signal mask of the caller's (the report command blocks SIGTERM) must
    // not follow the helper; its own process group keeps a terminal's Ctrl+C
    // for the caller, which then ends the helper itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string name = interfaceName;
    std::string argument0 = helper::kProgramName;
    char* argv[] = {argument0.data(), name.data(), nullptr};
    char* envp[] = {nullptr};  // the helper needs nothing from the environment
    const int spawned = posix_spawn(&m_helper, program.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        m_helper = -1;
        if (spawned != EACCES && spawned != EPERM)
            return TOLVSIPX_STATUS_CAPTURE_FAILED;
        NoteOpenFailureText(NotAllowedToRun(program).c_str());
        return TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE;
    }
    framesWrite.Reset();
    messagesWrite.Reset();
    requestsRead.Reset();

    // The stream's header shows that the capture is open; an exit without it says why not.
    const int ready = WaitReadable(framesRead.Get(), kStartTimeoutMs);
    if (ready <= 0 || !(ready & POLLIN)) {
        if (ready <= 0)
            kill(m_helper, SIGKILL);
        int status = 0;
        while (waitpid(m_helper, &status, 0) < 0 && errno == EINTR) {
        }
        m_helper = -1;
        if (ready <= 0)
            return TOLVSIPX_STATUS_CAPTURE_FAILED;
        const TOLVSIPX_STATUS failure = ExitStatus(status);
        const std::string message = HelperMessage();
        NoteOpenFailureText(failure == TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE
                                ? NotAllowedToOpen(program, message).c_str()
                                : message.c_str());
        return failure;
    }
    fcntl(m_messages.Get(), F_SETFL, O_NONBLOCK);
    return StreamTransport::Open(std::move(framesRead), m_stream);
}

// The helper's last words on standard error, once it has ended: why it could not start.
std::string LiveTransport::HelperMessage() {
    std::string text;
    char buffer[512];
    fcntl(m_messages.Get(), F_SETFL, O_NONBLOCK);
    for (ssize_t got; text.size() < 4096 && (got = ::read(m_messages.Get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::size_t lastLine = text.rfind('\n');
    if (lastLine != std::string::npos)
        text.erase(0, lastLine + 1);
    return text;
}

std::vector<int> LiveTransport::Descriptors() const {
    std::vector<int> fds = m_stream->Descriptors();
    if (m_link.Descriptor() >= 0)
        fds.push_back(m_link.Descriptor());
    return fds;
}

// The helper closed the stream: it has ended or is ending; its exit says why.
TOLVSIPX_STATUS LiveTransport::HelperEnded() {
    if (m_helper <= 0)
        return TOLVSIPX_STATUS_CAPTURE_FAILED;
    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 100 && (reaped = waitpid(m_helper, &status, WNOHANG)) == 0; ++i)
        usleep(2000);
    if (reaped == 0) {
        kill(m_helper, SIGKILL);
        waitpid(m_helper, &status, 0);
    }
    m_helper = -1;
    const TOLVSIPX_STATUS failure = ExitStatus(status);
    // A helper that ends on its own always had a reason; the interface going away is the usual one.
    return failure == TOLVSIPX_STATUS_CAPTURE_FAILED && WIFEXITED(status) &&
                   WEXITSTATUS(status) == helper::kExitDone
               ? TOLVSIPX_STATUS_INTERFACE_DOWN
               : failure;
}

TransportPoll LiveTransport::Next(int& linkType, PacketBytes& frame) {
    if (m_failure)
        return TransportPoll::Failed;
    switch (m_stream->Next(linkType, frame)) {
    case TransportPoll::Frame:
        return TransportPoll::Frame;
    case TransportPoll::Failed:
        m_failure = HelperEnded();
        return TransportPoll::Failed;
    case TransportPoll::Nothing:
        break;
    }
    if (m_stream->Ended()) {
        m_failure = HelperEnded();
        return TransportPoll::Failed;
    }
    // An interface set down delivers nothing and libpcap says nothing of it.
    if (m_link.WentDown()) {
        m_failure = TOLVSIPX_STATUS_INTERFACE_DOWN;
        return TransportPoll::Failed;
    }
    return TransportPoll::Nothing;
}

// The kernel's stamp, which the helper passes on in its stream.
std::int64_t LiveTransport::FrameTimeNs() const { return m_stream ? m_stream->FrameTimeNs() : kNoFrameTime; }

// Reads the helper's messages; true once a statistics line was among them.
bool LiveTransport::ReadStats(int timeoutMs) {
    bool found = false;
    for (;;) {
        char buffer[512];
        const ssize_t got = ::read(m_messages.Get(), buffer, sizeof buffer);
        if (got > 0) {
            m_messageText.append(buffer, static_cast<std::size_t>(got));
            std::size_t end = 0;
            while ((end = m_messageText.find('\n')) != std::string::npos) {
                const std::string line = m_messageText.substr(0, end);
                m_messageText.erase(0, end + 1);
                const std::size_t at = line.find(" dropped=");
                if (line.rfind(helper::kStatsPrefix, 0) == 0 && at != std::string::npos) {
                    m_drops = std::strtoull(line.c_str() + at + 9, nullptr, 10);
                    found = true;
                }
            }
            if (m_messageText.size() > 4096)
                m_messageText.clear();  // no line of the helper's is that long
            continue;
        }
        if (found || got == 0 || (errno != EAGAIN && errno != EINTR))
            return found;
        if (WaitReadable(m_messages.Get(), timeoutMs) <= 0)
            return false;
    }
}

TOLVSIPX_STATUS LiveTransport::SendServiceQuery() {
    if (m_failure)
        return m_failure;
    if (m_interface == "any")
        return TOLVSIPX_STATUS_CANNOT_SEND;
    const char request = helper::kQueryRequest;
    if (::send(m_requests.Get(), &request, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1)
        return TOLVSIPX_STATUS_SUCCESS;
    // Full: requests the helper has not read yet already ask for the next query.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return TOLVSIPX_STATUS_SUCCESS;
    m_failure = HelperEnded();
    return m_failure;
}

std::uint64_t LiveTransport::KernelDrops() {
    if (m_helper > 0 && kill(m_helper, SIGUSR1) == 0)
        ReadStats(kStatsTimeoutMs);
    return m_drops;
}

}  // namespace ipx
