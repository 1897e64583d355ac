#pragma once

// A read-only view of captured bytes. Every read from a frame goes through
// Fetch(), which refuses any range that does not lie wholly inside the view,
// so no parser line can read past what was captured.

#include <cstddef>
#include <cstdint>

namespace ipx {

class PacketBytes {
public:
    PacketBytes() = default;
    PacketBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // The one accessor: true and *out set when [offset, offset + count) is inside.
    bool Fetch(std::size_t offset, std::size_t count, const std::uint8_t** out) const;

    bool U8(std::size_t offset, std::uint8_t& value) const;
    bool U16(std::size_t offset, std::uint16_t& value) const;  // big-endian
    // True when the bytes at offset equal pattern.
    bool Matches(std::size_t offset, const std::uint8_t* pattern, std::size_t count) const;

    // The bytes from offset on, at most count of them; empty when offset is past the end.
    PacketBytes Sub(std::size_t offset, std::size_t count = SIZE_MAX) const;

    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_data; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace ipx
