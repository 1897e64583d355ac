// zorvik-capture IFNAME: the capture helper. It is the only program that is
// given the capture capability (cap_net_raw), so the process that parses what
// the network sends never holds it. It takes nothing but the name of a
// network interface (or any), clears its environment, becomes its caller
// with only cap_net_raw kept, opens the interface with a kernel buffer sized
// for bursts and a filter that lets only IPX frames through, gives up every
// capability once the capture is open, and writes the frames on standard
// output as a pcap stream until its reader goes away or the interface goes
// down or away. On request it sends its own SAP General Service Query
// (ipx/CaptureHelper.h says how one asks).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipx/CaptureHelper.h"
#include "ipx/IpxFrame.h"
#include "tools/capture/InterfaceCheck.h"
#include "tools/capture/Privileges.h"
#include "tools/capture/QuerySender.h"

namespace {

namespace helper = ipx::capture_helper;

constexpr int kSnapLength = 1600;  // the largest Ethernet frame with two tags
constexpr int kBufferBytes = ZORVIK_CAPTURE_BUFFER_MB * 1024 * 1024;
// IPX only, also behind one or two 802.1Q tags: nothing else ever leaves the
// kernel. libpcap cannot look behind tags on Linux cooked frames (`any`):
// there tagged frames leave the kernel, and the helper passes on only those
// that the IPX library's own frame parser takes for IPX.
constexpr const char* kFilter = "ipx or (vlan and (ipx or (vlan and ipx)))";
constexpr const char* kCookedFilter = "ipx or ether proto 0x8100 or ether proto 0x88a8 or ether proto 0x9100";
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kOutputBuffer = 256 * 1024;

volatile std::sig_atomic_t g_statsWanted = 0;

void OnStatsRequest(int) { g_statsWanted = 1; }

int ActivationExit(int code) {
    switch (code) {
    case PCAP_ERROR_PERM_DENIED:
        return helper::kExitNoPermission;
    case PCAP_ERROR_NO_SUCH_DEVICE:
        return helper::kExitNoSuchInterface;
    case PCAP_ERROR_IFACE_NOT_UP:
        return helper::kExitInterfaceDown;
    default:
        return helper::kExitCaptureFailed;
    }
}

void WriteStats(pcap_t* handle) {
    pcap_stat stats{};
    if (pcap_stats(handle, &stats) != 0)
        return;
    std::fprintf(stderr, "%s%u dropped=%u\n", helper::kStatsPrefix, stats.ps_recv, stats.ps_drop);
    std::fflush(stderr);
}

constexpr auto kLinkCheckInterval = std::chrono::seconds(1);

struct Output {
    pcap_dumper_t* dumper;
    int linkType;
    capture::ServiceQuerySender* queries;  // null where the helper sends nothing
};

void WriteCookedFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    const auto* output = reinterpret_cast<const Output*>(user);
    ipx::IpxPacket packet;
    if (ipx::ParseFrame(output->linkType, ipx::PacketBytes(data, header->caplen), packet) ==
        ipx::FrameResult::Ipx)
        pcap_dump(reinterpret_cast<u_char*>(output->dumper), header, data);
}

void WriteFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    const auto* output = reinterpret_cast<const Output*>(user);
    if (output->queries)
        output->queries->NoteFrame(ipx::PacketBytes(data, header->caplen));
    pcap_dump(reinterpret_cast<u_char*>(output->dumper), header, data);
}

int Fail(int exitCode, const char* interfaceName, const char* message) {
    std::fprintf(stderr, "zorvik-capture: %s: %s\n", interfaceName, message);
    return exitCode;
}

