/*
 * Lets tests fill a receive buffer one slot at a time. A SapSlotSpec, with defaults for every
 * field but the name, is copied field by field into a sap::SapEntry, and sap::EncodeSlot writes
 * that entry at the position sap::SlotAt gives for slot k.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sap/SapDatagram.h"

// Builds receive buffers slot by slot, the way a SAP response lays them out.
struct SapSlotSpec {
    std::string_view name;
    std::uint16_t type = 4;
    std::array<std::uint8_t, 4> network{0, 0, 0, 1};
    std::array<std::uint8_t, 6> node{0, 0, 0, 0, 0, 1};
    std::uint16_t socket = 0x0451;
    std::uint16_t hops = 1;
};

using SapBuffer = std::array<std::uint8_t, sap::kReceiveBufferSize>;

// k is not range-checked here; the slot's place in the buffer comes from sap::SlotAt alone.
inline void WriteSlot(SapBuffer& buffer, std::size_t k, const SapSlotSpec& slotSpec) {
    sap::SapEntry entry;
    entry.name = slotSpec.name;
    entry.type = slotSpec.type;
    entry.network = slotSpec.network;
    entry.node = slotSpec.node;
    entry.socket = slotSpec.socket;
    entry.hops = slotSpec.hops;
    sap::EncodeSlot(entry, sap::SlotAt(buffer.data(), k));
}
