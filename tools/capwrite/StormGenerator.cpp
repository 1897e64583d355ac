/*
 * Generates a whole SAP capture from StormOptions. A list of frame kinds is built from the counts
 * and shuffled when it holds anything besides responses. Each kind is then turned into an IPX
 * packet, framed and written with evenly spaced timestamps. One seeded mt19937_64 drives every
 * random choice, and the draws come in a fixed order, so equal options give equal bytes. Services
 * are advertised in turn from StormService by a running cursor, and StormSummary counters are
 * updated as frames are made.
 */
#include "tools/capwrite/StormGenerator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "tools/capwrite/PcapWriter.h"

namespace capwrite {

namespace {

// A fixed start, so timestamps depend only on the frame number and the interval, never on the
// clock.
constexpr std::uint64_t kStartUs = 1700000000ull * 1000000;

enum class FrameKind : std::uint8_t { Response, Query, Other, Malformed };

struct ServiceKind {
    const char* prefix;
    std::uint16_t type;
    std::uint16_t socket;
};

// StormService picks a kind by index modulo the table size, so consecutive indices cycle through
// the five.
constexpr ServiceKind kKinds[] = {
    {"FS", 0x0004, 0x0451},  {"PRN", 0x0007, 0x8060},  {"QUEUE", 0x0003, 0x8060},
    {"NDS", 0x0278, 0x4006}, {"TIME", 0x026B, 0x4005},
};

// Network 00 00 00 01 and node 00 00 1B plus the low 24 bits of index; for example, index 258
// gives a node ending 00 01 02.
IpxEndpoint ServerEndpoint(std::uint64_t index, std::uint16_t socket) {
    IpxEndpoint endpoint;
    endpoint.network[3] = 1;
    endpoint.node[2] = 0x1B;
    endpoint.node[3] = static_cast<std::uint8_t>(index >> 16);
    endpoint.node[4] = static_cast<std::uint8_t>(index >> 8);
    endpoint.node[5] = static_cast<std::uint8_t>(index);
    endpoint.socket = socket;
    return endpoint;
}

class Storm {
public:
    // Holds references to options and summary, so both must outlive the Storm.
    Storm(const StormOptions& options, StormSummary& summary)
        : m_options(options), m_summary(summary), m_random(options.seed) {}

    bool Run(std::string& error);

private:
    // A modulo draw in [0, n); n of 0 returns 0 without drawing.
    std::uint64_t Below(std::uint64_t n) { return n ? m_random() % n : 0; }
    Framing NextFraming();
    bool Emit(const Bytes& ipx);
    Bytes Response();
    Bytes Malformed();
    Bytes Mark();