// Requests come only through a pipe or a socket: a terminal or /dev/null on
// standard input asks for nothing.
bool TakesRequests() {
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// Reads what the caller wrote; false once there is nothing more to watch.
bool ReadRequests(capture::ServiceQuerySender& queries) {
    char buffer[256];
    // A socket (what the live transport gives) is read without ever waiting;
    // a pipe is read once poll says it holds bytes.
    ssize_t got = recv(STDIN_FILENO, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == ENOTSOCK) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        got = poll(&ready, 1, 0) > 0 ? read(STDIN_FILENO, buffer, sizeof buffer) : (errno = EAGAIN, -1);
    }
    if (got > 0) {
        if (std::memchr(buffer, helper::kQueryRequest, static_cast<std::size_t>(got)))
            queries.Request();
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool OwnAddress(int socketFd, const char* name, capture::MacAddress& address) {
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(socketFd, SIOCGIFHWADDR, &request) != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return false;
    std::memcpy(address.data(), request.ifr_hwaddr.sa_data, address.size());
    return true;
}

void SendDueQueries(pcap_t* handle, int captureFd, const char* name, capture::ServiceQuerySender& queries) {
    capture::MacAddress own{};
    if (queries.DueInMs(capture::ServiceQuerySender::Clock::now()) != 0 || !OwnAddress(captureFd, name, own))
        return;
    queries.SetOwnAddress(own);
    // A send that fails (the interface going down) is not retried; the link check ends the run.
    for (const capture::Frame& frame : queries.TakeDue(capture::ServiceQuerySender::Clock::now()))
        pcap_inject(handle, frame.data(), frame.size());
}

int MillisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// Opens the interface, gives up the capability and streams until the reader
// goes away or the interface goes down or away; the exit status says how it
// ended.
int Capture(pcap_t* handle, const char* name) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_set_snaplen(handle, kSnapLength);
    pcap_set_promisc(handle, 0);  // SAP is broadcast; nothing else is wanted
    pcap_set_immediate_mode(handle, 1);
    pcap_set_buffer_size(handle, kBufferBytes);
    const int activated = pcap_activate(handle);
    if (activated < 0)
        return Fail(ActivationExit(activated), name, pcap_geterr(handle));
    // The index tells the interface from a new one that takes its name later;
    // 0 for `any`, which never goes away.
    const unsigned index = std::strcmp(name, "any") ? if_nametoindex(name) : 0;
    bpf_program program{};
    const int linkType = pcap_datalink(handle);
    const bool cooked = linkType == DLT_LINUX_SLL || linkType == DLT_LINUX_SLL2;
    if (pcap_compile(handle, &program, cooked ? kCookedFilter : kFilter, 1, PCAP_NETMASK_UNKNOWN) != 0)
        return Fail(helper::kExitCaptureFailed, name, pcap_geterr(handle));
    const int filtered = pcap_setfilter(handle, &program);
    pcap_freecode(&program);
    if (filtered != 0)
        return Fail(helper::kExitCaptureFailed, name, pcap_geterr(handle));
    if (!capture::DropCapabilities())
        return Fail(helper::kExitCaptureFailed, name, std::strerror(errno));
    if (pcap_setnonblock(handle, 1, error) != 0)
        return Fail(helper::kExitCaptureFailed, name, error);
    const int captureFd = pcap_get_selectable_fd(handle);
    if (captureFd < 0)
        return Fail(helper::kExitCaptureFailed, name, "no selectable descriptor");

    // Queries go out on one Ethernet interface only: on `any` there is no one
    // segment to ask, and the packet socket cannot send there.
    capture::ServiceQuerySender queries(std::chrono::milliseconds(helper::kQueryIntervalMs));
    capture::MacAddress own{};
    const bool canQuery = index != 0 && linkType == DLT_EN10MB && OwnAddress(captureFd, name, own);
    queries.SetOwnAddress(own);
    bool watchRequests = canQuery && TakesRequests();

    // A larger pipe lets a burst move on to the reader in fewer wake-ups.
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);
    static char output[kOutputBuffer];
    std::setvbuf(stdout, output, _IOFBF, sizeof output);
    pcap_dumper_t* dumper = pcap_dump_fopen(handle, stdout);
    if (!dumper)
        return helper::kExitDone;
    Output sink{dumper, linkType, canQuery ? &queries : nullptr};
    const pcap_handler write = cooked ? WriteCookedFrame : WriteFrame;
    int exitCode = helper::kExitDone;
    auto nextLinkCheck = std::chrono::steady_clock::now() + kLinkCheckInterval;
    for (bool streaming = pcap_dump_flush(dumper) == 0; streaming;) {
        // POLLERR on standard output: the reader closed its end. An interface
        // set down and then removed says nothing on the capture socket, so
        // the wait ends now and then to look at the link.
        pollfd fds[3] = {
            {captureFd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {watchRequests ? STDIN_FILENO : -1, POLLIN, 0}};
        int timeout = index ? MillisecondsUntil(nextLinkCheck) : -1;
        const int due = queries.DueInMs(std::chrono::steady_clock::now());
        if (due >= 0)
            timeout = timeout < 0 ? due : std::min(timeout, due);
        const int ready = poll(fds, 3, timeout);
        if (g_statsWanted) {
            g_statsWanted = 0;
            WriteStats(handle);
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            exitCode = Fail(helper::kExitCaptureFailed, name, std::strerror(errno));
            break;
        }
        if (fds[1].revents & (POLLERR | POLLHUP))
            break;
        if (fds[2].revents)
            watchRequests = ReadRequests(queries);
        int taken = 0;
        while ((taken = pcap_dispatch(handle, -1, write, reinterpret_cast<u_char*>(&sink))) > 0) {
        }
        if (taken < 0) {
            exitCode = Fail(helper::kExitInterfaceDown, name, pcap_geterr(handle));
            break;
        }
        if (index && std::chrono::steady_clock::now() >= nextLinkCheck) {
            const capture::LinkState state = capture::CurrentLinkState(name, index, captureFd);
            if (state != capture::LinkState::Up) {
                pcap_dump_flush(dumper);
                exitCode = Fail(helper::kExitInterfaceDown, name,
                                state == capture::LinkState::Down ? "the interface went down"
                                                                  : "the interface went away");
                break;
            }
            nextLinkCheck = std::chrono::steady_clock::now() + kLinkCheckInterval;
        }
        if (canQuery)
            SendDueQueries(handle, captureFd, name, queries);
        streaming = pcap_dump_flush(dumper) == 0;
    }
    pcap_dump_close(dumper);
    return exitCode;
}

// A standard descriptor that the caller closed is opened on /dev/null, so that
// no socket of the capture can take its number: frames or messages written
// "to standard output" would then go onto the network. False when standard
// output itself was closed: there is nowhere to stream.
bool StandardDescriptorsOpen() {
    bool outputOpen = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0)
            continue;
        outputOpen = outputOpen && fd != STDOUT_FILENO;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd)
            _exit(helper::kExitUsage);  // not a descriptor left to stand in
    }
    return outputOpen;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    const bool outputOpen = StandardDescriptorsOpen();
    // Nothing the caller puts in the environment reaches libpcap.
    capture::ClearEnvironment(envp);
    const capture::InterfaceCheck check =
        argc == 2 ? capture::CheckInterface(argv[1]) : capture::InterfaceCheck::BadName;
    if (check == capture::InterfaceCheck::BadName) {
        std::fputs(
            "usage: zorvik-capture IFNAME\n"
            "Writes the IPX frames of interface IFNAME (or any) on standard output as a pcap stream.\n",
            stderr);
        return helper::kExitUsage;
    }
    const char* name = argv[1];
    if (!outputOpen)
        return Fail(helper::kExitUsage, name, "standard output is closed; pipe it into a reader");
    if (isatty(STDOUT_FILENO))
        return Fail(helper::kExitUsage, name, "standard output is a terminal; pipe it into a reader");
    if (check == capture::InterfaceCheck::OtherDeviceKind)
        return Fail(helper::kExitNoSuchInterface, name,
                    "not a network interface; only network interfaces and any are captured, not libpcap's "
                    "netfilter, D-Bus, USB or Bluetooth devices");
    if (check == capture::InterfaceCheck::NoSuchInterface)
        return Fail(helper::kExitNoSuchInterface, name, "no such network interface");

    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the loop through EPIPE
    struct sigaction action {};
    action.sa_handler = OnStatsRequest;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);

    // libpcap runs as the caller, with the capture capability and no other right.
    if (!capture::KeepOnlyCaptureRight())
        return Fail(helper::kExitCaptureFailed, name, std::strerror(errno));
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(name, error);
    if (!handle)
        return Fail(helper::kExitCaptureFailed, name, error);
    const int exitCode = Capture(handle, name);
    pcap_close(handle);
    return exitCode;
}
