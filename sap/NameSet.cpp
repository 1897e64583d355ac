#include "sap/NameSet.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "util/CaseFold.h"

namespace sap {

namespace {

// With at most half the slots in use and an unguessable key, chains stay a few
// slots long; an insert that walks further than this meets names chosen
// against the key (or a rare accident), and the set takes a new key.
constexpr std::size_t kMaxProbe = 64;
constexpr std::size_t kMinSlots = 16;

std::mutex g_keyMutex;
bool g_keySet = false;
util::HashKey g_initialKey;

util::HashKey InitialKey() {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    if (!g_keySet) {
        g_initialKey = util::RandomHashKey();
        g_keySet = true;
    }
    return g_initialKey;
}

}  // namespace

void NameSet::SetInitialKey(const util::HashKey& key) {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    g_initialKey = key;
    g_keySet = true;
}

NameSet::NameSet() : m_slots(kMinSlots), m_key(InitialKey()) {}

std::string_view NameSet::Name(std::uint32_t begin) const {
    const auto* p = reinterpret_cast<const unsigned char*>(m_text.data() + begin);
    const std::size_t size = p[0] | (static_cast<std::size_t>(p[1]) << 8);
    return {m_text.data() + begin + kSizeBytes, size};
}

bool NameSet::Contains(std::string_view name) const {
    const std::uint64_t hash = util::FoldedSipHash(m_key, name);
    const std::uint32_t tag = Tag(hash);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = hash & mask; m_slots[s].begin != kEmpty; s = (s + 1) & mask)
        if (m_slots[s].tag == tag && util::EqualNoCase(Name(m_slots[s].begin), name))
            return true;
    return false;
}

void NameSet::Reserve(std::size_t nameSize) {
    if (nameSize > 0xFFFF)
        throw std::length_error("name longer than 65,535 bytes");
    if ((m_size + 1) * 2 > m_slots.size())
        Rehash(m_slots.size() * 2, m_key);
    const std::size_t needed = m_text.size() + kSizeBytes + nameSize;
    if (needed > kEmpty)
        throw std::bad_alloc();  // positions are 32-bit
    if (needed > m_text.capacity())
        m_text.reserve(std::max(needed, m_text.capacity() * 2));
}

void NameSet::Insert(std::string_view name) noexcept {
    const std::uint64_t hash = util::FoldedSipHash(m_key, name);
    const auto begin = static_cast<std::uint32_t>(m_text.size());
    // Within the capacity Reserve made.
    m_text.push_back(static_cast<char>(name.size() & 0xFF));
    m_text.push_back(static_cast<char>(name.size() >> 8));
    m_text.append(name);
    ++m_size;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t s = hash & mask;
    std::size_t probes = 0;
    for (; m_slots[s].begin != kEmpty; s = (s + 1) & mask)
        ++probes;
    m_slots[s] = Slot{Tag(hash), begin};
    // A new key at most once per doubling of the names keeps the cost linear.
    if (probes > kMaxProbe && m_size >= 2 * m_sizeAtRekey) {
        try {
            Rehash(m_slots.size(), util::RandomHashKey());
            m_sizeAtRekey = m_size;
        } catch (const std::bad_alloc&) {
            // No memory for a new index: the old one is still right, only slower.
        }
    }
}

// Keeps the storage for the names of the next run: handing megabytes back to
// the allocator here made clearing 100,000 rows take several times as long
// (clear.ms).
void NameSet::Clear() {
    m_text.clear();
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_size = 0;
    m_sizeAtRekey = 0;
}

int NameSet::LongestProbe() const {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t longest = 0;
    for (std::size_t s = 0; s < m_slots.size(); ++s)
        if (m_slots[s].begin != kEmpty)
            longest =
                std::max(longest, (s - (util::FoldedSipHash(m_key, Name(m_slots[s].begin)) & mask)) & mask);
    return static_cast<int>(longest);
}

void NameSet::Rehash(std::size_t slotCount, const util::HashKey& key) {
    std::vector<Slot> slots(slotCount);
    const std::size_t mask = slotCount - 1;
    for (const Slot& old : m_slots) {
        if (old.begin == kEmpty)
            continue;
        const std::uint64_t hash = util::FoldedSipHash(key, Name(old.begin));
        std::size_t s = hash & mask;
        while (slots[s].begin != kEmpty)
            s = (s + 1) & mask;
        slots[s] = Slot{Tag(hash), old.begin};
    }
    m_slots = std::move(slots);
    m_key = key;
}

}  // namespace sap
