#pragma once

// The monitor's /metrics listener over libmicrohttpd. It has no thread of its
// own: the monitor's poll loop waits on Descriptor() for at most TimeoutMs()
// and then calls Run(), so the snapshot is filled in the loop's own thread
// and needs no lock.
//
// A hostile or slow client takes bounded resources: a limit on connections
// in all and from one address, an idle timeout, a limit on the time one
// request may take (a client that trickles its request or reads its answer
// byte by byte is cut off), a fixed memory pool per connection, and one
// rendered answer shared by every scrape within a short window.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tools/monitor/MetricsSnapshot.h"

namespace monitor {

struct MetricsServerLimits {
    unsigned connections = 64;                     // open connections in all
    unsigned connectionsPerAddress = 8;            // open connections from one client address
    unsigned idleTimeoutSeconds = 10;              // a connection that sends and takes nothing is closed
    std::chrono::milliseconds requestTime{15000};  // longest time one request may take, reading to answering
    std::chrono::milliseconds reuseAnswer{500};    // scrapes this close together share one rendering
};

// Renderings kept at once: the current one and those still being sent to
// clients. Beyond it, scrapes get the current one even when it is older
// than reuseAnswer, so that clients that do not read cannot make the server
// hold a rendering each.
inline constexpr int kMostRenderingsKept = 3;

class MetricsServer {
public:
    using FillSnapshot = std::function<void(MetricsSnapshot&)>;

    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on host (an IPv4 or IPv6 literal, without brackets) and port
    // (0: any free port, see Port()). Empty on success, otherwise the reason,
    // e.g. "cannot listen on 127.0.0.1:80: Permission denied".
    std::string Start(std::string_view host, std::uint16_t port, FillSnapshot fill,
                      const MetricsServerLimits& limits = {});
    void Stop();

    // The descriptor to poll for input; -1 when not started.
    int Descriptor() const;
    // How long the caller may wait before calling Run() even without input;
    // -1 for no limit.
    int TimeoutMs() const;
    // Serves whatever is ready and closes what is overdue; never blocks.
    void Run();

    std::uint16_t Port() const;

    // Scrapes answered with the metrics since Start (for the monitor's tests and the bench).
    std::uint64_t Scrapes() const;

private:
    class Daemon;
    std::unique_ptr<Daemon> m_daemon;
};

// Splits --listen's ADDRESS:PORT ("127.0.0.1:9452", "[::1]:9452") into an
// address literal and a port; host names are refused. Empty on success,
// otherwise the reason, starting with the text in quotes.
std::string ParseListenAddress(std::string_view text, std::string& host, std::uint16_t& port);

}  // namespace monitor
