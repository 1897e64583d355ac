#include "sap/SapWire.h"

#include <algorithm>
#include <cstring>

#include "util/BigEndian.h"

namespace sap {

// A name field whose 48 bytes hold no NUL is taken as all 48 bytes: the read
// stays inside the field, and the service is still listed (the report cuts it
// to its 47-character column).
std::string_view SlotName(const std::uint8_t* slot) {
    const char* name = reinterpret_cast<const char*>(slot + kNameOffset);
    const void* nul = std::memchr(name, '\0', kNameFieldSize);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : kNameFieldSize;
    return {name, length};
}

SapEntry DecodeSlot(const std::uint8_t* slot) {
    SapEntry entry;
    entry.name = SlotName(slot);
    entry.type = util::ReadBigEndian16(slot + kTypeOffset);
    std::memcpy(entry.network.data(), slot + kNetworkOffset, entry.network.size());
    std::memcpy(entry.node.data(), slot + kNodeOffset, entry.node.size());
    entry.socket = util::ReadBigEndian16(slot + kSocketOffset);
    entry.hops = util::ReadBigEndian16(slot + kHopsOffset);
    return entry;
}

void EncodeSlot(const SapEntry& entry, std::uint8_t* slot) {
    util::WriteBigEndian16(slot + kTypeOffset, entry.type);
    const std::size_t nameLength = std::min(entry.name.size(), kNameFieldSize);
    std::copy_n(entry.name.data(), nameLength, slot + kNameOffset);
    std::fill(slot + kNameOffset + nameLength, slot + kNameOffset + kNameFieldSize, std::uint8_t{0});
    std::copy(entry.network.begin(), entry.network.end(), slot + kNetworkOffset);
    std::copy(entry.node.begin(), entry.node.end(), slot + kNodeOffset);
    util::WriteBigEndian16(slot + kSocketOffset, entry.socket);
    util::WriteBigEndian16(slot + kHopsOffset, entry.hops);
}

}  // namespace sap
