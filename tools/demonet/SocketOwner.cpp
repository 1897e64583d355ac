#include "tools/demonet/SocketOwner.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>

namespace demonet {

namespace {

// What one table says about the address: the owner of a socket bound to it
// exactly, and of one bound to every address on its port.
struct Owners {
    std::optional<uid_t> exact;
    std::optional<uid_t> wildcard;
};

// Each line: "sl local rem st tx:rx tr:when retrnsmt uid ...", the local
// address as HEXADDR:HEXPORT, the address printed as 32-bit words in the
// kernel's byte order (one word for IPv4, four for IPv6).
void Scan(const char* path, int words, const std::uint32_t (&wanted)[4], unsigned wantedPort,
          Owners& owners) {
    std::FILE* table = std::fopen(path, "re");
    if (table == nullptr)
        return;  // no such table: IPv6 is off, or /proc is not there
    char line[512];
    if (std::fgets(line, sizeof line, table) == nullptr) {  // the heading
        std::fclose(table);
        return;
    }
    while (std::fgets(line, sizeof line, table) != nullptr) {
        unsigned slot = 0, localPort = 0;
        std::uint32_t local[4] = {};
        unsigned long uid = 0;
        bool parsed = false;
        if (words == 1)
            parsed = std::sscanf(line, " %u: %8X:%4X %*[0-9A-Fa-f]:%*4X %*2X %*8X:%*8X %*2X:%*8X %*8X %lu",
                                 &slot, &local[0], &localPort, &uid) == 4;
        else
            parsed = std::sscanf(line,
                                 " %u: %8X%8X%8X%8X:%4X %*[0-9A-Fa-f]:%*4X %*2X %*8X:%*8X %*2X:%*8X %*8X %lu",
                                 &slot, &local[0], &local[1], &local[2], &local[3], &localPort, &uid) == 7;
        if (!parsed || localPort != wantedPort)
            continue;
        bool exact = true;
        bool any = true;
        for (int k = 0; k < words; ++k) {
            exact = exact && local[k] == wanted[k];
            any = any && local[k] == 0;
        }
        if (exact && !owners.exact)
            owners.exact = static_cast<uid_t>(uid);
        else if (any && !owners.wildcard)
            owners.wildcard = static_cast<uid_t>(uid);
    }
    std::fclose(table);
}

}  // namespace

std::optional<uid_t> LocalUdpSocketOwner(const sockaddr_in& address) {
    const unsigned wantedPort = ntohs(address.sin_port);
    // The address as each table prints it: the IPv4 word, and the four words
    // of the IPv4-mapped IPv6 address ::ffff:a.b.c.d, which a dual-stack IPv6
    // socket sends from.
    std::uint32_t v4[4] = {address.sin_addr.s_addr, 0, 0, 0};
    std::uint8_t mappedBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::memcpy(mappedBytes + 12, &address.sin_addr.s_addr, 4);
    std::uint32_t mapped[4] = {};
    std::memcpy(mapped, mappedBytes, sizeof mapped);

    Owners v4Owners;
    Owners v6Owners;
    Scan("/proc/net/udp", 1, v4, wantedPort, v4Owners);
    Scan("/proc/net/udp6", 4, mapped, wantedPort, v6Owners);
    // A socket bound to exactly this address speaks for it before one bound to
    // every address (0.0.0.0, or :: that takes IPv4 too).
    if (v4Owners.exact)
        return v4Owners.exact;
    if (v6Owners.exact)
        return v6Owners.exact;
    if (v4Owners.wildcard)
        return v4Owners.wildcard;
    return v6Owners.wildcard;
}

}  // namespace demonet
