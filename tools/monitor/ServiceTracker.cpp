#include "tools/monitor/ServiceTracker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/BigEndian.h"
#include "util/CaseFold.h"

namespace monitor {

namespace {

std::optional<util::HashKey> g_initialKey;

// Names are mostly heard again exactly as before: bytes first, then A-Z folded.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    return util::EqualNoCase(a, b);
}

AddressBytes AddressOf(const sap::SapEntry& entry) {
    AddressBytes address{};
    std::memcpy(address.data(), entry.network.data(), 4);
    std::memcpy(address.data() + 4, entry.node.data(), 6);
    util::WriteBigEndian16(address.data() + 10, entry.socket);
    return address;
}

ServiceSnapshot::State SnapshotState(ServiceState state) {
    switch (state) {
    case ServiceState::Up:
        return ServiceSnapshot::State::Up;
    case ServiceState::Down:
        return ServiceSnapshot::State::Down;
    case ServiceState::Gone:
        return ServiceSnapshot::State::Gone;
    }
    return ServiceSnapshot::State::Gone;
}

}  // namespace

const char* EventName(ServiceEvent::Kind kind) {
    switch (kind) {
    case ServiceEvent::Kind::Up:
        return "up";
    case ServiceEvent::Kind::Down:
        return "down";
    case ServiceEvent::Kind::Gone:
        return "gone";
    case ServiceEvent::Kind::Changed:
        return "changed";
    case ServiceEvent::Kind::Overflow:
        return "overflow";
    }
    return "";
}

void ServiceTracker::SetInitialKey(const util::HashKey& key) { g_initialKey = key; }

ServiceTracker::ServiceTracker(const TrackerLimits& limits, EventSink sink)
    : m_limits(limits), m_sink(std::move(sink)), m_key(g_initialKey ? *g_initialKey : util::RandomHashKey()) {
    m_slots.assign(16, Slot{});
}

std::uint64_t ServiceTracker::HashOf(std::uint16_t type, std::string_view name) const {
    // The type is mixed in after the keyed hash: the result is still out of
    // an attacker's reach, and one name under many types spreads out.
    std::uint64_t hash = util::FoldedSipHash(m_key, name) ^ (type * 0x9E3779B97F4A7C15ull);
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 32;
    return hash;
}

std::uint32_t ServiceTracker::Find(std::uint16_t type, std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    const std::uint32_t tag = Tag(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot slot = m_slots[at];
        if (slot.index == kNone)
            return kNone;
        if (slot.tag != tag)
            continue;  // another service, told apart without reading its node
        const Node& node = m_nodes[slot.index];
        if (node.hash == hash && node.type == type && SameName(node.Name(), name))
            return slot.index;
    }
}

void ServiceTracker::IndexInsert(std::uint32_t index) {
    const std::size_t mask = m_slots.size() - 1;
    const std::uint64_t hash = m_nodes[index].hash;
    std::size_t at = hash & mask;
    while (m_slots[at].index != kNone)
        at = (at + 1) & mask;
    m_slots[at] = Slot{Tag(hash), index};
}

// Removal without tombstones: the entries after the hole that would no
// longer be found move back into it, so searches stay short after years of
// services coming and going.
void ServiceTracker::IndexErase(std::uint32_t index) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = m_nodes[index].hash & mask;
    while (m_slots[hole].index != index)
        hole = (hole + 1) & mask;
    m_slots[hole] = Slot{};
    for (std::size_t at = (hole + 1) & mask; m_slots[at].index != kNone; at = (at + 1) & mask) {
        const std::size_t home = m_nodes[m_slots[at].index].hash & mask;
        // Moves back when its home is not within (hole, at], cyclically.
        const bool between = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!between) {
            m_slots[hole] = m_slots[at];
            m_slots[at] = Slot{};
            hole = at;
        }
    }
}

void ServiceTracker::Rehash(std::size_t slotCount) {
    std::vector<Slot> slots(slotCount);  // may throw: nothing changed yet
    m_slots.swap(slots);
    for (const Slot slot : slots) {
        if (slot.index != kNone)
            IndexInsert(slot.index);
    }
}

