#include "sap/NameSet.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace sap {

namespace {

// With at most half the slots in use and an unguessable key, chains stay a few
// slots long; an insert that walks further than this meets names chosen
// against the key (or a rare accident), and the set takes a new key.
constexpr std::size_t kMaxProbe = 64;
constexpr std::size_t kMinSlots = 16;

std::mutex g_keyMutex;
bool g_keySet = false;
HashKey g_initialKey;

HashKey InitialKey() {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    if (!g_keySet) {
        g_initialKey = RandomHashKey();
        g_keySet = true;
    }
    return g_initialKey;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // the usual case: the same name advertised again
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

}  // namespace

void NameSet::SetInitialKey(const HashKey& key) {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    g_initialKey = key;
    g_keySet = true;
}

NameSet::NameSet() : m_slots(kMinSlots), m_key(InitialKey()) {}

bool NameSet::Contains(std::string_view name) const {
    const std::uint64_t hash = FoldedSipHash(m_key, name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = hash & mask; m_slots[s].begin != kEmpty; s = (s + 1) & mask)
        if (m_slots[s].hash == hash && EqualFolded(Name(m_slots[s]), name)) return true;
    return false;
}

void NameSet::Reserve(std::size_t nameSize) {
    if ((m_size + 1) * 2 > m_slots.size()) Rehash(m_slots.size() * 2, m_key);
    const std::size_t needed = m_text.size() + nameSize;
    if (needed > kEmpty) throw std::bad_alloc();  // positions are 32-bit
    if (needed > m_text.capacity()) m_text.reserve(std::max(needed, m_text.capacity() * 2));
}

void NameSet::Insert(std::string_view name) noexcept {
    Slot slot;
    slot.hash = FoldedSipHash(m_key, name);
    slot.begin = static_cast<std::uint32_t>(m_text.size());
    slot.size = static_cast<std::uint32_t>(name.size());
    m_text.append(name);  // within the capacity Reserve made
    ++m_size;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t s = slot.hash & mask;
    std::size_t probes = 0;
    for (; m_slots[s].begin != kEmpty; s = (s + 1) & mask) ++probes;
    m_slots[s] = slot;
    // A new key at most once per doubling of the names keeps the cost linear.
    if (probes > kMaxProbe && m_size >= 2 * m_sizeAtRekey) {
        try {
            Rehash(m_slots.size(), RandomHashKey());
            m_sizeAtRekey = m_size;
        } catch (const std::bad_alloc&) {
            // No memory for a new index: the old one is still right, only slower.
        }
    }
}

void NameSet::Clear() {
    std::string().swap(m_text);
    m_slots.assign(kMinSlots, Slot{});
    m_slots.shrink_to_fit();
    m_size = 0;
    m_sizeAtRekey = 0;
}

int NameSet::LongestProbe() const {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t longest = 0;
    for (std::size_t s = 0; s < m_slots.size(); ++s)
        if (m_slots[s].begin != kEmpty) longest = std::max(longest, (s - (m_slots[s].hash & mask)) & mask);
    return static_cast<int>(longest);
}

void NameSet::Place(std::vector<Slot>& slots, const Slot& slot) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t s = slot.hash & mask;
    while (slots[s].begin != kEmpty) s = (s + 1) & mask;
    slots[s] = slot;
}

void NameSet::Rehash(std::size_t slotCount, const HashKey& key) {
    std::vector<Slot> slots(slotCount);
    const bool newKey = key.k0 != m_key.k0 || key.k1 != m_key.k1;
    for (Slot slot : m_slots) {
        if (slot.begin == kEmpty) continue;
        if (newKey) slot.hash = FoldedSipHash(key, Name(slot));
        Place(slots, slot);
    }
    m_slots = std::move(slots);
    m_key = key;
}

}  // namespace sap
