#pragma once

// Live capture against a real kernel (root only): a private network
// namespace for the test process, veth pairs inside it, and frames written
// onto an interface as another station sends them.

#include <atomic>
#include <string>
#include <thread>

#include <linux/if_packet.h>

#include "tools/capwrite/CapturePackets.h"
#include "util/UniqueFd.h"

namespace ipxtest {

// Moves this test process into a network namespace of its own with loopback
// up, so that nothing here touches the machine's network. Each test runs in
// its own process under ctest; a second call in one process reuses the first.
bool EnterPrivateNetwork(std::string& why);

// A veth pair with both ends up; it goes with the test's private namespace.
bool AddVethPair(const std::string& a, const std::string& b);

int InterfaceIndex(const char* name);

// Frames written onto one interface as broadcasts, as another station sends them.
class FrameInjector {
public:
    explicit FrameInjector(const char* interfaceName);

    bool Valid() const { return m_fd.Valid(); }
    ssize_t Send(const capwrite::Bytes& frame) const;
    void Close();

private:
    util::UniqueFd m_fd;
    sockaddr_ll m_to{};
};

// A server on one interface that speaks only when asked: it answers each SAP
// General Service Query that arrives there with a General Service Response
// naming one file server, sent to the querier alone (its node and socket), in
// the query's own framing; it never broadcasts. Runs in a thread of its own
// until destroyed.
class QueryResponder {
public:
    QueryResponder(const char* interfaceName, std::string serviceName);
    ~QueryResponder();
    QueryResponder(const QueryResponder&) = delete;
    QueryResponder& operator=(const QueryResponder&) = delete;

    bool Valid() const { return m_fd.Valid(); }
    int QueriesAnswered() const { return m_answered; }

private:
    void Run();

    util::UniqueFd m_fd;
    std::string m_serviceName;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

}  // namespace ipxtest
