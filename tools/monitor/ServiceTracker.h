#pragma once

// The monitor's view of the network over time: every service it has heard,
// keyed by its type and name (A-Z compared without case, as the window
// compares names), with its state:
//
//   up    heard with hops below 16 within the aging time
//   down  announced with hops 16 or more (the way a server says it is going)
//   gone  not heard for the aging time while up
//
// Each change is handed to the event sink at once. A service heard again
// after down or gone is up again (or down, when it says hops 16). A down or
// gone service is kept for the retention time (24 hours), so that the
// metrics show it at 0, then forgotten; heard after that it starts afresh.
// A down service that stays silent stays down: it said so itself. A full
// table forgets the service down or gone longest to track a new one; only
// when every tracked service is up are new ones refused (and counted).
//
// Time is the caller's monotonic clock in nanoseconds (the capture's own
// stamps for a file:); a time that goes backwards counts as the last one.
// Ageing never walks the whole table: the up services wait in a heap by when
// they were heard (looked at only when they may fall due), the down and gone
// ones in a list by when they became so. Strangers choose the names, so the index hashes them under a
// random key; the table never holds more than its limit of services.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sap/SapDatagram.h"
#include "tools/monitor/MetricsSnapshot.h"
#include "util/KeyedHash.h"

namespace monitor {

enum class ServiceState : std::uint8_t { Up, Down, Gone };

// hops at or above this: unreachable, the service is going away.
inline constexpr std::uint16_t kUnreachableHops = 16;

// network (4 bytes), node (6), socket (2, big-endian): as the entry holds them.
using AddressBytes = std::array<std::uint8_t, 12>;

struct ServiceEvent {
    enum class Kind { Up, Down, Gone, Changed, Overflow };
    Kind kind = Kind::Up;
    std::int64_t wallNs = 0;  // when it happened, nanoseconds since the Unix epoch
    std::string_view name;    // as first heard (Windows-1252); valid during the call only
    std::uint16_t type = 0;
    AddressBytes address{};
    std::uint16_t hops = 0;
    AddressBytes previousAddress{};  // Changed only
    std::uint16_t previousHops = 0;  // Changed only
    std::uint64_t limit = 0;         // Overflow only: the --max-services reached
};

using EventSink = std::function<void(const ServiceEvent&)>;

struct TrackerLimits {
    std::int64_t agingNs = 180ll * 1000000000;
    std::uint64_t maxServices = 65536;
    std::int64_t retentionNs = 24ll * 3600 * 1000000000;
};

class ServiceTracker {
public:
    ServiceTracker(const TrackerLimits& limits, EventSink sink);
    ServiceTracker(const ServiceTracker&) = delete;
    ServiceTracker& operator=(const ServiceTracker&) = delete;

    // One entry of a response, heard at monoNs (wallNs for the events). Ages
    // the table to monoNs first. Throws std::bad_alloc when the table cannot
    // grow; the table stays as it was.
    void Hear(const sap::SapEntry& entry, std::int64_t monoNs, std::int64_t wallNs);
    // The entries of one response, in order, as Hear takes each. Their index
    // slots and nodes are asked of memory together first: in a storm each
    // entry names a service not touched for thousands of entries, and the
    // waits overlap. The monitor's storm figure (monitor.floor_ratio) is 0.80
    // to 0.86 with this and 0.80 to 0.84 hearing entry by entry.
    void Hear(std::span<const sap::SapEntry> entries, std::int64_t monoNs, std::int64_t wallNs);

    // Ages the table to monoNs: up services not heard for the aging time go,
    // down and gone ones past the retention time are forgotten. wallNs is
    // the wall clock at monoNs; each event carries the time it fell due.
    void Advance(std::int64_t monoNs, std::int64_t wallNs);

    // The monotonic time at which Advance next has something to do.
    std::optional<std::int64_t> NextDue() const;

    std::uint64_t Tracked() const { return m_size; }
    std::uint64_t Count(ServiceState state) const { return m_counts[static_cast<int>(state)]; }
    // Announcements of new services refused because the table was full.
    std::uint64_t Untracked() const { return m_untracked; }

    // The state of one service, if tracked (for tests and tools).
    std::optional<ServiceState> StateOf(std::uint16_t type, std::string_view name) const;

    // Every tracked service and the counts by state, into snapshot.services
    // and snapshot.servicesUp/Down/Gone (the other fields are the caller's).
    void Fill(MetricsSnapshot& snapshot) const;

    // Bytes the table holds on the heap: what each tracked service costs.
    std::size_t HeapBytes() const;

    static void SetInitialKey(const util::HashKey& key);  // for tests that play a known-key attacker

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Node {
        std::uint64_t hash = 0;
        std::int64_t lastHeardMono = 0;
        std::int64_t lastHeardWall = 0;
        // down or gone: since when (the retention runs from it)
        std::int64_t sinceMono = 0;
        std::uint32_t prev = kNone;
        std::uint32_t next = kNone;  // also the free list's link
        std::uint16_t type = 0;
        std::uint16_t hops = 0;
        AddressBytes address{};
        ServiceState state = ServiceState::Up;
        bool inHeap = false;  // has a place in the heap of up services
        std::uint8_t nameLength = 0;
        char name[sap::kNameFieldSize] = {};

        std::string_view Name() const { return {name, nameLength}; }
    };
    static_assert(sizeof(Node) <= 112);

    // A slot of the index: the node, and the top half of its hash so that a
    // probe past other services reads no node.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = kNone;
    };
    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    struct HeapEntry {
        std::int64_t key;  // no later than the service's last hearing
        std::uint32_t index;
    };
    struct LaterFirst {
        bool operator()(const HeapEntry& a, const HeapEntry& b) const { return a.key > b.key; }
    };

    struct List {
        std::uint32_t head = kNone;
        std::uint32_t tail = kNone;
    };

    void HearHashed(const sap::SapEntry& entry, std::uint64_t hash, std::int64_t monoNs, std::int64_t wallNs);
    std::uint64_t HashOf(std::uint16_t type, std::string_view name) const;
    std::uint32_t Find(std::uint16_t type, std::string_view name, std::uint64_t hash) const;
    void IndexInsert(std::uint32_t node);
    void IndexErase(std::uint32_t node);
    void Rehash(std::size_t slotCount);
    std::uint32_t NewNode();
    void FreeNode(std::uint32_t node);
    void Unlink(List& list, std::uint32_t node);
    void Append(List& list, std::uint32_t node);
    void SetState(Node& node, ServiceState state);
    void Forget(std::uint32_t index);  // a down or gone service
    void EnterHeap(std::uint32_t index);
    void Emit(ServiceEvent::Kind kind, const Node& node, std::int64_t wallNs) const;
    void Track(const sap::SapEntry& entry, const AddressBytes& address, std::uint64_t hash,
               std::int64_t monoNs, std::int64_t wallNs);

    TrackerLimits m_limits;
    EventSink m_sink;
    util::HashKey m_key;
    std::vector<Node> m_nodes;
    std::uint32_t m_free = kNone;
    std::vector<Slot> m_slots;  // open addressing, linear probing, at most half full
    std::uint64_t m_size = 0;
    std::uint64_t m_counts[3] = {};
    std::uint64_t m_untracked = 0;
    bool m_overflowed = false;
    std::vector<HeapEntry> m_heap;         // up services, earliest first
    std::vector<std::uint32_t> m_expired;  // Advance's scratch: the services that went
    List m_retired;                        // down and gone, by since, oldest first
    std::int64_t m_now = 0;
    bool m_started = false;
};

const char* EventName(ServiceEvent::Kind kind);

}  // namespace monitor
