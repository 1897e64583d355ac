#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sap/ServiceListControl.h"

namespace sap {

// The rows of the service table where no window shows them (the report
// command, tests): four texts and the record reference each. The table always
// inserts at the top, so rows are stored oldest first (display row r lives at
// storage index size-1-r) and an insert at the top is a push_back.
class ServiceRows {
public:
    int InsertItem(int row, std::string_view text);
    bool SetItemText(int row, int column, std::string_view text);
    bool SetItemData(int row, void* data);
    void* GetItemData(int row) const;
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    bool DeleteAllItems();
    bool SortItems(ListCompareFunc compare, std::intptr_t param);

    // A row's text; empty for a row or column that is not there.
    std::string_view Text(int row, int column) const;

private:
    static constexpr int kColumns = 4;
    struct Row {
        std::array<std::string, kColumns> texts;
        void* data = nullptr;
    };

    std::size_t StorageIndex(int row) const { return m_rows.size() - 1 - static_cast<std::size_t>(row); }
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }

    std::vector<Row> m_rows;
};

static_assert(ServiceListControl<ServiceRows>);

}  // namespace sap