std::uint32_t ServiceTracker::NewNode() {
    if (m_free != kNone) {
        const std::uint32_t index = m_free;
        m_free = m_nodes[index].next;
        const bool inHeap = m_nodes[index].inHeap;  // a place left there stays this node's
        m_nodes[index] = Node{};
        m_nodes[index].inHeap = inHeap;
        return index;
    }
    m_nodes.emplace_back();
    return static_cast<std::uint32_t>(m_nodes.size() - 1);
}

void ServiceTracker::EnterHeap(std::uint32_t index) {
    Node& node = m_nodes[index];
    if (node.inHeap)
        return;  // its place there holds a time no later than now: it will be looked at in time
    m_heap.push_back({node.lastHeardMono, index});
    std::push_heap(m_heap.begin(), m_heap.end(), LaterFirst{});
    node.inHeap = true;
}

void ServiceTracker::FreeNode(std::uint32_t index) {
    m_nodes[index].next = m_free;
    m_free = index;
}

void ServiceTracker::Unlink(List& list, std::uint32_t index) {
    Node& node = m_nodes[index];
    (node.prev == kNone ? list.head : m_nodes[node.prev].next) = node.next;
    (node.next == kNone ? list.tail : m_nodes[node.next].prev) = node.prev;
    node.prev = node.next = kNone;
}

void ServiceTracker::Append(List& list, std::uint32_t index) {
    Node& node = m_nodes[index];
    node.prev = list.tail;
    node.next = kNone;
    (list.tail == kNone ? list.head : m_nodes[list.tail].next) = index;
    list.tail = index;
}

void ServiceTracker::SetState(Node& node, ServiceState state) {
    --m_counts[static_cast<int>(node.state)];
    node.state = state;
    ++m_counts[static_cast<int>(state)];
}

void ServiceTracker::Emit(ServiceEvent::Kind kind, const Node& node, std::int64_t wallNs) const {
    ServiceEvent event;
    event.kind = kind;
    event.wallNs = wallNs;
    event.name = node.Name();
    event.type = node.type;
    event.address = node.address;
    event.hops = node.hops;
    m_sink(event);
}

void ServiceTracker::Advance(std::int64_t monoNs, std::int64_t wallNs) {
    if (!m_started || monoNs > m_now) {
        m_now = monoNs;
        m_started = true;
    }
    // The up services wait in a heap by a time no later than when they were
    // last heard, so that hearing one again costs nothing but the write of
    // that time: the heap's top is looked at when it may fall due, goes back
    // in with its real time if heard since, and goes if not. So the dues that
    // pass are all found at the first look after them, and told in order.
    const std::int64_t wallOffset = wallNs - monoNs;
    m_expired.clear();
    while (!m_heap.empty() && m_heap.front().key + m_limits.agingNs <= m_now) {
        std::pop_heap(m_heap.begin(), m_heap.end(), LaterFirst{});
        const std::uint32_t index = m_heap.back().index;
        Node& node = m_nodes[index];
        if (node.state != ServiceState::Up) {
            m_heap.pop_back();  // went down or away meanwhile (or its place was freed)
            node.inHeap = false;
            continue;
        }
        if (node.lastHeardMono + m_limits.agingNs > m_now) {
            m_heap.back().key = node.lastHeardMono;
            std::push_heap(m_heap.begin(), m_heap.end(), LaterFirst{});
            continue;
        }
        m_heap.pop_back();
        node.inHeap = false;
        m_expired.push_back(index);
    }
    std::stable_sort(m_expired.begin(), m_expired.end(), [this](std::uint32_t a, std::uint32_t b) {
        return m_nodes[a].lastHeardMono < m_nodes[b].lastHeardMono;
    });
    for (const std::uint32_t index : m_expired) {
        Node& node = m_nodes[index];
        const std::int64_t due = node.lastHeardMono + m_limits.agingNs;
        SetState(node, ServiceState::Gone);
        node.sinceMono = due;
        Append(m_retired, index);
        Emit(ServiceEvent::Kind::Gone, node, std::min(due, monoNs) + wallOffset);
    }
    while (m_retired.head != kNone && m_nodes[m_retired.head].sinceMono + m_limits.retentionNs <= m_now)
        Forget(m_retired.head);
    if (m_overflowed && m_size * 10 < m_limits.maxServices * 9)
        m_overflowed = false;  // well below the limit again: the next overflow is told anew
}

