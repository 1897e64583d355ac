#pragma once

// The TOLVSIPX setting: which transport a socket opens.

#include <cstdint>
#include <string>

namespace ipx {

inline constexpr std::uint16_t kDefaultHubPort = 213;

struct TransportConfig {
    enum class Kind { Live, File, Replay, Dosbox };
    Kind kind = Kind::Live;
    std::string target = "any";  // interface name, capture path, or hub host
    std::uint16_t port = 0;      // hub port (dosbox only)

    // Only a capture read as fast as it is taken has an end to report; a paced
    // replay stands for a network, and is as quiet after its last frame as
    // between two.
    bool EndsByItself() const { return kind == Kind::File; }
};

// Unset or empty: live capture on every interface. false for a malformed value.
bool ParseTransportConfig(const char* value, TransportConfig& config);

}  // namespace ipx
