#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sap/ServiceListControl.h"

namespace sap {

// The rows of the service table where no window shows them (the report
// command): the record reference of each row and nothing else, since every
// text a report writes comes from the record. The table always inserts at the
// top, so rows are stored oldest first (display row r lives at storage index
// size-1-r) and an insert at the top is a push_back.
class ServiceRows {
public:
    static constexpr bool kShowsTexts = false;

    // The text of a new row, and those that SetItemText gives, are not kept.
    int InsertItem(int row, std::string_view text);
    bool SetItemText(int row, int column, std::string_view text) const;
    bool SetItemData(int row, void* data);
    void* GetItemData(int row) const;
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    bool DeleteAllItems();
    bool SortItems(ListCompareFunc compare, std::intptr_t param);

private:
    static constexpr int kColumns = 4;

    std::size_t StorageIndex(int row) const { return m_rows.size() - 1 - static_cast<std::size_t>(row); }
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }

    std::vector<void*> m_rows;
};

static_assert(ServiceListControl<ServiceRows>);

}  // namespace sap