std::optional<std::int64_t> ServiceTracker::NextDue() const {
    std::optional<std::int64_t> due;
    if (!m_heap.empty())
        due = m_heap.front().key + m_limits.agingNs;
    if (m_retired.head != kNone) {
        const std::int64_t forget = m_nodes[m_retired.head].sinceMono + m_limits.retentionNs;
        if (!due || forget < *due)
            due = forget;
    }
    return due;
}

void ServiceTracker::Forget(std::uint32_t index) {
    Node& node = m_nodes[index];
    Unlink(m_retired, index);
    IndexErase(index);
    --m_counts[static_cast<int>(node.state)];
    --m_size;
    FreeNode(index);
}

void ServiceTracker::Track(const sap::SapEntry& entry, const AddressBytes& address, std::uint64_t hash,
                           std::int64_t monoNs, std::int64_t wallNs) {
    // A full table makes room by forgetting the service that has been down
    // or gone longest: news of the living comes before the memory of the
    // dead, and a flood of invented names that then falls silent cannot
    // shut out real services for the whole retention time.
    if (m_size >= m_limits.maxServices && m_retired.head != kNone)
        Forget(m_retired.head);
    if (m_size >= m_limits.maxServices) {
        ++m_untracked;
        if (!m_overflowed) {
            m_overflowed = true;
            ServiceEvent event;
            event.kind = ServiceEvent::Kind::Overflow;
            event.wallNs = wallNs;
            event.limit = m_limits.maxServices;
            m_sink(event);
        }
        return;
    }
    if ((m_size + 1) * 2 > m_slots.size())
        Rehash(m_slots.size() * 2);
    // Room for every place in the heap and for every service to go at once,
    // so that neither ageing nor a service coming up again allocates.
    if (m_heap.capacity() < m_nodes.size() + 1)
        m_heap.reserve(std::max<std::size_t>(64, m_heap.capacity() * 2));
    if (m_expired.capacity() < m_nodes.size() + 1)
        m_expired.reserve(std::max<std::size_t>(64, m_expired.capacity() * 2));
    const std::uint32_t index = NewNode();
    Node& node = m_nodes[index];
    node.hash = hash;
    node.type = entry.type;
    node.hops = entry.hops;
    node.address = address;
    node.nameLength = static_cast<std::uint8_t>(std::min(entry.name.size(), sizeof node.name));
    std::memcpy(node.name, entry.name.data(), node.nameLength);
    node.lastHeardMono = monoNs;
    node.lastHeardWall = wallNs;
    const bool unreachable = entry.hops >= kUnreachableHops;
    node.state = unreachable ? ServiceState::Down : ServiceState::Up;
    node.sinceMono = monoNs;
    ++m_counts[static_cast<int>(node.state)];
    ++m_size;
    IndexInsert(index);
    if (unreachable)
        Append(m_retired, index);
    else
        EnterHeap(index);
    Emit(unreachable ? ServiceEvent::Kind::Down : ServiceEvent::Kind::Up, node, wallNs);
}

void ServiceTracker::Hear(const sap::SapEntry& entry, std::int64_t monoNs, std::int64_t wallNs) {
    HearHashed(entry, HashOf(entry.type, entry.name), monoNs, wallNs);
}

void ServiceTracker::Hear(std::span<const sap::SapEntry> entries, std::int64_t monoNs, std::int64_t wallNs) {
    std::uint64_t hashes[sap::kSlotCount];
    while (!entries.empty()) {
        const std::size_t count = std::min(entries.size(), sap::kSlotCount);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t k = 0; k < count; ++k) {
            hashes[k] = HashOf(entries[k].type, entries[k].name);
            __builtin_prefetch(&m_slots[hashes[k] & mask]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t index = m_slots[hashes[k] & mask].index;
            if (index < m_nodes.size())
                __builtin_prefetch(&m_nodes[index]);
        }
        for (std::size_t k = 0; k < count; ++k)
            HearHashed(entries[k], hashes[k], monoNs, wallNs);
        entries = entries.subspan(count);
    }
}

