/*
 * Measures a floor for the data path: libpcap reads the capture, ipx::ParseFrame picks out IPX
 * packets addressed to socket 0x0452, and each slot's name goes into a set, with no table or list.
 * MeasureFloor times five such reads and reports datagrams per second.
 */
#include "bench/FloorBench.h"

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include <pcap/pcap.h>

#include "bench/BenchReport.h"
#include "ipx/IpxFrame.h"
#include "sap/SapDatagram.h"

namespace {

long ReadOnce(const std::string& capturePath, std::size_t& distinct) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* capture = pcap_open_offline(capturePath.c_str(), error);
    if (!capture)
        return -1;
    const int linkType = pcap_datalink(capture);
    std::unordered_set<std::string_view> names;
    // A deque never moves existing elements on emplace_back, so the string_views held in names
    // stay valid.
    std::deque<std::string> storage;  // stable addresses for the views
    long datagrams = 0;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(capture, &header, &data) == 1) {
        ipx::IpxPacket packet;
        if (ipx::ParseFrame(linkType, {data, header->caplen}, packet) != ipx::FrameResult::Ipx ||
            packet.destination.socket != 0x0452)
            continue;
        ++datagrams;
        const std::uint8_t* payload = packet.payload.data();
        for (std::size_t k = 0; k < sap::kSlotCount; ++k) {
            const std::size_t at = sap::kOperationSize + k * sap::kSlotSize;
            // A slot cut short by the payload's end stops the walk for that datagram.
            if (at + sap::kSlotSize > packet.payload.size())
                break;
            const std::string_view name = sap::SlotName(payload + at);
            if (!name.empty() && !names.contains(name)) {
                storage.emplace_back(name);
                names.insert(storage.back());
            }
        }
    }
    pcap_close(capture);
    distinct = names.size();
    return datagrams;
}

}  // namespace

double MeasureFloor(const std::string& capturePath, long& datagrams, std::size_t& distinct) {
    const double seconds = MedianSeconds(5, [&] { datagrams = ReadOnce(capturePath, distinct); });
    // datagrams comes from the last read; a failed open (-1) or a capture with no matching
    // datagrams gives 0.
    return datagrams > 0 ? datagrams / seconds : 0;
}
