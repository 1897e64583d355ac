#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/KeyedHash.h"

namespace sap {

// The distinct names of the service table, equal when they differ only in the
// case of A-Z. Names are only added, and all removed at once: exactly how rows
// come and go. Strangers on the network choose the names, so the index hashes
// them under a random key, and takes a new key when an insert walks far.
class NameSet {
public:
    NameSet();

    bool Contains(std::string_view name) const;
    // Makes room for one more name of this size (at most 65,535 bytes), so
    // that the Insert after it cannot fail; throws std::bad_alloc (or
    // std::length_error for a longer name) and leaves the set as it was.
    void Reserve(std::size_t nameSize);
    // Adds a name not in the set yet, after Reserve for it.
    void Insert(std::string_view name) noexcept;
    void Clear();
    std::size_t Size() const { return m_size; }

    // The longest distance of a name from its hash's home slot: what the
    // costliest search walks. Stays small whatever names arrive.
    int LongestProbe() const;
    // The key that sets created from now on start with (random per process
    // otherwise): lets a test play an attacker who knows the key.
    static void SetInitialKey(const util::HashKey& key);

private:
    // Open addressing at most half full, so that a miss (a new name) ends on
    // an empty slot after a few probes. A slot keeps the top half of the
    // name's hash, so that a probe past other names compares tags and reads
    // no text; eight bytes a slot rather than sixteen for the whole hash and
    // the size keeps memory.bytes_per_row about 20 bytes lower.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t begin = kEmpty;  // where the name's size and bytes start in m_text
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr std::size_t kSizeBytes = 2;  // each name in m_text follows its size

    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    std::string_view Name(std::uint32_t begin) const;
    void Rehash(std::size_t slotCount, const util::HashKey& key);

    // The names end to end, as first seen: one allocation, not one per name.
    std::string m_text;
    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    util::HashKey m_key;
    std::size_t m_sizeAtRekey = 0;
};

}  // namespace sap
