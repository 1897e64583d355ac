/*
 * Runs the monitor executable as a child process to measure its throughput against a
 * capture-reading floor, the memory each tracked service costs, and the delay from a hops-16
 * announcement to its down line. Start forks and execs it with standard output on a pipe or
 * /dev/null, and Finish reaps it with wait4 to get its exit code and peak resident size. The
 * memory measure writes two storm captures and subtracts the two peaks. The latency measure feeds
 * a FIFO with a pcap stream built by hand, stamping each record with the current time and reading
 * one output line per frame.
 */
#include "bench/MonitorBench.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchReport.h"
#include "bench/FloorBench.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "tools/capwrite/StormGenerator.h"

namespace {

namespace cw = capwrite;

// pid stays -1 when the pipe or the fork failed; callers test it before waiting.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the monitor's standard output, when asked for
};

// Starts the monitor with args; its standard output on a pipe when pipeOut,
// else /dev/null; standard error stays the bench's.
Child Start(const std::string& monitor, const std::vector<std::string>& args, bool pipeOut) {
    int pipeFds[2] = {-1, -1};
    // A pipe failure returns the default Child, so the caller sees pid -1.
    if (pipeOut && pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // The duplicate on standard output survives exec while O_CLOEXEC closes the original pipe
        // ends.
        const int out = pipeOut ? pipeFds[1] : open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(monitor.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(monitor.c_str(), argv.data());
        // Reached only when execv fails; the child leaves with 127 so the parent sees a nonzero
        // status.
        _exit(127);
    }
    // The parent closes its write end so that reads see end of stream once the monitor exits.
    if (pipeOut)
        close(pipeFds[1]);
    return {pid, pipeOut ? pipeFds[0] : -1};
}

// Waits for the child; its exit status, and its peak resident bytes.
int Finish(const Child& child, long* peakBytes = nullptr) {
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills its resource usage; ru_maxrss is in kilobytes on Linux,
    // hence the factor 1024.
    if (wait4(child.pid, &status, 0, &usage) != child.pid)
        return -1;
    if (peakBytes)
        *peakBytes = usage.ru_maxrss * 1024L;
    if (child.out >= 0)
        close(child.out);
    // Death by a signal counts as -1, like a failed wait; callers treat anything but 0 as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper middle value, e.g. four values give sorted[2].
    return values[values.size() / 2];
}

cw::Bytes SapFrame(const std::vector<cw::ServiceEntry>& entries) {
    cw::IpxEndpoint source;
    source.node[5] = 1;
    source.socket = cw::kSapSocket;
    return cw::EthernetFrame(cw::Framing::EthernetII,
                             cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, cw::SapResponse(entries)));
}

}  // namespace

// Each round reads the floor, then runs the monitor over the whole capture; its rate is the
// floor's datagram count over the monitor's wall time, process start included. Any failed round
// prints a skip and no figures.
void MeasureMonitorAgainstFloor(const std::string& monitor, const std::string& capture) {
    constexpr int kRounds = 5;
    std::vector<double> floors, monitors, ratios;
    long datagrams = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t distinct = 0;
        const double floor = MeasureFloor(capture, datagrams, distinct);
        const double started = NowSeconds();
        const Child child =
            Start(monitor, {"--transport", "file:" + capture, "--events", "/dev/null"}, false);
        // Finish blocks until the monitor has read the capture to its end and exited.
        if (child.pid < 0 || Finish(child) != 0) {
            std::printf("monitor: skipped (zorvik-monitor did not run to its end on %s)\n", capture.c_str());
            return;
        }
        const double rate = datagrams / (NowSeconds() - started);
        floors.push_back(floor);
        monitors.push_back(rate);
        // A zero floor records ratio 0 instead of dividing by zero.
        ratios.push_back(floor > 0 ? rate / floor : 0);
    }
    PrintFigure("monitor.floor_datagrams_per_s", Median(floors), "datagrams/s");
    PrintFigure("monitor.datagrams_per_s", Median(monitors), "datagrams/s");
    PrintFigure("monitor.floor_ratio", Median(ratios), "x");
    // ratios holds five values here, since every failed round returns early.
    PrintFigure("monitor.floor_ratio_min", *std::min_element(ratios.begin(), ratios.end()), "x");
}

void MeasureMonitorMemory(const std::string& monitor, const std::string& dir, long services) {
    // One capture with `services` distinct names, seven to a datagram, well
    // within the aging time (a millisecond apart), and one with a single service:
    // the difference of the two peaks is what the services cost.
    cw::StormOptions options;
    options.path = dir + "/monitor-million.pcap";
    options.services = static_cast<std::uint64_t>(services);
    // Rounds up: 1,000,000 services at seven entries need (1,000,006) / 7 = 142,858 datagrams.
    options.datagrams = static_cast<std::uint64_t>((services + 6) / 7);
    options.entries = 7;
    cw::StormSummary summary;
    std::string error;
    // The small capture copies every other option and keeps one service in one datagram.
    cw::StormOptions small = options;
    small.path = dir + "/monitor-one.pcap";
    small.services = 1;
    small.datagrams = 1;
    cw::StormSummary smallSummary;
    if (!cw::WriteStorm(options, summary, error) || !cw::WriteStorm(small, smallSummary, error)) {
        std::printf("monitor: skipped (cannot write the capture: %s)\n", error.c_str());
        return;
    }
    // Both runs get the same limit, one above the service count, so the only difference between
    // them is the capture.
    const std::string limit = std::to_string(services + 1);
    long peakMany = 0, peakOne = 0;
    const Child many = Start(
        monitor, {"--transport", "file:" + options.path, "--events", "/dev/null", "--max-services", limit},
        false);
    const int manyStatus = Finish(many, &peakMany);
    const Child one =
        Start(monitor,
              {"--transport", "file:" + small.path, "--events", "/dev/null", "--max-services", limit}, false);
    const int oneStatus = Finish(one, &peakOne);
    // Both captures are removed before the statuses are checked, so a failure leaves no files
    // behind.
    std::remove(options.path.c_str());
    std::remove(small.path.c_str());
    if (manyStatus != 0 || oneStatus != 0) {
        std::printf("monitor: skipped (zorvik-monitor failed on the memory captures)\n");
        return;
    }
    PrintFigure("monitor.tracked_services", static_cast<double>(summary.distinctServices), "services");
    PrintFigure("monitor.peak_resident_bytes", static_cast<double>(peakMany), "bytes");
    // Subtracting the one-service peak removes the fixed cost of the process, e.g. peaks of
    // 300,000,000 and 20,000,000 bytes over 1,000,000 services give 280 bytes each.
    PrintFigure("monitor.bytes_per_service",
                static_cast<double>(peakMany - peakOne) / static_cast<double>(summary.distinctServices),
                "bytes");
}

