#pragma once

#include <cstdint>
#include <string_view>

namespace sap {

// The well-known meaning of a SAP service type in words, as protocol
// references list it: "File Server" for 0004, "Print Queue" for 0003,
// "Directory Tree" for 0278. Empty for a type with no well-known meaning; the
// words are plain printable ASCII without commas or quotes.
std::string_view ServiceTypeName(std::uint32_t type);

}  // namespace sap
