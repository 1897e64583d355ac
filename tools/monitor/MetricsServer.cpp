/*
 * Serves the metrics over HTTP with libmicrohttpd, driven from the caller's own event loop. Start
 * opens the listening socket itself and hands it to an epoll-mode daemon; Descriptor and TimeoutMs
 * tell the loop what to wait on and for how long, and Run does the daemon's work and then cuts
 * connections whose request has run over its time. Each connection is tracked in a list with a
 * deadline that is set when it opens and renewed when a request ends. Answers for /metrics are
 * rendered from a snapshot the caller fills, and are shared between scrapes that come close
 * together. MetricsServer only forwards to its Daemon, and does nothing while none runs.
 */
#include "tools/monitor/MetricsServer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <utility>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/monitor/MetricsExposition.h"
#include "util/UniqueFd.h"

namespace monitor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMetricsPath = "/metrics";
constexpr std::size_t kConnectionMemory = 32 * 1024;  // request line, headers and MHD's own buffers
constexpr unsigned kListenBacklog = 64;

std::string EndpointText(std::string_view host, std::uint16_t port) {
    const bool bracketed = host.find(':') != std::string_view::npos;
    std::string text;
    text += bracketed ? "[" : "";
    text += host;
    text += bracketed ? "]:" : ":";
    text += std::to_string(port);
    return text;
}

