#pragma once

// A keyed hash of service names, for indexes that strangers on the network fill:
// without the key no one can choose texts that pile up in one place.

#include <cstdint>
#include <string_view>

namespace util {

struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// A fresh key from the kernel's random source.
HashKey RandomHashKey();

// SipHash-1-3 of the text with the letters A to Z folded to lower case, so
// that texts equal but for the case of those letters hash alike.
std::uint64_t FoldedSipHash(const HashKey& key, std::string_view text);

}  // namespace util
