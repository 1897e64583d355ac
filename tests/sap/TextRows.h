/*
 * Keeps each row as four column texts plus an untyped data pointer in a vector, answering the same
 * calls the service table makes on the window's list control. Every index is checked first, so a
 * row or column out of range gives -1, false, null or an empty view rather than touching the
 * vector. Sorting goes through the table's own compare function on the rows' data pointers.
 */
#pragma once

// A list that keeps the column texts the service table gives it, as the
// window's list control shows them, so that tests can read them back.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sap/ServiceListControl.h"

class TextRows {
public:
    int InsertItem(int row, std::string_view text) {
        // The position may equal the row count, which appends: with 3 rows, row 3 appends and row
        // 4 returns -1.
        if (row < 0 || row > GetItemCount())
            return -1;
        // Only column 0 gets text here; the other columns start empty and the data pointer null
        // until set.
        Row added;
        added.texts[0] = std::string(text);
        m_rows.insert(m_rows.begin() + row, std::move(added));
        return row;
    }
    bool SetItemText(int row, int column, std::string_view text) {
        if (!Valid(row) || column < 0 || column >= kColumns)
            return false;
        m_rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)] = std::string(text);
        return true;
    }
    bool SetItemData(int row, void* data) {
        if (!Valid(row))
            return false;
        m_rows[static_cast<std::size_t>(row)].data = data;
        return true;
    }
    void* GetItemData(int row) const {
        return Valid(row) ? m_rows[static_cast<std::size_t>(row)].data : nullptr;
    }
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    bool DeleteAllItems() {
        m_rows.clear();
        return true;
    }
    bool SortItems(sap::ListCompareFunc compare, std::intptr_t param) {
        // stable_sort keeps rows that compare equal in their present order, so sorting the same
        // column twice gives the same order; compare sees only data pointers, never the texts.
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const Row& a, const Row& b) { return compare(a.data, b.data, param) < 0; });
        return true;
    }

    // A row's text; empty for a row or column that is not there.
    std::string_view Text(int row, int column) const {
        if (!Valid(row) || column < 0 || column >= kColumns)
            return {};
        return m_rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
    }

private:
    static constexpr int kColumns = 4;
    struct Row {
        std::array<std::string, kColumns> texts;
        void* data = nullptr;
    };
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }

    std::vector<Row> m_rows;
};

// Fails the build if TextRows stops meeting what the service table needs of a list.
static_assert(sap::ServiceListControl<TextRows>);