// A bound, listening socket on exactly the given address; none and the reason otherwise.
util::UniqueFd OpenListener(std::string_view host, std::uint16_t port, std::string& error) {
    const std::string where = EndpointText(host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST and AI_NUMERICSERV mean no name or service lookup is made. Only the first
    // result is used.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string hostText(host);
    const std::string portText = std::to_string(port);
    if (host.empty() || getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        error = "cannot listen on " + where +
                ": not an IPv4 or IPv6 address (give one, such as 127.0.0.1 or ::1)";
        return {};
    }
    const int family = found->ai_family;
    // The socket is non-blocking and close-on-exec. On each failure below, the addrinfo list is
    // freed and fd closes the socket when it goes out of scope.
    util::UniqueFd fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        freeaddrinfo(found);
        return {};
    }
    const int on = 1;
    // SO_REUSEADDR lets a restarted monitor bind the port again while earlier connections linger
    // in TIME_WAIT. Its result is not checked.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6) {
        // [::] means IPv6 only; IPv4 clients need an IPv4 address of their own.
        setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    // bind and listen share one error text, and errno comes from whichever of them failed.
    if (bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0 || listen(fd.Get(), kListenBacklog) != 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        freeaddrinfo(found);
        return {};
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

class MetricsServer::Daemon {
public:
    Daemon(FillSnapshot fill, const MetricsServerLimits& limits)
        : m_fill(std::move(fill)), m_limits(limits) {}

    ~Daemon() {
        if (m_daemon != nullptr) {
            MHD_stop_daemon(m_daemon);
        }
        if (m_answer != nullptr) {
            MHD_destroy_response(m_answer);
        }
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    std::string Start(std::string_view host, std::uint16_t port) {
        std::string error;
        // m_listener holds the socket until the daemon has started, so if the start fails, its
        // destructor closes the socket.
        m_listener = OpenListener(host, port, error);
        if (!m_listener) {
            return error;
        }
        sockaddr_storage bound{};
        socklen_t boundSize = sizeof bound;
        // The port is read back from the bound socket, so port 0 yields the port the kernel chose.
        // If getsockname fails, Port() stays 0.
        if (getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&bound), &boundSize) == 0) {
            m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        }
        // MHD_USE_EPOLL without an internal polling thread means the daemon only works when Run
        // calls MHD_run. The limits come from the caller, and all three callbacks receive this
        // Daemon as their context.
        m_daemon = MHD_start_daemon(
            MHD_USE_EPOLL, 0, nullptr, nullptr, &Daemon::Answer, this, MHD_OPTION_LISTEN_SOCKET,
            m_listener.Get(), MHD_OPTION_CONNECTION_LIMIT, m_limits.connections,
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.connectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
            m_limits.idleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_NOTIFY_CONNECTION, &Daemon::ConnectionChanged, this, MHD_OPTION_NOTIFY_COMPLETED,
            &Daemon::RequestEnded, this, MHD_OPTION_END);
        if (m_daemon == nullptr) {
            return "cannot listen on " + EndpointText(host, port) + ": the HTTP server did not start";
        }
        m_listener.Release();  // the daemon closes it when it stops
        // The caller polls the daemon's epoll descriptor; the value is -1 if it cannot be read.
        const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
        m_descriptor = info != nullptr ? info->epoll_fd : -1;
        return {};
    }

    int Descriptor() const { return m_descriptor; }
    std::uint16_t Port() const { return m_port; }
    std::uint64_t Scrapes() const { return m_scrapes; }

    // The wait is the sooner of the daemon's own timeout, capped at 2^30 ms so that it fits an
    // int, and the nearest deadline among connections not yet cut. A passed deadline gives 0, so
    // Run comes at once, and -1 means neither side set a limit. Example: a daemon timeout of 5000
    // ms and a deadline 1200.3 ms away give 1201.
    int TimeoutMs() const {
        long long wait = -1;
        MHD_UNSIGNED_LONG_LONG mhdWait = 0;
        if (MHD_get_timeout(m_daemon, &mhdWait) == MHD_YES) {
            wait = static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(mhdWait, 1U << 30));
        }
        const Clock::time_point now = Clock::now();
        for (const Connection& connection : m_connections) {
            if (connection.cut) {
                continue;
            }
            // Rounding up keeps the wait from ending just before the deadline, which would wake
            // Run with nothing yet to cut.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now).count();
            const long long untilDeadline = std::max<long long>(0, left);
            wait = wait < 0 ? untilDeadline : std::min(wait, untilDeadline);
        }
        return static_cast<int>(wait);
    }

    void Run() {
        MHD_run(m_daemon);
        // A request that has taken too long (trickled in, or its answer read
        // byte by byte) loses its connection: shutting the socket down makes
        // the daemon see it end and close it at once.
        const Clock::time_point now = Clock::now();
        bool cutAny = false;
        for (Connection& connection : m_connections) {
            if (!connection.cut && connection.deadline <= now) {
                shutdown(connection.fd, SHUT_RDWR);
                connection.cut = true;
                cutAny = true;
            }
        }
        if (cutAny) {
            // MHD_run runs a second time only when something was cut, so the daemon sees those
            // sockets end in this same call rather than at the next wake-up.
            MHD_run(m_daemon);
        }
    }

private:
    // fd is the connection's socket, or -1 if the daemon did not report it. cut marks a connection
    // already shut down; TimeoutMs and Run skip it until the daemon reports it closed.
    struct Connection {
        int fd = -1;
        Clock::time_point deadline;
        bool cut = false;
    };

    // A new connection goes to the front of the list with a deadline requestTime from now. A
    // heap-held iterator to its entry is stored as the socket context, and it stays valid because
    // list iterators survive other insertions and erasures. On close, the entry and the iterator
    // are freed and the context is cleared, so a repeated close notice does nothing.
    static void ConnectionChanged(void* cls, MHD_Connection* connection, void** socketContext,
                                  MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Daemon*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            self->m_connections.push_front(Connection{info != nullptr ? info->connect_fd : -1,
                                                      Clock::now() + self->m_limits.requestTime});
            *socketContext = new std::list<Connection>::iterator(self->m_connections.begin());
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socketContext != nullptr) {
            auto* position = static_cast<std::list<Connection>::iterator*>(*socketContext);
            self->m_connections.erase(*position);
            delete position;
            *socketContext = nullptr;
        }
    }

    // The next request on a kept-alive connection gets its own time.
    static void RequestEnded(void* cls, MHD_Connection* connection, void** /*requestContext*/,
                             MHD_RequestTerminationCode /*code*/) {
        // Finds the connection's entry through its socket context and restarts its deadline from
        // now.
        auto* self = static_cast<Daemon*>(cls);
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info != nullptr && info->socket_context != nullptr) {
            auto* position = static_cast<std::list<Connection>::iterator*>(info->socket_context);
            (*position)->deadline = Clock::now() + self->m_limits.requestTime;
        }
    }

    // Only GET and HEAD for exactly /metrics get the metrics; any other path, /metrics/ included,
    // gets 404. Any other method gets 405 with an Allow header.
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* /*uploadData*/, std::size_t* uploadDataSize,
                             void** /*requestContext*/) {
        auto* self = static_cast<Daemon*>(cls);
        const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
        const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        *uploadDataSize = 0;  // a body sent with the request is not read into memory; it is ignored
        if (!get && !head) {
            return Plain(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are served here.\n",
                         true);
        }
        if (std::strcmp(url, kMetricsPath) != 0) {
            return Plain(connection, MHD_HTTP_NOT_FOUND, "Not found: the metrics are at /metrics.\n", false);
        }
        MHD_Response* answer = self->CurrentAnswer();
        if (answer == nullptr) {
            // With no rendering at all, MHD_NO makes the daemon drop the connection instead of
            // answering.
            return MHD_NO;
        }
        // Counts every metrics answer queued, HEAD requests and answers shared from an earlier
        // rendering included.
        ++self->m_scrapes;
        return MHD_queue_response(connection, MHD_HTTP_OK, answer);
    }

    static MHD_Result Plain(MHD_Connection* connection, unsigned status, std::string_view text,
                            bool allowHeader) {
        // RESPMEM_PERSISTENT requires the text to outlive the response; every caller passes a
        // string literal.
        MHD_Response* response = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                                 MHD_RESPMEM_PERSISTENT);
        if (response == nullptr) {
            return MHD_NO;
        }
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
        if (allowHeader) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        }
        const MHD_Result result = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return result;
    }

    // The rendered metrics; scrapes close together share one rendering, and
    // each connection that is still sending an older one keeps that alive.
    // While kMostRenderingsKept are alive, the current one is shared however
    // old it is.
    MHD_Response* CurrentAnswer() {
        // Example with a reuseAnswer of one second: scrapes at 0.0 s and 0.4 s share one
        // rendering, and one at 1.5 s renders anew, unless kMostRenderingsKept renderings are
        // still alive.
        const Clock::time_point now = Clock::now();
        if (m_answer != nullptr &&
            (now - m_answerTime < m_limits.reuseAnswer || m_renderingsAlive >= kMostRenderingsKept)) {
            return m_answer;
        }
        // Only the service list is cleared, which keeps its capacity from one rendering to the
        // next; m_fill sets everything else.
        m_snapshot.services.clear();
        m_fill(m_snapshot);
        // Each rendering owns its text and points at the alive count. Rendering::Release is handed
        // to the response as its free callback, lowers the count and frees the rendering.
        auto* rendering = new Rendering{{}, &m_renderingsAlive};
        AppendExposition(m_snapshot, rendering->text);
        MHD_Response* answer = MHD_create_response_from_buffer_with_free_callback_cls(
            rendering->text.size(), rendering->text.data(), &Rendering::Release, rendering);
        if (answer == nullptr) {
            // If the response cannot be made, the previous answer is served, however old it is, or
            // nothing if there was none.
            delete rendering;
            return m_answer;
        }
        ++m_renderingsAlive;
        MHD_add_response_header(answer, MHD_HTTP_HEADER_CONTENT_TYPE,
                                std::string(kExpositionContentType).c_str());
        if (m_answer != nullptr) {
            MHD_destroy_response(m_answer);
        }
        m_answer = answer;
        m_answerTime = now;
        return m_answer;
    }

    struct Rendering {
        std::string text;
        int* alive;

        static void Release(void* cls) {
            auto* rendering = static_cast<Rendering*>(cls);
            --*rendering->alive;
            delete rendering;
        }
    };

    FillSnapshot m_fill;
    MetricsServerLimits m_limits;
    MetricsSnapshot m_snapshot;
    MHD_Daemon* m_daemon = nullptr;
    MHD_Response* m_answer = nullptr;
    Clock::time_point m_answerTime;
    // A std::list, because the socket contexts hold iterators into it, and those must stay valid
    // as other connections come and go.
    std::list<Connection> m_connections;
    // Renderings not yet released: raised in CurrentAnswer and lowered in Rendering::Release.
    int m_renderingsAlive = 0;
    util::UniqueFd m_listener;  // until the daemon takes it
    int m_descriptor = -1;
    std::uint16_t m_port = 0;
    std::uint64_t m_scrapes = 0;
};

