/*
 * Reads the TOLVSIPX setting, written as "scheme:rest", into a TransportConfig and reports it to C
 * callers through TolvSipxDescribeTransport. ParseTransportConfig splits the setting at its first
 * colon. A dosbox rest goes to ParseHub, which splits off an optional port at the last colon.
 * Every other scheme keeps its rest verbatim as the target.
 */
#include "ipx/TransportConfig.h"

#include <cstring>
#include <new>
#include <string_view>

#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"

namespace ipx {

namespace {

// Takes one to five decimal digits with a value from 1 to 65535, so "0", "65536", "+80" and "" all
// fail. Five digits cap the value at 99999, so it cannot overflow.
bool ParsePort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool ParseHub(std::string_view rest, TransportConfig& config) {
    config.port = kDefaultHubPort;
    std::string_view host = rest;
    if (!rest.empty() && rest.front() == '[')
        return false;  // the tunnel is IPv4 only
    const auto colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        if (!ParsePort(rest.substr(colon + 1), config.port))
            return false;
    }
    if (host.empty() || host.find(':') != std::string_view::npos)
        return false;
    config.target = std::string(host);
    return true;
}

}  // namespace

bool ParseTransportConfig(const char* value, TransportConfig& config) {
    // The reset makes an unset or empty value mean live capture on "any". A value of "file:/a:b"
    // keeps the colon inside its path, because only the first colon splits.
    config = TransportConfig{};
    if (!value || !*value)
        return true;
    const std::string_view text(value);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    if (scheme == "dosbox") {
        config.kind = TransportConfig::Kind::Dosbox;
        return ParseHub(rest, config);
    }
    // Dosbox is handled above this check, so "dosbox:" goes on to fail in ParseHub on its empty
    // host.
    if (rest.empty())
        return false;
    // An unknown scheme still sets target here before it returns false, so a config from a failed
    // parse must not be used.
    config.target = std::string(rest);
    if (scheme == "eth")
        config.kind = TransportConfig::Kind::Live;
    else if (scheme == "file")
        config.kind = TransportConfig::Kind::File;
    else if (scheme == "replay")
        config.kind = TransportConfig::Kind::Replay;
    else
        return false;
    return true;
}

}  // namespace ipx

extern "C" TOLVSIPX_STATUS TolvSipxDescribeTransport(const char* setting, TolvSipxTransportInfo* info,
                                                     char* target, std::uint32_t targetSize) {
    using ipx::TransportConfig;
    // target may be null only when targetSize is 0.
    if (!info || (!target && targetSize > 0))
        return TOLVSIPX_STATUS_BAD_ARGUMENTS;
    if (target)
        target[0] = '\0';
    TransportConfig config;
    try {
        if (!ipx::ParseTransportConfig(setting, config))
            return TOLVSIPX_STATUS_BAD_CONFIGURATION;
    } catch (const std::bad_alloc&) {
        return TOLVSIPX_STATUS_OUT_OF_RESOURCES;
    }
    switch (config.kind) {
    case TransportConfig::Kind::Live:
        info->kind = TOLVSIPX_TRANSPORT_LIVE;
        break;
    case TransportConfig::Kind::File:
        info->kind = TOLVSIPX_TRANSPORT_FILE;
        break;
    case TransportConfig::Kind::Replay:
        info->kind = TOLVSIPX_TRANSPORT_REPLAY;
        break;
    case TransportConfig::Kind::Dosbox:
        info->kind = TOLVSIPX_TRANSPORT_DOSBOX;
        break;
    }
    info->endsByItself = config.EndsByItself() ? 1 : 0;
    // The port is 0 for every kind except dosbox.
    info->port = config.port;
    if (targetSize > 0) {
        // At most targetSize-1 bytes are copied, then a terminator is added. For example, "eth0x"
        // with targetSize 5 becomes "eth0".
        const std::size_t length =
            config.target.size() < targetSize - 1 ? config.target.size() : targetSize - 1;
        std::memcpy(target, config.target.data(), length);
        target[length] = '\0';
    }
    return TOLVSIPX_STATUS_SUCCESS;
}
