/*
 * Times an HTTP scrape of the metrics endpoint over loopback for a synthetic table of the given
 * size, and separately times rendering alone. SiteSnapshot builds the table once, and the server's
 * fill callback copies it into each request's snapshot. A background thread polls the server's
 * descriptor and an eventfd, calling Run after every wake until the eventfd is written. The main
 * thread does one warm-up scrape and 21 timed ones, then stops and joins the thread before
 * printing the median, the maximum and the answer size. Last it times AppendExposition on its own.
 */
#include "bench/MetricsScrapeBench.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/BenchReport.h"
#include "tools/monitor/MetricsExposition.h"
#include "tools/monitor/MetricsServer.h"

namespace {

// A table such as a large site's: names of 12 to 47 bytes, some with
// Windows-1252 letters, most up, some down or gone.
monitor::MetricsSnapshot SiteSnapshot(std::size_t services) {
    monitor::MetricsSnapshot snapshot;
    snapshot.services.reserve(services);
    for (std::size_t i = 0; i < services; ++i) {
        monitor::ServiceSnapshot service;
        // Every seventh name takes the longer suffix with non-ASCII bytes, and then i % 24 X's
        // follow, e.g. i = 7 gives "SERVER-7", that suffix and seven X's.
        service.name = "SERVER-" + std::to_string(i) + (i % 7 == 0 ? "-K\xD6LN-\xC9TAGE-2" : "-PRINT-QUEUE");
        service.name += std::string(i % 24, 'X');
        service.type = static_cast<std::uint16_t>(i % 3 == 0 ? 0x0004 : 0x0047);
        service.address = "0000C0DE:0000000000" + std::to_string(10 + i % 90) + ":0451";
        service.hops = static_cast<std::uint16_t>(i % 5);
        // Gone is tested first, so an index divisible by both 50 and 40 (0, 200, 400) is Gone; 40
        // and 80 are Down, 100 is Gone.
        service.state = i % 50 == 0   ? monitor::ServiceSnapshot::State::Gone
                        : i % 40 == 0 ? monitor::ServiceSnapshot::State::Down
                                      : monitor::ServiceSnapshot::State::Up;
        // Last-heard times cycle through one hour after a fixed base, so services 0 and 3600 share
        // a stamp.
        service.lastHeardUnixSeconds = 1765612800.0 + static_cast<double>(i % 3600);
        snapshot.services.push_back(std::move(service));
    }
    snapshot.servicesUp = services;
    snapshot.version = "bench";
    return snapshot;
}

// One GET /metrics, read to the end; the bytes received.
std::size_t Scrape(std::uint16_t port) {
    // Yields 0 when connect or write fails; otherwise the read loop runs until end of stream (the
    // request asks the server to close after answering) or an error.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t total = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            // The bytes are only counted and never looked at, so one buffer serves every call.
            static char buffer[1 << 16];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                total += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return total;
}

}  // namespace

void MeasureMetricsScrape(std::size_t services) {
    const monitor::MetricsSnapshot site = SiteSnapshot(services);
    const std::string prefix = "monitor.scrape_" + std::to_string(services) + "_services";

    // Every scrape renders afresh, as scrapes seconds apart do.
    monitor::MetricsServerLimits limits;
    limits.reuseAnswer = std::chrono::milliseconds(0);
    monitor::MetricsServer server;
    // Port 0 leaves the choice of port to the system, and Port() reads back the one in use; the
    // callback holds site by reference, and site outlives the server.
    const std::string error = server.Start(
        "127.0.0.1", 0, [&site](monitor::MetricsSnapshot& snapshot) { snapshot = site; }, limits);
    // A failed start prints an error figure and returns before the poll thread or the eventfd
    // exist.
    if (!error.empty()) {
        PrintFigure(prefix + ".error", 1, error);
        return;
    }
    // Writing this eventfd wakes the poll thread at once so it can leave; without it the thread
    // would wait out the server's timeout.
    const int stop = eventfd(0, EFD_CLOEXEC);
    std::thread loop([&server, stop] {
        for (;;) {
            pollfd fds[2] = {{server.Descriptor(), POLLIN, 0}, {stop, POLLIN, 0}};
            // The server's own timeout bounds the wait so its timed work still runs with no
            // connection; Run is called after input and after timeouts alike.
            poll(fds, 2, server.TimeoutMs());
            if (fds[1].revents != 0)
                break;
            server.Run();
        }
    });

    // The warm-up count is overwritten, so the printed size is that of the last timed answer.
    std::size_t bytes = Scrape(server.Port());  // warm up
    std::vector<double> times;
    // 21 rounds is an odd count, so times[10] after sorting is the exact median.
    for (int i = 0; i < 21; ++i) {
        const double start = NowSeconds();
        bytes = Scrape(server.Port());
        times.push_back(NowSeconds() - start);
    }
    const std::uint64_t one = 1;
    (void)!write(stop, &one, sizeof one);
    // The thread uses server by reference, so it must end before server leaves scope.
    loop.join();
    close(stop);

    std::sort(times.begin(), times.end());
    PrintFigure(prefix + ".ms", times[times.size() / 2] * 1000, "ms");
    PrintFigure(prefix + ".max_ms", times.back() * 1000, "ms");
    PrintFigure(prefix + ".kib", static_cast<double>(bytes) / 1024, "KiB");

    // Median of 11 renders into a fresh string, with no socket or snapshot fill, to set against
    // the scrape time.
    const double render = MedianSeconds(11, [&site] {
        std::string text;
        monitor::AppendExposition(site, text);
    });
    PrintFigure("monitor.render_" + std::to_string(services) + "_services.ms", render * 1000, "ms");
}