void ServiceTracker::HearHashed(const sap::SapEntry& entry, std::uint64_t hash, std::int64_t monoNs,
                                std::int64_t wallNs) {
    // The entries of one datagram share its time: the table is aged once for them.
    if (!m_started || monoNs > m_now)
        Advance(monoNs, wallNs);
    const std::int64_t now = m_now;
    const AddressBytes address = AddressOf(entry);
    const std::uint32_t index = Find(entry.type, entry.name, hash);
    if (index == kNone) {
        Track(entry, address, hash, now, wallNs);
        return;
    }
    Node& node = m_nodes[index];
    node.lastHeardWall = wallNs;
    const bool unreachable = entry.hops >= kUnreachableHops;
    switch (node.state) {
    case ServiceState::Up:
        node.lastHeardMono = now;
        if (unreachable) {
            SetState(node, ServiceState::Down);  // its place in the heap is dropped when reached
            node.hops = entry.hops;
            node.address = address;
            node.sinceMono = now;
            Append(m_retired, index);
            Emit(ServiceEvent::Kind::Down, node, wallNs);
            return;
        }
        if (node.hops != entry.hops || node.address != address) {
            ServiceEvent event;
            event.kind = ServiceEvent::Kind::Changed;
            event.wallNs = wallNs;
            event.name = node.Name();
            event.type = node.type;
            event.address = address;
            event.hops = entry.hops;
            event.previousAddress = node.address;
            event.previousHops = node.hops;
            node.address = address;
            node.hops = entry.hops;
            m_sink(event);
        }
        return;
    case ServiceState::Down:
    case ServiceState::Gone:
        if (unreachable && node.state == ServiceState::Down) {
            node.lastHeardMono = now;  // still saying it is gone: nothing new
            return;
        }
        Unlink(m_retired, index);
        node.lastHeardMono = now;
        node.hops = entry.hops;
        node.address = address;
        if (unreachable) {
            // Gone, then heard saying it is going: down from now on.
            SetState(node, ServiceState::Down);
            node.sinceMono = now;
            Append(m_retired, index);
            Emit(ServiceEvent::Kind::Down, node, wallNs);
            return;
        }
        SetState(node, ServiceState::Up);
        EnterHeap(index);
        Emit(ServiceEvent::Kind::Up, node, wallNs);
        return;
    }
}

std::optional<ServiceState> ServiceTracker::StateOf(std::uint16_t type, std::string_view name) const {
    const std::uint32_t index = Find(type, name, HashOf(type, name));
    if (index == kNone)
        return std::nullopt;
    return m_nodes[index].state;
}

void ServiceTracker::Fill(MetricsSnapshot& snapshot) const {
    snapshot.services.clear();
    snapshot.services.reserve(m_size);
    // Every up service has one place in the heap; the heap's other places
    // belong to services no longer up. The rest are in the retired list.
    std::vector<std::uint32_t> indexes;
    indexes.reserve(m_size);
    for (const HeapEntry& entry : m_heap) {
        if (m_nodes[entry.index].state == ServiceState::Up)
            indexes.push_back(entry.index);
    }
    for (std::uint32_t index = m_retired.head; index != kNone; index = m_nodes[index].next)
        indexes.push_back(index);
    {
        for (const std::uint32_t index : indexes) {
            const Node& node = m_nodes[index];
            ServiceSnapshot& service = snapshot.services.emplace_back();
            service.name.assign(node.Name());
            service.type = node.type;
            sap::SapEntry entry;
            std::memcpy(entry.network.data(), node.address.data(), 4);
            std::memcpy(entry.node.data(), node.address.data() + 4, 6);
            entry.socket = util::ReadBigEndian16(node.address.data() + 10);
            service.address = sap::AddressText(entry);
            service.hops = node.hops;
            service.state = SnapshotState(node.state);
            service.lastHeardUnixSeconds = static_cast<double>(node.lastHeardWall) / 1e9;
        }
    }
    snapshot.servicesUp = Count(ServiceState::Up);
    snapshot.servicesDown = Count(ServiceState::Down);
    snapshot.servicesGone = Count(ServiceState::Gone);
}

std::size_t ServiceTracker::HeapBytes() const {
    return m_nodes.capacity() * sizeof(Node) + m_slots.capacity() * sizeof(Slot) +
           m_heap.capacity() * sizeof(HeapEntry) + m_expired.capacity() * sizeof(std::uint32_t);
}

}  // namespace monitor
