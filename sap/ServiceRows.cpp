/*
 * Keeps the record pointers of the table's rows in a vector, newest last. It answers the
 * list-control calls by translating display rows to storage indices.
 */
#include "sap/ServiceRows.h"

#include <algorithm>
#include <new>

namespace sap {

int ServiceRows::InsertItem(int row, std::string_view) {
    if (row < 0 || row > GetItemCount())
        return -1;
    try {
        // Inserting at end()-row puts display row r at storage index size-1-r after the insert.
        // Row 0 becomes a push_back, and row 2 of 5 lands at index 3, which is 6-1-2.
        m_rows.insert(m_rows.end() - row, nullptr);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return row;
}

bool ServiceRows::SetItemText(int row, int column, std::string_view) const {
    // No text is stored; the call only reports whether the cell exists.
    return Valid(row) && column >= 0 && column < kColumns;
}

bool ServiceRows::SetItemData(int row, void* data) {
    if (!Valid(row))
        return false;
    m_rows[StorageIndex(row)] = data;
    return true;
}

void* ServiceRows::GetItemData(int row) const { return Valid(row) ? m_rows[StorageIndex(row)] : nullptr; }

bool ServiceRows::DeleteAllItems() {
    // Swapping with an empty vector also gives back the capacity.
    std::vector<void*>().swap(m_rows);
    return true;
}

bool ServiceRows::SortItems(ListCompareFunc compare, std::intptr_t param) {
    if (!compare)
        return false;
    // Ascending in display order, equal rows keeping their order: in storage
    // (the reverse) that is descending, with equal rows still reversed.
    std::reverse(m_rows.begin(), m_rows.end());
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](const void* a, const void* b) { return compare(a, b, param) < 0; });
    std::reverse(m_rows.begin(), m_rows.end());
    return true;
}

}  // namespace sap