void MeasureMonitorLatency(const std::string& monitor, const std::string& dir) {
    // The network is a FIFO carrying a pcap stream: each service is announced,
    // then announced with hops 16; the time from writing that frame to reading
    // its `down` line on the monitor's standard output is the latency.
    const std::string fifo = dir + "/monitor-latency.fifo";
    std::remove(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        std::printf("monitor: latency skipped (mkfifo: %s)\n", std::strerror(errno));
        return;
    }
    // The monitor starts before the open because opening a FIFO for writing blocks until a reader
    // has opened it.
    Child child = Start(monitor, {"--transport", "file:" + fifo}, true);
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (child.pid < 0 || writer < 0) {
        std::printf("monitor: latency skipped (cannot start the monitor on a FIFO)\n");
        // The child is stopped and reaped so no process outlives a skipped measure.
        if (child.pid > 0) {
            kill(child.pid, SIGTERM);
            Finish(child);
        }
        return;
    }
    // The pcap file header first, as a writer of a live stream sends it.
    const std::string header = dir + "/monitor-latency-header.pcap";
    {
        // The writer serves only to produce the pcap file header, which is read back, sent down
        // the FIFO and deleted.
        cw::PcapWriter empty;
        if (empty.Open(header, cw::kLinkEthernet))
            empty.Close();
    }
    const auto writeAll = [writer](const void* data, std::size_t size) {
        return write(writer, data, size) == static_cast<ssize_t>(size);
    };
    std::vector<std::uint8_t> headerBytes(24);
    if (FILE* in = std::fopen(header.c_str(), "rb")) {
        headerBytes.resize(std::fread(headerBytes.data(), 1, headerBytes.size(), in));
        std::fclose(in);
    }
    std::remove(header.c_str());
    writeAll(headerBytes.data(), headerBytes.size());

    std::string pending;
    // Returns once a newline is in pending, keeping any bytes after it for the next call; false on
    // timeout, end of stream or read error. The line's text is not checked.
    const auto readLine = [&](int timeoutMs) -> bool {
        const double deadline = NowSeconds() + timeoutMs / 1000.0;
        for (;;) {
            if (const auto newline = pending.find('\n'); newline != std::string::npos) {
                pending.erase(0, newline + 1);
                return true;
            }
            // The remaining time is recomputed on each pass, so several partial reads share one
            // deadline.
            const int left = static_cast<int>((deadline - NowSeconds()) * 1000);
            pollfd entry{child.out, POLLIN, 0};
            if (left <= 0 || poll(&entry, 1, left) <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = read(child.out, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    };
    const auto sendFrame = [&](const cw::Bytes& frame) {
        // One pcap record: stamp (now), lengths, bytes.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // Record header: seconds, microseconds, captured length and original length, the last two
        // equal since the whole frame is written.
        const std::uint32_t record[4] = {
            static_cast<std::uint32_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec / 1000),
            static_cast<std::uint32_t>(frame.size()), static_cast<std::uint32_t>(frame.size())};
        return writeAll(record, sizeof record) && writeAll(frame.data(), frame.size());
    };
    std::vector<double> latencies;
    // Each service first gets a hops-1 announcement whose output line is consumed, so the next
    // line read follows the hops-16 frame.
    for (int i = 0; i < 30; ++i) {
        cw::ServiceEntry entry;
        entry.name = "LATENCY-" + std::to_string(i);
        entry.type = 4;
        entry.node[5] = 1;
        entry.hops = 1;
        // A failed write or a missing line ends the loop, keeping the latencies already measured.
        if (!sendFrame(SapFrame({entry})) || !readLine(5000))
            break;
        entry.hops = 16;
        // The clock starts before the frame is written, so the write itself counts toward the
        // latency.
        const double sent = NowSeconds();
        if (!sendFrame(SapFrame({entry})) || !readLine(5000))
            break;
        latencies.push_back((NowSeconds() - sent) * 1000);
    }
    // Closing the writer ends the monitor's input; SIGTERM follows in case it keeps running.
    close(writer);
    kill(child.pid, SIGTERM);
    Finish(child);
    std::remove(fifo.c_str());
    if (latencies.empty()) {
        std::printf("monitor: latency skipped (no down event came)\n");
        return;
    }
    PrintFigure("monitor.down_latency_ms", Median(latencies), "ms");
    PrintFigure("monitor.down_latency_max_ms", *std::max_element(latencies.begin(), latencies.end()), "ms");
}
