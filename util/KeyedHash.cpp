/*
 * Computes a keyed hash of text with A to Z folded to lower case. A four-word SipHash state is
 * seeded from the key. Each full 8-byte word, read little-endian and folded, is mixed in with one
 * round. The remaining bytes and the length then form a final word, and three rounds finish.
 * RandomHashKey draws the key from getrandom and falls back to a clock-and-address mix. Hashes can
 * only be compared when made with the same key.
 */
#include "util/KeyedHash.h"

#include <bit>
#include <chrono>
#include <cstring>

#include <sys/random.h>

#include "util/CaseFold.h"

namespace util {

namespace {

// Here b is always between 13 and 32; a b of 0 would shift by 64, which C++ leaves undefined.
std::uint64_t Rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }

    // Each message word goes into v3 before one Round and into v0 after it: the single compression
    // round.
    void Compress(std::uint64_t m) {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
};

// Packs n bytes (0 to 7 here) into the low end, leaving the rest zero; "ab" gives 0x6261.
std::uint64_t LoadLittle(const char* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < n; ++k) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
    }
    return word;
}

}  // namespace

HashKey RandomHashKey() {
    HashKey key;
    std::uint64_t words[2] = {};
    // Only a full 16-byte read is used; a short or failed read falls through to the fallback.
    if (getrandom(words, sizeof words, 0) == static_cast<ssize_t>(sizeof words)) {
        key.k0 = words[0];
        key.k1 = words[1];
        return key;
    }
    // No random source (a very old kernel): still differ from run to run.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 = now * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(&key);
    key.k1 = Rotl(now, 29) ^ 0xD6E8FEB86659FD93ull;
    return key;
}

std::uint64_t FoldedSipHash(const HashKey& key, std::string_view text) {
    SipState s{0x736f6d6570736575ull ^ key.k0, 0x646f72616e646f6dull ^ key.k1, 0x6c7967656e657261ull ^ key.k0,
               0x7465646279746573ull ^ key.k1};
    const char* p = text.data();
    std::size_t left = text.size();
    // Swapping on big-endian hosts makes every host read the words little-endian and hash alike.
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        // Folding whole words is exact because FoldAsciiWord's additions never carry from one byte
        // into the next.
        s.Compress(FoldAsciiWord(word));
    }
    // The tail has at most 7 bytes, so the top byte is free for the length modulo 256. A 10-byte
    // text gives 2 tail bytes with 10 << 56; an 8-byte text gives an empty tail with 8 << 56.
    s.Compress(FoldAsciiWord(LoadLittle(p, left)) | (static_cast<std::uint64_t>(text.size()) << 56));
    // Marks the finalisation, which takes three rounds before the four words are XORed together.
    s.v2 ^= 0xFF;
    s.Round();
    s.Round();
    s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace util
