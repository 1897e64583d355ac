#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sap/KeyedHash.h"

namespace sap {

// The distinct names of the service table, equal when they differ only in the
// case of A-Z. Names are only added, and all removed at once: exactly how rows
// come and go. Strangers on the network choose the names, so the index hashes
// them under a random key, and takes a new key when an insert walks far.
class NameSet {
public:
    NameSet();

    bool Contains(std::string_view name) const;
    // Makes room for one more name of this size, so that the Insert after it
    // cannot fail; throws std::bad_alloc and leaves the set as it was.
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
    static void SetInitialKey(const HashKey& key);

private:
    // Open addressing at most half full, so that a miss (a new name) ends on
    // an empty slot after a few probes. A slot keeps the name's whole hash,
    // so that a probe past other names compares hashes and reads no text.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t begin = kEmpty;  // where the name starts in m_text
        std::uint32_t size = 0;
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::string_view Name(const Slot& slot) const { return {m_text.data() + slot.begin, slot.size}; }
    void Place(std::vector<Slot>& slots, const Slot& slot) const;
    void Rehash(std::size_t slotCount, const HashKey& key);

    // The names end to end, as first seen: one allocation, not one per name.
    std::string m_text;
    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    HashKey m_key;
    std::size_t m_sizeAtRekey = 0;
};

}  // namespace sap
