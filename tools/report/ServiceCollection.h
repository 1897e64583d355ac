#pragma once

#include <cstdint>
#include <vector>

#include "sap/ServiceRows.h"
#include "sap/ServiceTable.h"
#include "tools/report/DistinctNameCount.h"

namespace report {

// The services a run gathers: each distinct name once (ignoring case), newest
// first, as the window lists them, up to a limit. Names beyond the limit are
// counted, not stored, so that a flood of made-up names cannot take the
// memory of the machine.
class ServiceCollection {
public:
    explicit ServiceCollection(int limit);
    ~ServiceCollection();
    ServiceCollection(const ServiceCollection&) = delete;
    ServiceCollection& operator=(const ServiceCollection&) = delete;

    // Offers each entry of one received datagram. False when memory ran out
    // for a record; the services stored so far stay.
    bool Scan(const std::uint8_t* buffer);

    void Sort(int column) { m_table.Sort(column); }
    std::vector<const sap::ServiceItem*> RecordsInDisplayOrder() const {
        return m_table.RecordsInDisplayOrder();
    }
    // The services stored (the report's Object Count).
    int Count() const { return m_count; }
    int Limit() const { return m_limit; }
    // How many more distinct services came once the limit was reached:
    // exact up to DistinctNameCount::kExactNames, an estimate beyond.
    const DistinctNameCount& LeftOut() const { return m_leftOut; }

private:
    int m_limit;
    int m_count = 0;
    sap::ServiceRows m_rows;
    sap::ServiceTable<sap::ServiceRows> m_table{m_rows, m_count};
    DistinctNameCount m_leftOut;
};

}  // namespace report
