/*
 * Implements the bounds-checked reads of PacketBytes: every accessor goes through Fetch, which
 * succeeds only when the whole range lies inside the view.
 */
#include "ipx/PacketBytes.h"

#include <cstring>

#include "util/BigEndian.h"

namespace ipx {

// Example: with size 10, offset 8 and count 3 fail because 3 > 10 - 8, while offset 10 with count
// 0 succeeds and points one past the end.
bool PacketBytes::Fetch(std::size_t offset, std::size_t count, const std::uint8_t** out) const {
    // Written so that neither sum can overflow.
    if (offset > m_size || count > m_size - offset)
        return false;
    *out = m_data + offset;
    return true;
}

bool PacketBytes::U8(std::size_t offset, std::uint8_t& value) const {
    const std::uint8_t* p = nullptr;
    if (!Fetch(offset, 1, &p))
        return false;
    value = p[0];
    return true;
}

bool PacketBytes::U16(std::size_t offset, std::uint16_t& value) const {
    const std::uint8_t* p = nullptr;
    if (!Fetch(offset, 2, &p))
        return false;
    value = util::ReadBigEndian16(p);
    return true;
}

bool PacketBytes::Matches(std::size_t offset, const std::uint8_t* pattern, std::size_t count) const {
    const std::uint8_t* p = nullptr;
    return Fetch(offset, count, &p) && std::memcmp(p, pattern, count) == 0;
}

PacketBytes PacketBytes::Sub(std::size_t offset, std::size_t count) const {
    const std::uint8_t* p = nullptr;
    // A count of zero checks only the offset; the length is then clamped to what remains.
    if (!Fetch(offset, 0, &p))
        return {};
    const std::size_t rest = m_size - offset;
    return PacketBytes(p, count < rest ? count : rest);
}

}  // namespace ipx