MetricsServer::MetricsServer() = default;
MetricsServer::~MetricsServer() = default;

std::string MetricsServer::Start(std::string_view host, std::uint16_t port, FillSnapshot fill,
                                 const MetricsServerLimits& limits) {
    // A second Start stops any running daemon first. On failure no daemon is left running and the
    // error text is returned; success returns an empty string.
    Stop();
    auto daemon = std::make_unique<Daemon>(std::move(fill), limits);
    std::string error = daemon->Start(host, port);
    if (error.empty()) {
        m_daemon = std::move(daemon);
    }
    return error;
}

// Destroying the Daemon stops MHD and destroys the current answer.
void MetricsServer::Stop() { m_daemon.reset(); }

int MetricsServer::Descriptor() const { return m_daemon ? m_daemon->Descriptor() : -1; }

int MetricsServer::TimeoutMs() const { return m_daemon ? m_daemon->TimeoutMs() : -1; }

void MetricsServer::Run() {
    if (m_daemon) {
        m_daemon->Run();
    }
}

std::uint16_t MetricsServer::Port() const { return m_daemon ? m_daemon->Port() : 0; }

std::uint64_t MetricsServer::Scrapes() const { return m_daemon ? m_daemon->Scrapes() : 0; }

std::string ParseListenAddress(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string quoted = "'";
    quoted += text;
    quoted += "': ";
    std::string_view hostPart;
    std::string_view portPart;
    const bool bracketed = text.starts_with('[');
    if (bracketed) {
        // Splits at the first "]:": "[::1]:9452" gives host "::1" and port "9452".
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos) {
            return quoted + "expected [IPV6-ADDRESS]:PORT, such as [::1]:9452";
        }
        hostPart = text.substr(1, close - 1);
        portPart = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            return quoted + "expected ADDRESS:PORT, such as 127.0.0.1:9452";
        }
        hostPart = text.substr(0, colon);
        portPart = text.substr(colon + 1);
        if (hostPart.find(':') != std::string_view::npos) {
            return quoted + "an IPv6 address goes in brackets, such as [::1]:9452";
        }
    }
    if (hostPart.empty()) {
        return quoted + "no address before the port (127.0.0.1 listens on this machine only)";
    }
    // Addresses only: a host name could stand for more addresses, or other
    // ones, than the listener should be on.
    const std::string hostText(hostPart);
    bool literal = false;
    if (bracketed) {
        addrinfo hints{};
        hints.ai_family = AF_INET6;
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* found = nullptr;
        // AI_NUMERICHOST restricts this to an IPv6 literal and makes no lookup.
        literal = getaddrinfo(hostText.c_str(), nullptr, &hints, &found) == 0;
        if (found != nullptr) {
            freeaddrinfo(found);
        }
    } else {
        in_addr address{};
        // inet_pton accepts only the four-part dotted-decimal form, so "127.1" is refused.
        literal = inet_pton(AF_INET, hostText.c_str(), &address) == 1;
    }
    if (!literal) {
        return quoted + "'" + hostText + "' is not an " + (bracketed ? "IPv6" : "IPv4") +
               " address; give one, such as 127.0.0.1 or [::1] (this machine only)";
    }
    unsigned value = 0;
    const auto [end, result] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
    // from_chars rejects a sign. Trailing characters, an empty port, 0 and anything above 65535
    // are refused as well: both "9452x" and "70000" fail.
    if (portPart.empty() || result != std::errc() || end != portPart.data() + portPart.size() || value == 0 ||
        value > 65535) {
        return quoted + "the port must be a number from 1 to 65535";
    }
    host = hostText;
    port = static_cast<std::uint16_t>(value);
    return {};
}

}  // namespace monitor
