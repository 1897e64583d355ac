#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "sap/NameSet.h"
#include "sap/SapDatagram.h"
#include "sap/ServiceItem.h"
#include "sap/ServiceItemStore.h"
#include "sap/ServiceListControl.h"

namespace sap {

enum class AddResult { Added, Ignored, OutOfMemory };

// The table of distinct services, kept as the rows of a list control: one row
// per name (ignoring case), newest at the top, each with its record. The count
// lives with the owner (the main window) and always equals the rows added since
// the last Clear. The names seen are kept here, beside the rows: rows come
// only from Add and go only with Clear, so the list below needs no search. One
// table serves its list for the list's whole life, from an empty list on.
template <ServiceListControl List>
class ServiceTable {
public:
    ServiceTable(List& list, int& serviceCount) : m_list(list), m_serviceCount(serviceCount) {}
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    // The first advertisement of a name fixes its row; later ones are ignored.
    // Nothing in the table changes unless the row with its record can be made;
    // a row whose other texts then run out of memory keeps its record and
    // counts, and OutOfMemory is still returned.
    AddResult Add(const std::uint8_t* slot);

    // Offers every slot with a non-empty name to Add, in slot order. False when a
    // record could not be created; the scan stops there, rows added so far stay.
    bool Scan(const std::uint8_t* buffer);

    // Whether a row has this name, ignoring the case of A-Z.
    bool Contains(std::string_view name) const { return m_names.Contains(name); }
    int RowCount() const { return m_list.GetItemCount(); }
    const ServiceItem* RecordAt(int row) const {
        return static_cast<const ServiceItem*>(m_list.GetItemData(row));
    }
    std::vector<const ServiceItem*> RecordsInDisplayOrder() const;

    // Destroys every row's record. The rows stay, with their references cleared
    // so that a second release cannot free a record twice.
    void ReleaseRecords();
    void Clear();
    void Sort(int column) { m_list.SortItems(&CompareServiceItems, column); }

private:
    List& m_list;
    int& m_serviceCount;
    NameSet m_names;
};

template <ServiceListControl List>
AddResult ServiceTable<List>::Add(const std::uint8_t* slot) {
    const std::string_view name = SlotName(slot);
    if (m_names.Contains(name))
        return AddResult::Ignored;

    ServiceItem* item = CreateServiceItem();
    if (!item)
        return AddResult::OutOfMemory;
    const SapEntry entry = DecodeSlot(slot);
    try {
        item->name.assign(entry.name);
        item->type = entry.type;
        item->address = AddressText(entry);
        item->hops = entry.hops;
        m_names.Reserve(name.size());
        if (m_list.InsertItem(0, item->name) != 0) {
            DestroyServiceItem(item);
            return AddResult::OutOfMemory;
        }
    } catch (const std::bad_alloc&) {
        DestroyServiceItem(item);
        return AddResult::OutOfMemory;
    }
    // The row owns its record from here on, so that memory running out for
    // a text cannot leave a row without one (the report and Clear go by it).
    m_names.Insert(name);
    m_list.SetItemData(0, item);
    ++m_serviceCount;
    if constexpr (ShowsTexts<List>()) {
        try {
            m_list.SetItemText(0, 1, TypeText(entry.type));
            m_list.SetItemText(0, 2, item->address);
            m_list.SetItemText(0, 3, HopsText(entry.hops));
        } catch (const std::bad_alloc&) {
            return AddResult::OutOfMemory;
        }
    }
    return AddResult::Added;
}

template <ServiceListControl List>
bool ServiceTable<List>::Scan(const std::uint8_t* buffer) {
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        const std::uint8_t* slot = SlotAt(buffer, k);
        if (SlotName(slot).empty())
            continue;
        if (Add(slot) == AddResult::OutOfMemory)
            return false;
    }
    return true;
}

template <ServiceListControl List>
std::vector<const ServiceItem*> ServiceTable<List>::RecordsInDisplayOrder() const {
    const int count = RowCount();
    std::vector<const ServiceItem*> records;
    records.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int row = 0; row < count; ++row)
        records.push_back(RecordAt(row));
    return records;
}

template <ServiceListControl List>
void ServiceTable<List>::ReleaseRecords() {
    const int count = RowCount();
    for (int row = 0; row < count; ++row) {
        auto* item = static_cast<ServiceItem*>(m_list.GetItemData(row));
        if (!item)
            continue;
        DestroyServiceItem(item);
        m_list.SetItemData(row, nullptr);
    }
}

template <ServiceListControl List>
void ServiceTable<List>::Clear() {
    ReleaseRecords();
    m_list.DeleteAllItems();
    m_names.Clear();
    m_serviceCount = 0;
}

}  // namespace sap
