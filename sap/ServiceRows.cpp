#include "sap/ServiceRows.h"

#include <algorithm>
#include <new>

namespace sap {

int ServiceRows::InsertItem(int row, std::string_view text) {
    if (row < 0 || row > GetItemCount())
        return -1;
    try {
        Row added;
        added.texts[0] = std::string(text);
        m_rows.insert(m_rows.end() - row, std::move(added));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return row;
}

bool ServiceRows::SetItemText(int row, int column, std::string_view text) {
    if (!Valid(row) || column < 0 || column >= kColumns)
        return false;
    m_rows[StorageIndex(row)].texts[static_cast<std::size_t>(column)] = std::string(text);
    return true;
}

bool ServiceRows::SetItemData(int row, void* data) {
    if (!Valid(row))
        return false;
    m_rows[StorageIndex(row)].data = data;
    return true;
}

void* ServiceRows::GetItemData(int row) const {
    return Valid(row) ? m_rows[StorageIndex(row)].data : nullptr;
}

bool ServiceRows::DeleteAllItems() {
    std::vector<Row>().swap(m_rows);
    return true;
}

bool ServiceRows::SortItems(ListCompareFunc compare, std::intptr_t param) {
    if (!compare)
        return false;
    // Ascending in display order, equal rows keeping their order: in storage
    // (the reverse) that is descending, with equal rows still reversed.
    std::reverse(m_rows.begin(), m_rows.end());
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](const Row& a, const Row& b) { return compare(a.data, b.data, param) < 0; });
    std::reverse(m_rows.begin(), m_rows.end());
    return true;
}

std::string_view ServiceRows::Text(int row, int column) const {
    if (!Valid(row) || column < 0 || column >= kColumns)
        return {};
    return m_rows[StorageIndex(row)].texts[static_cast<std::size_t>(column)];
}

}  // namespace sap