    const StormOptions& m_options;
    StormSummary& m_summary;
    std::mt19937_64 m_random;
    PcapWriter m_writer;
    // The total of entries advertised so far, across all responses.
    std::uint64_t m_cursor = 0;
    // Frames emitted so far, which sets each timestamp.
    std::uint64_t m_frame = 0;
    std::uint64_t m_framingTurn = 0;
};

Framing Storm::NextFraming() {
    if (!m_options.mixFramings)
        return m_options.framing;
    static constexpr Framing kAll[] = {Framing::EthernetII, Framing::Raw8023, Framing::Llc8022,
                                       Framing::Snap};
    // With mixing, frames cycle ethii, raw, llc, snap in emission order, marks and extras
    // included.
    return kAll[m_framingTurn++ % 4];
}

bool Storm::Emit(const Bytes& ipx) {
    const Framing framing = NextFraming();
    Bytes frame;
    // Only Ethernet frames carry tags, numbered from 100 with the outermost first; cooked frames
    // ignore vlanTags.
    if (m_options.linkType == kLinkEthernet) {
        std::vector<std::uint16_t> tags;
        for (int i = 0; i < m_options.vlanTags; ++i)
            tags.push_back(static_cast<std::uint16_t>(100 + i));
        frame = EthernetFrame(framing, ipx, tags);
    } else {
        frame = CookedFrame(m_options.linkType, framing, ipx);
    }
    // Counted before the write, so a frame whose write fails is counted too.
    ++m_summary.frames;
    // Frame k gets start + k * interval; for example, interval 1000 puts frame 3 at 3000 µs after
    // the start.
    return m_writer.Write(kStartUs + m_frame++ * m_options.intervalUs, frame.data(), frame.size());
}

Bytes Storm::Response() {
    int count = m_options.entries;
    // Storm mix: 80 of 100 draws give 7 entries, the rest 1 to 6 evenly. Each response draws anew.
    if (count <= 0)
        count = Below(100) < 80 ? 7 : static_cast<int>(1 + Below(6));
    std::vector<ServiceEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // Zero services counts as one, so the modulo never divides by zero.
    const std::uint64_t services = m_options.services ? m_options.services : 1;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t index = m_cursor % services;
        // Only the first pass over all indices counts; for example, with 50 services and 7
        // entries, response 8 covers cursor 49 to 55 and brings distinctServices to 50, where it
        // stays.
        if (m_cursor < services)
            ++m_summary.distinctServices;
        ++m_cursor;
        entries.push_back(StormService(index));
    }
    ++m_summary.responses;
    m_summary.entries += entries.size();
    // The source node comes from the cursor after the loop, so successive responses appear to come
    // from different servers; packet type 4 is the IPX packet exchange type that SAP uses.
    return IpxPacketBytes(SapBroadcast(), ServerEndpoint(m_cursor, kSapSocket), 4, SapResponse(entries));
}

Bytes Storm::Mark() {
    // Reuses service 0's type and address under the mark name. The count rises first, so the first
    // mark is 1; marks do not count in responses or entries.
    ServiceEntry entry = StormService(0);
    entry.name = StormMark(++m_summary.marks);
    return IpxPacketBytes(SapBroadcast(), ServerEndpoint(0, kSapSocket), 4, SapResponse({entry}));
}

Bytes Storm::Malformed() {
    // Starts from a valid one-entry response, then damages it in one of three ways chosen at
    // random.
    Bytes ipx =
        IpxPacketBytes(SapBroadcast(), ServerEndpoint(0, kSapSocket), 4, SapResponse({StormService(0)}));
    switch (Below(3)) {
    case 0:  // cut inside the IPX header
        ipx.resize(17);
        break;
    case 1:  // the length field claims more than the packet holds
        // 0x05DC is 1500, far above the 96 bytes (30 header, 2 operation, 64 slot) the packet
        // holds.
        ipx[2] = 0x05;
        ipx[3] = 0xDC;
        break;
    default:  // the length field is below the header's own size
        ipx[2] = 0;
        // 12 is under the 30-byte header.
        ipx[3] = 12;
        break;
    }
    return ipx;
}

bool Storm::Run(std::string& error) {
    if (!m_writer.Open(m_options.path, m_options.linkType, m_options.format)) {
        error = m_options.path + ": " + std::strerror(errno);
        return false;
    }
    // Each frame's kind; extras land at random places among the responses.
    std::vector<FrameKind> kinds;
    kinds.reserve(m_options.datagrams + m_options.queries + m_options.otherIpx + m_options.malformed);
    kinds.insert(kinds.end(), m_options.datagrams, FrameKind::Response);
    kinds.insert(kinds.end(), m_options.queries, FrameKind::Query);
    kinds.insert(kinds.end(), m_options.otherIpx, FrameKind::Other);
    kinds.insert(kinds.end(), m_options.malformed, FrameKind::Malformed);
    // A Fisher–Yates shuffle driven by Below. It is skipped when there are only responses, since
    // all entries are equal, so no random numbers are used before the entry-count draws.
    if (kinds.size() > m_options.datagrams) {
        for (std::size_t i = kinds.size() - 1; i > 0; --i)
            std::swap(kinds[i], kinds[Below(i + 1)]);
    }
    std::uint64_t responses = 0;
    for (const FrameKind kind : kinds) {
        bool ok = true;
        switch (kind) {
        case FrameKind::Response:
            ok = Emit(Response());
            // Only Response kinds count toward marks, so markEvery 10 puts a mark after responses
            // 10, 20 and so on; 0 disables marks.
            if (ok && m_options.markEvery && ++responses % m_options.markEvery == 0)
                ok = Emit(Mark());
            break;
        case FrameKind::Query:
            // A general query for service type 0xFFFF, all types, from socket 0x4000 of server 1.
            ok = Emit(IpxPacketBytes(SapBroadcast(), ServerEndpoint(1, 0x4000), 4, SapQuery(0xFFFF)));
            break;
        case FrameKind::Other: {
            // RIP broadcasts: IPX, but for another socket.
            IpxEndpoint rip = SapBroadcast();
            // Both ends use socket 0x0453 with packet type 1, so the SAP socket appears nowhere in
            // these frames.
            rip.socket = 0x0453;
            ok = Emit(
                IpxPacketBytes(rip, ServerEndpoint(2, 0x0453), 1, Bytes{0x00, 0x02, 0, 0, 0, 1, 0, 1, 0, 2}));
            break;
        }
        case FrameKind::Malformed:
            ok = Emit(Malformed());
            break;
        }
        // The first failed write ends the run; the writer's destructor then closes the partial
        // file.
        if (!ok) {
            error = m_options.path + ": write failed";
            return false;
        }
    }
    // Close also reports buffered data that failed to flush, which no Write could have seen.
    if (!m_writer.Close()) {
        error = m_options.path + ": write failed";
        return false;
    }
    return true;
}

}  // namespace

ServiceEntry StormService(std::uint64_t index) {
    // For example, index 7 picks QUEUE: name "QUEUE-000007", type 0x0003, socket 0x8060, network
    // 00 00 00 01, node 00 00 1B 00 00 07, hops 3.
    const ServiceKind& kind = kKinds[index % (sizeof kKinds / sizeof kKinds[0])];
    ServiceEntry entry;
    char name[48];
    // Six digits pad small indices; larger ones print in full, and snprintf cuts the name at 47
    // characters.
    std::snprintf(name, sizeof name, "%s-%06llu", kind.prefix, static_cast<unsigned long long>(index));
    entry.name = name;
    entry.type = kind.type;
    const IpxEndpoint where = ServerEndpoint(index, kind.socket);
    std::memcpy(entry.network, where.network, 4);
    // The third network byte is index / 1000, cut to 8 bits, so services spread over several
    // networks; for example, index 2500 gets network 00 00 02 01.
    entry.network[2] = static_cast<std::uint8_t>(index / 1000);
    std::memcpy(entry.node, where.node, 6);
    entry.socket = kind.socket;
    entry.hops = static_cast<std::uint16_t>(index % 4);
    return entry;
}

bool WriteStorm(const StormOptions& options, StormSummary& summary, std::string& error) {
    // Cleared first, so the counts describe only this run, even one that fails midway.
    summary = StormSummary{};
    Storm storm(options, summary);
    return storm.Run(error);
}

std::string StormMark(std::uint64_t n) {
    char name[48];
    std::snprintf(name, sizeof name, "~MARK-%07llu~", static_cast<unsigned long long>(n));
    return name;
}

}  // namespace capwrite
