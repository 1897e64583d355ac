/*
 * Measures a live burst on a private veth pair: a forked sender pushes 40000 SAP datagrams of 7
 * services each out of lv0, while tcpdump, zorvik-report and the program's own window all listen
 * on lv1. Order matters: tcpdump must report that it is listening, the report gets half a second
 * to open the interface, and the sender waits on a pipe until the window's first timer tick shows
 * its capture is open. Afterwards each listener's count is compared with the 280000 services sent,
 * and kernel drops are read from the text that tcpdump and the report print.
 */
#include "bench/LiveBench.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QObject>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchReport.h"
#include "bench/BenchWindow.h"
#include "framework/WinApp.h"
#include "tools/capwrite/CapturePackets.h"
#include "ui/ServiceListDialog.h"
#include "ui/res/resource.h"

extern char** environ;

namespace cw = capwrite;

namespace {

constexpr int kDatagrams = 40000;
constexpr int kEntries = 7;
constexpr const char* kSender = "lv0";
constexpr const char* kReceiver = "lv1";
// The window stops once the burst is over and no new row came for this long.
constexpr double kSettleSeconds = 1.5;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number that follows label in text, or -1.
long NumberAfter(const std::string& text, const std::string& label, bool before = false) {
    // With before set, the digits just ahead of label are read: in "12 packets dropped by kernel"
    // with label " packets dropped by kernel" they give 12, and no digits there give -1. Otherwise
    // strtol reads after label and gives 0 when no number follows.
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return -1;
    if (!before)
        return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
    std::size_t start = at;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    return start == at ? -1 : std::strtol(text.c_str() + start, nullptr, 10);
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& output, const std::string& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing, and its standard output and errors go to fresh files readable only
    // by this user, which later steps read back.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]; any failure gives -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Finish(pid_t pid, int signal) {
    if (pid <= 0)
        return;
    kill(pid, signal);
    int status = 0;
    // Reaps the child after the signal, so its output files are complete before they are read.
    waitpid(pid, &status, 0);
}

bool WaitForText(const std::string& path, const std::string& text, double seconds) {
    const double end = NowSeconds() + seconds;
    while (NowSeconds() < end) {
        if (ReadAll(path).find(text) != std::string::npos)
            return true;
        // Rereads the whole file every 20 ms until the text shows up or the given seconds pass.
        usleep(20000);
    }
    return false;
}

std::vector<cw::Bytes> BurstFrames() {
    std::vector<cw::Bytes> frames;
    frames.reserve(kDatagrams);
    cw::IpxEndpoint from;
    from.node[5] = 1;
    from.socket = cw::kSapSocket;
    for (int d = 0; d < kDatagrams; ++d) {
        std::vector<cw::ServiceEntry> entries(kEntries);
        for (int e = 0; e < kEntries; ++e) {
            char name[32];
            // Every name differs, e.g. LIVE-00003-5 for datagram 3, entry 5, so all 280000 can
            // become separate rows.
            std::snprintf(name, sizeof name, "LIVE-%05d-%d", d, e);
            entries[e].name = name;
            entries[e].type = 4;
            entries[e].network[3] = 1;
        }
        frames.push_back(
            cw::EthernetFrame(cw::Framing::EthernetII,
                              cw::IpxPacketBytes(cw::SapBroadcast(), from, 1, cw::SapResponse(entries))));
    }
    return frames;
}

// A child that waits for a byte on go, sends every frame on the sender end as
// fast as the kernel takes them, and writes the seconds it took on done.
pid_t StartSender(const std::vector<cw::Bytes>& frames, int go, int done) {
    const int index = static_cast<int>(if_nametoindex(kSender));
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int sock = socket(AF_PACKET, SOCK_RAW, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = index;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    char byte = 0;
    // Nothing is sent until the parent writes a byte on go; a socket or read failure ends the
    // child with status 1.
    if (sock < 0 || read(go, &byte, 1) != 1)
        _exit(1);
    const double start = NowSeconds();
    constexpr std::size_t kBatch = 64;
    mmsghdr messages[kBatch];
    iovec pieces[kBatch];
    for (std::size_t at = 0; at < frames.size();) {
        const std::size_t count = std::min(kBatch, frames.size() - at);
        for (std::size_t i = 0; i < count; ++i) {
            pieces[i] = {const_cast<std::uint8_t*>(frames[at + i].data()), frames[at + i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &to;
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = sendmmsg(sock, messages, static_cast<unsigned>(count), 0);
        if (sent < 0) {
            // On these errors the same batch is tried again without advancing at; a short send
            // advances by the number of frames sent.
            if (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)
                continue;
            _exit(1);
        }
        at += static_cast<std::size_t>(sent);
    }
    const double seconds = NowSeconds() - start;
    if (write(done, &seconds, sizeof seconds) != sizeof seconds)
        _exit(1);
    // _exit skips atexit handlers and static destructors, which in the forked child would act on
    // the parent's copied globals.
    _exit(0);
}

long CountFrames(const std::string& path) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* in = pcap_open_offline(path.c_str(), error);
    if (!in)
        return -1;
    long frames = 0;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(in, &header, &data) == 1)
        ++frames;
    pcap_close(in);
    return frames;
}

}  // namespace

void MeasureLiveBurst(const std::string& programFolder) {
    if (geteuid() != 0) {
        std::printf("live: skipped (needs root: a private network namespace and a veth pair)\n");
        return;
    }
    // unshare moves this process into a new network namespace, so the veth pair and its traffic
    // stay apart from the host's interfaces.
    if (unshare(CLONE_NEWNET) != 0 ||
        std::system("ip link set lo up && ip link add lv0 type veth peer name lv1 && "
                    "ip link set lv0 up && ip link set lv1 up") != 0) {
        std::printf("live: skipped (cannot make a private network namespace with a veth pair here)\n");
        return;
    }
    char pattern[] = "/tmp/zorvik-live-XXXXXX";
    if (!mkdtemp(pattern))
        return;
    const std::string dir = pattern;
    const std::vector<cw::Bytes> frames = BurstFrames();

    // The floor: tcpdump on the same interface, in the same run.
    const std::string dump = dir + "/tcpdump.pcap";
    const pid_t tcpdump =
        Spawn({"tcpdump", "-i", kReceiver, "-n", "-U", "-w", dump, "ipx"}, "/dev/null", dir + "/tcpdump.err");
    // Until tcpdump prints "listening on", frames could be missed, so the run waits up to 10 s; on
    // failure it kills tcpdump and skips.
    if (tcpdump < 0 || !WaitForText(dir + "/tcpdump.err", "listening on", 10)) {
        std::printf("live: skipped (tcpdump did not start; is it installed?)\n");
        Finish(tcpdump, SIGKILL);
        return;
    }
    // A limit above the burst's names, so that every one may be listed.
    const pid_t report =
        Spawn({programFolder + "/zorvik-report", "--transport", std::string("eth:") + kReceiver, "--duration",
               "600", "--max-services", "1000000"},
              dir + "/report.log", dir + "/report.err");
    usleep(500000);  // its capture helper opens the interface

    int go[2], done[2];
    if (pipe(go) != 0 || pipe(done) != 0)
        return;
    const pid_t sender = StartSender(frames, go[0], done[1]);
    // Non-blocking, so the Every check below can poll for the send time without stalling the
    // window.
    fcntl(done[0], F_SETFL, O_NONBLOCK);

    // The window's transport comes from TOLVSIPX, set before the window is made.
    setenv("TOLVSIPX", (std::string("eth:") + kReceiver).c_str(), 1);
    CServiceListDialog* main = NewMainWindow();
    double sendSeconds = -1;
    int lastRows = -1;
    double lastChange = 0;
    {
        // owner's scope ends right after OnStartGathering returns, taking both timers with it.
        QObject owner;
        // The first timer tick comes from inside the run: the window's capture is open.
        When(
            &owner, [] { return true; },
            [&] {
                lastChange = NowSeconds();
                [[maybe_unused]] const ssize_t wrote = write(go[1], "g", 1);
            });
        Every(&owner, [&] {
            // Zero until the go byte is written, so nothing is checked before the sender starts.
            if (lastChange == 0)
                return;
            // A failed read resets sendSeconds to -1, so the read is tried again on each tick
            // until the sender's seconds arrive.
            if (sendSeconds < 0 && read(done[0], &sendSeconds, sizeof sendSeconds) != sizeof sendSeconds)
                sendSeconds = -1;
            const int rows = main->m_listServices.GetItemCount();
            if (rows != lastRows) {
                lastRows = rows;
                lastChange = NowSeconds();
            } else if (sendSeconds >= 0 && NowSeconds() - lastChange > kSettleSeconds && main->m_bGathering) {
                main->PostMessage(WM_COMMAND, ID_STOP_GATHERING);
            }
        });
        // Gathering runs inside this call, and the timers above fire from within it.
        main->OnStartGathering();
    }
    const int programRows = main->m_listServices.GetItemCount();
    main->OnClose();
    CloseMainWindow(main, main->GetSafeHwnd());
    int status = 0;
    // Reaps the sender, which exits after sending or on failure.
    waitpid(sender, &status, 0);

    Finish(report, SIGTERM);
    // SIGINT lets tcpdump finish its file and print its drop count to standard error, which
    // NumberAfter reads below.
    Finish(tcpdump, SIGINT);
    const std::string reportText = ReadAll(dir + "/report.log");
    const std::string reportErrors = ReadAll(dir + "/report.err");
    const std::string tcpdumpErrors = ReadAll(dir + "/tcpdump.err");
    const double services = static_cast<double>(kDatagrams) * kEntries;

    if (sendSeconds > 0)
        PrintFigure("live.pps", kDatagrams / sendSeconds, "datagrams/s");
    PrintFigure("live.tcpdump_frames", static_cast<double>(CountFrames(dump)), "frames");
    PrintFigure("live.tcpdump_kernel_drops",
                static_cast<double>(NumberAfter(tcpdumpErrors, " packets dropped by kernel", true)),
                "frames");
    // Report ratio: its Object Count over the 280000 services; a missing line gives -1 divided by
    // that count.
    PrintFigure("live.report.services_ratio", NumberAfter(reportText, "Object Count: ") / services, "");
    const long reportDrops = NumberAfter(reportErrors, "the kernel dropped ");
    // When the report prints no drop line, the figure is 0 drops.
    PrintFigure("live.report.kernel_drops", static_cast<double>(reportDrops < 0 ? 0 : reportDrops), "frames");
    PrintFigure("live.program.services_ratio", programRows / services, "");

    for (const char* name : {"/tcpdump.pcap", "/tcpdump.err", "/report.log", "/report.err"})
        std::remove((dir + name).c_str());
    // Only the four files made here are removed, so the emptied folder can be removed too.
    rmdir(dir.c_str());
}
