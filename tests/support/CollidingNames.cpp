/*
 * Finds names that crowd into one narrow band of an index by trying prefix plus a hex counter in
 * turn and keeping those whose hash lands low, and gives the case-folded FNV-1a hash to aim them
 * at.
 */
#include "tests/support/CollidingNames.h"

#include <cstdio>

std::vector<std::string> CollidingNames(std::size_t count, std::size_t slots, std::size_t run,
                                        const NameHash& hash, const std::string& prefix) {
    std::vector<std::string> names;
    names.reserve(count);
    char digits[24];
    for (std::uint64_t n = 0; names.size() < count; ++n) {
        std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(n));
        std::string name = prefix + digits;
        // Masking with slots - 1 works as modulo only for a power of two: with 1024 slots and run
        // 8, a name is kept when its low 10 bits are below 8.
        if ((hash(name) & (slots - 1)) < run) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::uint64_t FormerFoldedFnv(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) {
        // Only ASCII A-Z is folded, so names differing just in letter case hash alike.
        const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        h = (h ^ static_cast<unsigned char>(folded)) * 1099511628211ull;
    }
    // Mixes the upper bits into the lower ones, so the low bits a mask keeps depend on the whole
    // hash.
    return h ^ (h >> 29);
}
