// Writes small seed corpora for the fuzz targets, built with the capture
// writer: zorvik_fuzz_seeds OUTDIR makes OUTDIR/<target>/seed-N files.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "tools/capwrite/PcapngBuilder.h"

namespace {

namespace cw = capwrite;
namespace fs = std::filesystem;

// Matches the link type selector of the frame fuzzer.
enum Selector : std::uint8_t { Ethernet = 0, Sll = 1, Sll2 = 2, Bare = 3 };

bool WriteFile(const fs::path& path, const cw::Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

cw::ServiceEntry Entry(const std::string& name, std::uint16_t type, std::uint16_t hops) {
    cw::ServiceEntry e;
    e.name = name;
    e.type = type;
    e.hops = hops;
    e.network[3] = 0x01;
    e.node[5] = 0x42;
    e.socket = 0x8060;
    return e;
}

std::vector<cw::Bytes> SapPayloads() {
    return {
        cw::SapResponse({Entry("FILESERVER", 4, 1), Entry("printq", 3, 2)}),
        cw::SapResponse({Entry(std::string(48, 'N'), 0x0278, 15)}),  // a name with no NUL
        cw::SapResponse({Entry("A", 4, 1), Entry("a", 4, 1), Entry("B", 7, 3), Entry("C", 0x26B, 1),
                         Entry("D", 1, 1), Entry("E", 2, 2), Entry("F", 3, 3)}),
        cw::SapQuery(4),
    };
}

cw::Bytes IpxOf(const cw::Bytes& payload) { return cw::IpxPacketBytes(cw::SapBroadcast(), {}, 4, payload); }

cw::Bytes WithSelector(std::uint8_t selector, const cw::Bytes& frame) {
    cw::Bytes out{selector};
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

std::vector<cw::Bytes> FrameSeeds() {
    std::vector<cw::Bytes> seeds;
    const auto payloads = SapPayloads();
    for (const cw::Framing framing :
         {cw::Framing::EthernetII, cw::Framing::Raw8023, cw::Framing::Llc8022, cw::Framing::Snap}) {
        seeds.push_back(WithSelector(Ethernet, cw::EthernetFrame(framing, IpxOf(payloads[0]))));
        seeds.push_back(WithSelector(Ethernet, cw::EthernetFrame(framing, IpxOf(payloads[1]), {5, 7})));
        seeds.push_back(WithSelector(Sll, cw::CookedFrame(cw::kLinkLinuxSll, framing, IpxOf(payloads[0]))));
        seeds.push_back(WithSelector(Sll2, cw::CookedFrame(cw::kLinkLinuxSll2, framing, IpxOf(payloads[2]))));
    }
    seeds.push_back(WithSelector(Bare, IpxOf(payloads[2])));
    seeds.push_back(WithSelector(Bare, IpxOf(payloads[3])));
    return seeds;
}

// A datagram record of the tunnel fuzzer: sender, length, bytes.
void AddDatagram(cw::Bytes& out, bool stranger, const cw::Bytes& datagram) {
    out.push_back(stranger ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(datagram.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(datagram.size()));
    out.insert(out.end(), datagram.begin(), datagram.end());
}

std::vector<cw::Bytes> TunnelSeeds() {
    // The node the fuzzer's hub assigns.
    cw::IpxEndpoint us{};
    const std::uint8_t node[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::copy(node, node + 6, us.node);
    cw::IpxEndpoint usEcho = us;
    usEcho.socket = 2;
    cw::IpxEndpoint peer{};
    peer.node[5] = 0x77;
    peer.socket = 0x4000;
    cw::IpxEndpoint pingAll = cw::SapBroadcast();
    pingAll.socket = 2;
    cw::IpxEndpoint peerEcho = peer;
    peerEcho.socket = 2;
    cw::IpxEndpoint toUs = us;
    toUs.socket = 0x0452;

    const auto payloads = SapPayloads();
    std::vector<cw::Bytes> seeds(4);
    AddDatagram(seeds[0], false, cw::IpxPacketBytes(cw::SapBroadcast(), peer, 4, payloads[0]));
    AddDatagram(seeds[0], false, cw::IpxPacketBytes(toUs, peer, 4, payloads[2]));
    AddDatagram(seeds[1], false, cw::IpxPacketBytes(pingAll, peerEcho, 0, {}));  // a ping
    AddDatagram(seeds[1], false, cw::IpxPacketBytes(usEcho, usEcho, 0, {}));     // our keepalive back
    AddDatagram(seeds[2], true, cw::IpxPacketBytes(cw::SapBroadcast(), peer, 4, payloads[1]));
    AddDatagram(seeds[3], false, cw::IpxPacketBytes(cw::SapBroadcast(), us, 4, payloads[3]));
    return seeds;
}

bool CaptureSeed(const fs::path& path, int linkType, const std::vector<cw::Bytes>& frames) {
    cw::PcapWriter writer;
    if (!writer.Open(path.string(), linkType))
        return false;
    std::uint64_t time = 1000;
    for (const cw::Bytes& frame : frames)
        writer.Write(time++, frame.data(), frame.size());
    return writer.Close();
}

// A pcapng with two interfaces of different stamp resolutions, a simple
// packet block and a block type that readers skip.
cw::Bytes PcapngSeed() {
    const auto payloads = SapPayloads();
    cw::PcapngBuilder capture;
    capture.Interface(cw::kLinkEthernet, 0, 6)
        .Interface(cw::kLinkEthernet, 1514, 0x89)
        .Packet(0, 1700000000000000ull, cw::EthernetFrame(cw::Framing::EthernetII, IpxOf(payloads[0])))
        .Block(0x0BAD, {1, 2, 3})
        .Packet(1, 1ull << 40, cw::EthernetFrame(cw::Framing::Llc8022, IpxOf(payloads[2])))
        .SimplePacket(cw::EthernetFrame(cw::Framing::Snap, IpxOf(payloads[1])));
    return capture.Contents();
}

bool CaptureSeeds(const fs::path& dir) {
    const auto payloads = SapPayloads();
    const cw::Bytes ipx = IpxOf(payloads[0]);
    return CaptureSeed(dir / "seed-0", cw::kLinkEthernet,
                       {cw::EthernetFrame(cw::Framing::EthernetII, ipx),
                        cw::EthernetFrame(cw::Framing::Snap, IpxOf(payloads[2]), {3})}) &&
           CaptureSeed(dir / "seed-1", cw::kLinkLinuxSll,
                       {cw::CookedFrame(cw::kLinkLinuxSll, cw::Framing::Raw8023, ipx)}) &&
           CaptureSeed(dir / "seed-2", cw::kLinkLinuxSll2,
                       {cw::CookedFrame(cw::kLinkLinuxSll2, cw::Framing::Llc8022, ipx)}) &&
           WriteFile(dir / "seed-3", PcapngSeed());
}

std::vector<cw::Bytes> ReportSeeds() {
    cw::Bytes row{10};
    for (char c : std::string("FILESERVER"))
        row.push_back(static_cast<std::uint8_t>(c));
    const cw::Bytes rest = {0x00, 0x04, 0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x42, 0x04, 0x51};
    row.insert(row.end(), rest.begin(), rest.end());
    cw::Bytes odd{48};
    for (int i = 0; i < 48; ++i)
        odd.push_back(static_cast<std::uint8_t>(i % 2 ? 0x0D : 0xE9));
    odd.insert(odd.end(), rest.begin(), rest.end());
    cw::Bytes both = row;
    both.insert(both.end(), odd.begin(), odd.end());
    return {row, odd, both};
}

// Steps of three bytes (op, time, service): announcements, a hops-16 one,
// a clock jump past the aging time, and more names than the table holds.
std::vector<cw::Bytes> TrackerSeeds() {
    const cw::Bytes timeline = {0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x02, 0xA0, 0x81, 0x14, 0x00,
                                0x31, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x03, 0x00, 0x01, 0x04,
                                0x00, 0x01, 0x05, 0x00, 0x01, 0x06, 0x00, 0x01, 0x07, 0x00, 0x01, 0x17};
    return {timeline};
}

bool WriteAll(const fs::path& dir, const std::vector<cw::Bytes>& seeds) {
    for (std::size_t i = 0; i < seeds.size(); ++i)
        if (!WriteFile(dir / ("seed-" + std::to_string(i)), seeds[i]))
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code error;
    for (const char* target :
         {"fuzz_frame_sap", "fuzz_dosbox_tunnel", "fuzz_capture_file", "fuzz_report", "fuzz_service_tracker"})
        fs::create_directories(out / target, error);
    const bool ok = WriteAll(out / "fuzz_frame_sap", FrameSeeds()) &&
                    WriteAll(out / "fuzz_dosbox_tunnel", TunnelSeeds()) &&
                    CaptureSeeds(out / "fuzz_capture_file") && WriteAll(out / "fuzz_report", ReportSeeds()) &&
                    WriteAll(out / "fuzz_service_tracker", TrackerSeeds());
    if (!ok) {
        std::perror("writing seeds");
        return 1;
    }
    return 0;
}
