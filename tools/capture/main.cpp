// zorvik-capture IFNAME: the capture helper. It is the only program that is
// given the capture capability (cap_net_raw), so the process that parses what
// the network sends never holds it. It takes nothing but an interface name,
// opens the interface with a kernel buffer sized for bursts and a filter that
// lets only IPX frames through, gives up every capability once the capture
// is open, and writes the frames on standard output as a pcap stream until
// its reader goes away.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ipx/CaptureHelper.h"
#include "ipx/IpxFrame.h"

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

// What the kernel accepts as an interface name; nothing that could be taken
// for an option or a path.
bool ValidInterfaceName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > 15 || name[0] == '-' || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= ' ' || c >= 0x7f || c == '/' || c == ':')
            return false;
    }
    return true;
}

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

// The capture is open: no capability is needed any more, nor may any be gained.
// Installed set-user-id root instead of with a file capability, the helper
// becomes its caller again first.
bool DropCapabilities() {
    const gid_t gid = getgid();
    const uid_t uid = getuid();
    if ((getegid() != gid && setresgid(gid, gid, gid) != 0) ||
        (geteuid() != uid && setresuid(uid, uid, uid) != 0))
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, none) != 0)
        return false;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

void WriteStats(pcap_t* handle) {
    pcap_stat stats{};
    if (pcap_stats(handle, &stats) != 0)
        return;
    std::fprintf(stderr, "%s%u dropped=%u\n", helper::kStatsPrefix, stats.ps_recv, stats.ps_drop);
    std::fflush(stderr);
}

struct Output {
    pcap_dumper_t* dumper;
    int linkType;
};

void WriteCookedFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    const auto* output = reinterpret_cast<const Output*>(user);
    ipx::IpxPacket packet;
    if (ipx::ParseFrame(output->linkType, ipx::PacketBytes(data, header->caplen), packet) ==
        ipx::FrameResult::Ipx)
        pcap_dump(reinterpret_cast<u_char*>(output->dumper), header, data);
}

void WriteFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    pcap_dump(reinterpret_cast<u_char*>(reinterpret_cast<const Output*>(user)->dumper), header, data);
}

int Fail(int exitCode, const char* interfaceName, const char* message) {
    std::fprintf(stderr, "zorvik-capture: %s: %s\n", interfaceName, message);
    return exitCode;
}

// Opens the interface, gives up the capability and streams until the reader
// goes away; the exit status says how it ended.
int Capture(pcap_t* handle, const char* name) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_set_snaplen(handle, kSnapLength);
    pcap_set_promisc(handle, 0);  // SAP is broadcast; nothing else is wanted
    pcap_set_immediate_mode(handle, 1);
    pcap_set_buffer_size(handle, kBufferBytes);
    const int activated = pcap_activate(handle);
    if (activated < 0)
        return Fail(ActivationExit(activated), name, pcap_geterr(handle));
    bpf_program program{};
    const int linkType = pcap_datalink(handle);
    const bool cooked = linkType == DLT_LINUX_SLL || linkType == DLT_LINUX_SLL2;
    if (pcap_compile(handle, &program, cooked ? kCookedFilter : kFilter, 1, PCAP_NETMASK_UNKNOWN) != 0)
        return Fail(helper::kExitCaptureFailed, name, pcap_geterr(handle));
    const int filtered = pcap_setfilter(handle, &program);
    pcap_freecode(&program);
    if (filtered != 0)
        return Fail(helper::kExitCaptureFailed, name, pcap_geterr(handle));
    if (!DropCapabilities())
        return Fail(helper::kExitCaptureFailed, name, std::strerror(errno));
    if (pcap_setnonblock(handle, 1, error) != 0)
        return Fail(helper::kExitCaptureFailed, name, error);
    const int captureFd = pcap_get_selectable_fd(handle);
    if (captureFd < 0)
        return Fail(helper::kExitCaptureFailed, name, "no selectable descriptor");

    // A larger pipe lets a burst move on to the reader in fewer wake-ups.
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);
    static char output[kOutputBuffer];
    std::setvbuf(stdout, output, _IOFBF, sizeof output);
    pcap_dumper_t* dumper = pcap_dump_fopen(handle, stdout);
    if (!dumper)
        return helper::kExitDone;
    Output sink{dumper, linkType};
    const pcap_handler write = cooked ? WriteCookedFrame : WriteFrame;
    int exitCode = helper::kExitDone;
    for (bool streaming = pcap_dump_flush(dumper) == 0; streaming;) {
        // POLLERR on standard output: the reader closed its end.
        pollfd fds[2] = {{captureFd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        const int ready = poll(fds, 2, -1);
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
        int taken = 0;
        while ((taken = pcap_dispatch(handle, -1, write, reinterpret_cast<u_char*>(&sink))) > 0) {
        }
        if (taken < 0) {
            exitCode = Fail(helper::kExitInterfaceDown, name, pcap_geterr(handle));
            break;
        }
        streaming = pcap_dump_flush(dumper) == 0;
    }
    pcap_dump_close(dumper);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !ValidInterfaceName(argv[1])) {
        std::fputs(
            "usage: zorvik-capture IFNAME\n"
            "Writes the IPX frames of interface IFNAME (or any) on standard output as a pcap stream.\n",
            stderr);
        return helper::kExitUsage;
    }
    const char* name = argv[1];
    if (isatty(STDOUT_FILENO))
        return Fail(helper::kExitUsage, name, "standard output is a terminal; pipe it into a reader");

    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the loop through EPIPE
    struct sigaction action {};
    action.sa_handler = OnStatsRequest;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);

    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(name, error);
    if (!handle)
        return Fail(helper::kExitCaptureFailed, name, error);
    const int exitCode = Capture(handle, name);
    pcap_close(handle);
    return exitCode;
}
