// The /metrics listener from outside: real TCP clients against the server,
// driven by a poll loop as the monitor drives it.

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/monitor/MetricsExposition.h"
#include "tools/monitor/MetricsServer.h"

namespace {

using namespace std::chrono_literals;
using monitor::MetricsServer;
using monitor::MetricsServerLimits;
using monitor::MetricsSnapshot;
using monitor::ServiceSnapshot;

// FS1 always comes first, then SERVER-1, SERVER-2 and so on up to the requested count; large
// counts make each rendering large, as the slow-reader tests need.
MetricsSnapshot Snapshot(std::size_t services) {
    MetricsSnapshot snapshot;
    snapshot.services.push_back(
        ServiceSnapshot{"FS1", 4, "00000001:000000000001:0451", 1, ServiceSnapshot::State::Up, 1});
    for (std::size_t i = 1; i < services; ++i) {
        snapshot.services.push_back(ServiceSnapshot{"SERVER-" + std::to_string(i), 4,
                                                    "00000001:000000000001:0451", 1,
                                                    ServiceSnapshot::State::Up, 1});
    }
    snapshot.servicesUp = services;
    snapshot.transportUp = true;
    snapshot.version = "1.0.0.1";
    return snapshot;
}

// The server in a thread of its own, waiting on its descriptor and timeout
// as the monitor's loop does.
class ServedMetrics {
public:
    // Port 0 lets the system pick a free port, which is read back afterwards. Each snapshot fill
    // bumps a counter, so Fills tells how many times the server rendered. On a failed start no
    // thread runs and Port stays 0.
    explicit ServedMetrics(const MetricsServerLimits& limits = {}, std::string host = "127.0.0.1",
                           std::size_t services = 1) {
        m_error = m_server.Start(
            host, 0,
            [this, services](MetricsSnapshot& snapshot) {
                ++m_fills;
                snapshot = Snapshot(services);
            },
            limits);
        if (!m_error.empty()) {
            return;
        }
        m_port = m_server.Port();
        m_thread = std::thread([this] { Loop(); });
    }
    // Writing to the eventfd wakes the loop's poll and ends the loop, which stops the server on
    // its own thread before the join returns. If Start failed there is no thread to join.
    ~ServedMetrics() {
        const std::uint64_t one = 1;
        (void)!write(m_stop, &one, sizeof one);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        close(m_stop);
    }
    const std::string& Error() const { return m_error; }
    std::uint16_t Port() const { return m_port; }
    int Fills() const { return m_fills; }

private:
    // Run is called after every wake-up, including a timeout with nothing ready, so the server can
    // enforce its time limits; TimeoutMs tells poll how long it may sleep.
    void Loop() {
        for (;;) {
            pollfd fds[2] = {{m_server.Descriptor(), POLLIN, 0}, {m_stop, POLLIN, 0}};
            // The return value is not checked, because revents alone decide what happens next.
            poll(fds, 2, m_server.TimeoutMs());
            // The stop request is checked before Run, so no further work is done once the
            // destructor asks to stop.
            if (fds[1].revents != 0) {
                break;
            }
            m_server.Run();
        }
        m_server.Stop();
    }

