#include "tools/demonet/SocketOwner.h"

#include <cinttypes>
#include <cstdio>

#include <arpa/inet.h>

namespace demonet {

std::optional<uid_t> LocalUdpSocketOwner(const sockaddr_in& address) {
    std::FILE* table = std::fopen("/proc/net/udp", "re");
    if (table == nullptr)
        return std::nullopt;
    // Each line: "sl local rem st tx:rx tr:when retrnsmt uid ...", addresses as
    // HEXADDR:HEXPORT with the address in the kernel's byte order.
    const std::uint32_t wantedAddress = address.sin_addr.s_addr;
    const unsigned wantedPort = ntohs(address.sin_port);
    std::optional<uid_t> owner;
    char line[512];
    std::fgets(line, sizeof line, table);  // the heading
    while (std::fgets(line, sizeof line, table) != nullptr) {
        unsigned slot = 0, localAddress = 0, localPort = 0;
        unsigned long uid = 0;
        if (std::sscanf(line, " %u: %8X:%4X %*8X:%*4X %*2X %*8X:%*8X %*2X:%*8X %*8X %lu", &slot,
                        &localAddress, &localPort, &uid) != 4)
            continue;
        // A socket bound to every address (0.0.0.0) receives on loopback too.
        if (localPort == wantedPort && (localAddress == wantedAddress || localAddress == 0)) {
            owner = static_cast<uid_t>(uid);
            if (localAddress == wantedAddress)
                break;
        }
    }
    std::fclose(table);
    return owner;
}

}  // namespace demonet
