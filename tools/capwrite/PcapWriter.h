#pragma once

// Writes a classic pcap or a pcapng file (microsecond stamps), buffered.

#include <cstdint>
#include <cstdio>
#include <string>

namespace capwrite {

enum class CaptureFormat { Pcap, Pcapng };

class PcapWriter {
public:
    PcapWriter() = default;
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;
    ~PcapWriter();

    // false with errno set when the file cannot be created.
    bool Open(const std::string& path, int linkType, CaptureFormat format = CaptureFormat::Pcap,
              std::uint32_t snapLength = 65535);
    bool Write(std::uint64_t timeUs, const std::uint8_t* data, std::size_t size);
    // Flushes and closes; false if anything failed to reach the file.
    bool Close();

private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    CaptureFormat m_format = CaptureFormat::Pcap;
};

}  // namespace capwrite