    MetricsServer m_server;
    std::string m_error;
    std::uint16_t m_port = 0;
    // Atomic because the fill runs on the loop thread while the test reads the count from its own
    // thread.
    std::atomic<int> m_fills{0};
    // Created along with the object, before Start, so the loop has it from its first poll.
    int m_stop = eventfd(0, EFD_CLOEXEC);
    std::thread m_thread;
};

// A TCP client from a chosen loopback address (each address counts on its own
// against the per-address limit).
int Connect(std::uint16_t port, const char* from = "127.0.0.1", const char* to = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, to, &target.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, or what came within the wait.
std::string ReadAll(int fd, std::chrono::milliseconds wait = 5s) {
    // The deadline is fixed once, and each poll waits only for the time left, so a server that
    // trickles data cannot stretch the wait.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Stops at the deadline or on a poll error, returning what arrived so far.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means the server closed; an error such as a reset also ends the read.
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// True only when the socket turns readable within the wait and the read finds end of file or an
// error. Data arriving instead, or silence, gives false.
bool ClosedByServer(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    char byte;
    return read(fd, &byte, 1) <= 0;
}

// Returns a marker text instead of an empty string when the connection fails, so a status check
// shows why it failed.
std::string Request(std::uint16_t port, const std::string& request, const char* from = "127.0.0.1") {
    const int fd = Connect(port, from);
    if (fd < 0) {
        return "(no connection)";
    }
    (void)!write(fd, request.data(), request.size());
    std::string reply = ReadAll(fd);
    close(fd);
    return reply;
}

// The request asks the server to close after answering, so ReadAll can return at end of file
// rather than at its timeout.
std::string Get(std::uint16_t port, const std::string& path = "/metrics", const char* from = "127.0.0.1") {
    return Request(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", from);
}

struct RequestCase {
    const char* label;
    std::string request;
    // The prefix the reply must start with. It may stop at the first digit of the status to accept
    // a whole class of codes.
    const char* statusLine;
    // Text that must appear anywhere in the reply; an empty one matches any reply.
    const char* mustContain;
    bool hasBody;
};

class MetricsServerAnswers : public ::testing::TestWithParam<RequestCase> {};

// Each case gets a fresh server, so no state carries over between requests.
TEST_P(MetricsServerAnswers, AsHttpSays) {
    ServedMetrics served;
    ASSERT_EQ(served.Error(), "");
    const RequestCase& c = GetParam();
    const std::string reply = Request(served.Port(), c.request);
    EXPECT_TRUE(reply.starts_with(c.statusLine)) << reply;
    EXPECT_NE(reply.find(c.mustContain), std::string::npos) << reply;
    // The first blank line ends the headers, and anything after it is body.
    const std::size_t bodyStart = reply.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos) << reply;
    // HEAD must give headers only, Content-Length included, while every other case here must carry
    // a body.
    EXPECT_EQ(reply.size() > bodyStart + 4, c.hasBody) << reply;
}

// Starts with a space so it can follow a path. Dropping its first nine characters leaves the CRLF
// and headers without the version, which is how the huge-header case ends its own header line.
const std::string kClose = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A query string still routes to /metrics, while /metrics/x is another path and gets 404. The
// 100000-byte header is only required to get some 4xx answer with a body.
INSTANTIATE_TEST_SUITE_P(
    Requests, MetricsServerAnswers,
    ::testing::Values(
        RequestCase{"GetMetrics", "GET /metrics" + kClose, "HTTP/1.1 200",
                    "Content-Type: text/plain; version=0.0.4; charset=utf-8", true},
        RequestCase{
            "GetMetricsBody", "GET /metrics" + kClose, "HTTP/1.1 200",
            "\nzorvik_service_up{name=\"FS1\",type=\"0004\",address=\"00000001:000000000001:0451\"} 1\n",
            true},
        RequestCase{"GetWithQuery", "GET /metrics?x=1" + kClose, "HTTP/1.1 200", "zorvik_build_info", true},
        RequestCase{"HeadHasLengthButNoBody", "HEAD /metrics" + kClose, "HTTP/1.1 200",
                    "Content-Length: ", false},
        RequestCase{"OtherPath", "GET /" + kClose, "HTTP/1.1 404", "/metrics", true},
        RequestCase{"PathBelowMetrics", "GET /metrics/x" + kClose, "HTTP/1.1 404", "/metrics", true},
        RequestCase{"Post",
                    "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
                    "HTTP/1.1 405", "Allow: GET, HEAD", true},
        RequestCase{"Put", "PUT /metrics" + kClose, "HTTP/1.1 405", "Allow: GET, HEAD", true},
        RequestCase{"Delete", "DELETE /metrics" + kClose, "HTTP/1.1 405", "Allow: GET, HEAD", true},
        RequestCase{
            "HugeHeader",
            "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'a') + kClose.substr(9),
            "HTTP/1.1 4", "", true}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.label); });

TEST(MetricsServer, ListensOnTheGivenAddressOnly) {
    ServedMetrics served;
    ASSERT_EQ(served.Error(), "");
    EXPECT_EQ(Connect(served.Port(), "127.0.0.1", "127.0.0.2"), -1);
    const int fd = Connect(served.Port(), "127.0.0.1", "127.0.0.1");
    EXPECT_GE(fd, 0);
    close(fd);
}

// The listed error texts are the system's messages when IPv6 or its loopback is missing; any other
// error still fails the test.
TEST(MetricsServer, ServesOnIpv6Loopback) {
    ServedMetrics served({}, "::1");
    if (served.Error().find("Cannot assign") != std::string::npos ||
        served.Error().find("not supported") != std::string::npos) {
        GTEST_SKIP() << "no IPv6 loopback here: " << served.Error();
    }
    ASSERT_EQ(served.Error(), "");
    // Connects to ::1 directly, since Connect only speaks IPv4.
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(served.Port());
    target.sin6_addr = in6addr_loopback;
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    const std::string request = "GET /metrics" + kClose;
    (void)!write(fd, request.data(), request.size());
    EXPECT_TRUE(ReadAll(fd).starts_with("HTTP/1.1 200"));
    close(fd);
    // ...and not on IPv4.
    EXPECT_EQ(Connect(served.Port()), -1);
}

struct StartCase {
    const char* label;
    const char* host;
    const char* mustContain;
};

class MetricsServerRefuses : public ::testing::TestWithParam<StartCase> {};

// A failed start must leave Descriptor at -1.
TEST_P(MetricsServerRefuses, WithAReason) {
    MetricsServer server;
    const std::string error = server.Start(GetParam().host, 0, [](MetricsSnapshot&) {});
    EXPECT_NE(error.find(GetParam().mustContain), std::string::npos) << error;
    EXPECT_EQ(server.Descriptor(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, MetricsServerRefuses,
    ::testing::Values(StartCase{"HostName", "localhost", "not an IPv4 or IPv6 address"},
                      StartCase{"Empty", "", "not an IPv4 or IPv6 address"},
                      StartCase{"NotOurs", "192.0.2.1", "Cannot assign requested address"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.label); });

// The message names the address and port, then gives the system's error text.
TEST(MetricsServer, RefusesAPortInUse) {
    ServedMetrics first;
    ASSERT_EQ(first.Error(), "");
    MetricsServer second;
    const std::string error = second.Start("127.0.0.1", first.Port(), [](MetricsSnapshot&) {});
    EXPECT_EQ(error,
              "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": Address already in use");
}

// With a 60 s reuse window the second scrape is served from the first rendering, so the fill runs
// once. With a zero window each scrape fills anew.
TEST(MetricsServer, ScrapesCloseTogetherShareOneRendering) {
    MetricsServerLimits limits;
    limits.reuseAnswer = 60s;
    ServedMetrics served(limits);
    ASSERT_EQ(served.Error(), "");
    EXPECT_TRUE(Get(served.Port()).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(Get(served.Port()).starts_with("HTTP/1.1 200"));
    EXPECT_EQ(served.Fills(), 1);

    MetricsServerLimits fresh;
    fresh.reuseAnswer = 0ms;
    ServedMetrics current(fresh);
    Get(current.Port());
    Get(current.Port());
    EXPECT_EQ(current.Fills(), 2);
}

// A client that opens a connection and trickles its request, a byte at a time
// within the idle timeout, is cut off once the request has taken its time.
TEST(MetricsServer, CutsOffARequestThatTakesTooLong) {
    MetricsServerLimits limits;
    limits.requestTime = 600ms;
    ServedMetrics served(limits);
    ASSERT_EQ(served.Error(), "");
    const int slow = Connect(served.Port());
    ASSERT_GE(slow, 0);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaa";
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        // MSG_NOSIGNAL turns a send on a closed connection into an error instead of SIGPIPE, and a
        // failed send counts as closed.
        if (send(slow, &request[i], 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        closed = ClosedByServer(slow, 100ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 500ms);
    close(slow);
}

// A client that asks for a large answer and then does not read it loses the
// connection too (the server would otherwise keep the answer and the
// connection for as long as the client keeps its window open); meanwhile
// others are served.
TEST(MetricsServer, CutsOffAReaderThatDoesNotRead) {
    MetricsServerLimits limits;
    limits.requestTime = 600ms;
    limits.reuseAnswer = 60s;
    // 50000 services make the body over 10 MB, so writing it out depends on the client reading.
    ServedMetrics served(limits, "127.0.0.1", 50000);
    ASSERT_EQ(served.Error(), "");
    std::string whole;  // the answer's body alone; the reply has headers besides
    monitor::AppendExposition(Snapshot(50000), whole);
    ASSERT_GT(whole.size(), 10000000U);

    // A separate address keeps this connection out of the per-address count of the client at
    // 127.0.0.1.
    const int lazy = Connect(served.Port(), "127.0.0.3");
    // Without Connection: close, only the server's limits end this connection.
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(lazy, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Served while the lazy reader's answer is still pending.
    EXPECT_TRUE(Get(served.Port()).starts_with("HTTP/1.1 200"));
    // Longer than the 600 ms request limit, so the server has had time to cut the lazy reader off.
    std::this_thread::sleep_for(1500ms);
    const std::string got = ReadAll(lazy, 3s);
    // The reply includes headers, so a reader given the whole answer would get more than the
    // body's size.
    EXPECT_LT(got.size(), whole.size())
        << "the lazy reader kept its connection until it took the whole answer";
    close(lazy);
}

// Clients that ask, each a little later than the last, and never read their
// answers must not make the server keep one rendering for each of them: a
// flood of names makes each rendering large.
TEST(MetricsServer, KeepsFewRenderingsForClientsThatDoNotRead) {
    MetricsServerLimits limits;
    // A 50 ms reuse window with clients 100 ms apart means each client finds the last rendering
    // too old and causes a new one.
    limits.reuseAnswer = 50ms;
    ServedMetrics served(limits, "127.0.0.1", 20000);
    ASSERT_EQ(served.Error(), "");
    std::vector<int> lazy;
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < 8; ++i) {
        // Eight different source addresses keep the per-address limit out of the picture.
        const std::string from = "127.0.0." + std::to_string(10 + i);
        lazy.push_back(Connect(served.Port(), from.c_str()));
        (void)!send(lazy.back(), request.data(), request.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(100ms);
    }
    // The server may not render once for each waiting client; the fill count must stay within the
    // kept-renderings bound.
    EXPECT_LE(served.Fills(), monitor::kMostRenderingsKept);
    // A reader that does read still gets a whole answer.
    EXPECT_NE(Get(served.Port()).find("zorvik_build_info"), std::string::npos);
    for (const int fd : lazy) {
        close(fd);
    }
}

// One address cannot take more than its share of connections: the next is
// closed at once, while another address is still served.
TEST(MetricsServer, LimitsConnectionsFromOneAddress) {
    MetricsServerLimits limits;
    limits.connectionsPerAddress = 4;
    ServedMetrics served(limits);
    ASSERT_EQ(served.Error(), "");
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Connect(served.Port(), "127.0.0.2"));
    }
    // Gives the loop time to accept the four before the fifth arrives.
    std::this_thread::sleep_for(100ms);
    const int extra = Connect(served.Port(), "127.0.0.2");
    // The fifth connection from the same address is closed without an answer.
    EXPECT_TRUE(ClosedByServer(extra, 2s));
    EXPECT_TRUE(Get(served.Port(), "/metrics", "127.0.0.1").starts_with("HTTP/1.1 200"));
    close(extra);
    for (const int fd : held) {
        close(fd);
    }
}

// host and port are compared only on success; error is null for the success cases and only checked
// on failure.
struct ListenCase {
    const char* label;
    const char* text;
    const char* host;    // expected on success
    std::uint16_t port;  // expected on success
    const char* error;   // part of the message on failure
};

class ListenAddress : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenAddress, ParsesOrSaysWhy) {
    const ListenCase& c = GetParam();
    // The sentinel host shows that a failed parse leaves the output untouched; port is not checked
    // on failure.
    std::string host = "unchanged";
    std::uint16_t port = 1;
    const std::string error = monitor::ParseListenAddress(c.text, host, port);
    if (c.error == nullptr) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(host, "unchanged");
    }
}

// IPv4 must be a full dotted quad, and IPv6 must be bracketed; a scope suffix after % stays in the
// host. The port must be a number from 1 to 65535, so empty and zero are refused too.
INSTANTIATE_TEST_SUITE_P(
    Texts, ListenAddress,
    ::testing::Values(ListenCase{"Ipv4", "127.0.0.1:9752", "127.0.0.1", 9752, nullptr},
                      ListenCase{"Ipv6", "[::1]:9752", "::1", 9752, nullptr},
                      ListenCase{"Ipv6Any", "[::]:1", "::", 1, nullptr},
                      ListenCase{"Ipv6WithoutBrackets", "::1:9752", nullptr, 0, "in brackets"},
                      ListenCase{"NoPort", "127.0.0.1", nullptr, 0, "expected ADDRESS:PORT"},
                      ListenCase{"EmptyPort", "127.0.0.1:", nullptr, 0, "from 1 to 65535"},
                      ListenCase{"PortZero", "127.0.0.1:0", nullptr, 0, "from 1 to 65535"},
                      ListenCase{"PortTooBig", "127.0.0.1:65536", nullptr, 0, "from 1 to 65535"},
                      ListenCase{"PortNotANumber", "127.0.0.1:http", nullptr, 0, "from 1 to 65535"},
                      ListenCase{"NoHost", ":9752", nullptr, 0, "no address"},
                      ListenCase{"UnclosedBracket", "[::1:9752", nullptr, 0, "[IPV6-ADDRESS]:PORT"},
                      ListenCase{"HostName", "localhost:9752", nullptr, 0,
                                 "'localhost' is not an IPv4 address"},
                      ListenCase{"ShortIpv4", "127.1:9752", nullptr, 0, "'127.1' is not an IPv4 address"},
                      ListenCase{"Ipv4InBrackets", "[127.0.0.1]:9752", nullptr, 0, "is not an IPv6 address"},
                      ListenCase{"Ipv6WithScope", "[fe80::1%lo]:9752", "fe80::1%lo", 9752, nullptr}),
    [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.label); });

}  // namespace
