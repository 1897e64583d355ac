#pragma once

// A name server that never answers, for tests of what waits on a host name
// lookup (root only): the test process moves into private mount and network
// namespaces in which /etc/resolv.conf names 127.0.0.1, where a UDP socket
// takes every query and answers none. Programs the test starts inherit it.
// Each test runs in its own process under ctest, so nothing leaks out.

#include <cstddef>
#include <string>

#include "util/UniqueFd.h"

namespace support {

class SilentNameServer {
public:
    // timeoutSeconds and attempts go to resolv.conf's options: how long the
    // resolver waits for each answer, and how often it asks.
    SilentNameServer(int timeoutSeconds, int attempts);

    // False, with why, when it could not be set up (not root, no namespaces).
    bool Ready(std::string& why) const;

    // The queries that came in so far (each read and dropped).
    std::size_t Queries();

private:
    util::UniqueFd m_socket;
    std::size_t m_queries = 0;
    std::string m_why;
};

}  // namespace support
