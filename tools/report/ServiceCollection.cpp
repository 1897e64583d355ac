/*
 * Offers every slot of one received SAP datagram to the service table, skipping empty and
 * already-known names, and only counts new names once the stored count reaches the limit.
 */
#include "tools/report/ServiceCollection.h"

#include "sap/SapWire.h"

namespace report {

ServiceCollection::ServiceCollection(int limit) : m_limit(limit) {}

ServiceCollection::~ServiceCollection() { m_table.ReleaseRecords(); }

bool ServiceCollection::Scan(const std::uint8_t* buffer) {
    for (std::size_t k = 0; k < sap::kSlotCount; ++k) {
        const std::uint8_t* slot = sap::SlotAt(buffer, k);
        const std::string_view name = sap::SlotName(slot);
        if (name.empty() || m_table.Contains(name))
            continue;
        if (m_count >= m_limit) {
            m_leftOut.Add(name);
            continue;
        }
        // The first failed add returns at once, so later slots of this datagram are not offered.
        if (m_table.Add(slot) == sap::AddResult::OutOfMemory)
            return false;
    }
    return true;
}

}  // namespace report
