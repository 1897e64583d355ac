/*
 * Holds rows in display order as four column texts plus a data pointer. Lookups are linear. Two
 * switches make inserts or text updates fail on purpose, so tests can drive error paths.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "sap/ServiceListControl.h"

// A plain list control for tests: rows in display order, linear search.
class InMemoryList {
public:
    struct Row {
        std::array<std::string, 4> texts;
        void* data = nullptr;
    };

    // Matches only column 0 and returns the first matching row, or -1 when none matches.
    int FindItemNoCase(std::string_view text) const {
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (EqualNoCase(m_rows[i].texts[0], text)) return static_cast<int>(i);
        return -1;
    }
    int InsertItem(int row, std::string_view text) {
        // A row equal to the current count appends at the end; any other out-of-range row, or the
        // insert switch being on, returns -1.
        if (m_failInserts || row < 0 || row > GetItemCount()) return -1;
        Row added;
        added.texts[0] = std::string(text);
        m_rows.insert(m_rows.begin() + row, std::move(added));
        return row;
    }
    bool SetItemText(int row, int column, std::string_view text) {
        // The throw comes before the bounds check, so an invalid row still throws while the switch
        // is on.
        if (m_failTexts) throw std::bad_alloc();  // as copying the text would, out of memory
        if (!Valid(row) || column < 0 || column > 3) return false;
        m_rows[row].texts[column] = std::string(text);
        return true;
    }
    bool SetItemData(int row, void* data) {
        if (!Valid(row)) return false;
        m_rows[row].data = data;
        return true;
    }
    void* GetItemData(int row) const { return Valid(row) ? m_rows[row].data : nullptr; }
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    bool DeleteAllItems() {
        m_rows.clear();
        return true;
    }
    bool SortItems(sap::ListCompareFunc compare, std::intptr_t param) {
        // Compares the data pointers, not the texts. The sort is stable, so rows the callback
        // ranks equal keep their order.
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
            return compare(a.data, b.data, param) < 0;
        });
        return true;
    }

    const std::string& Text(int row, int column) const { return m_rows.at(row).texts.at(column); }
    void FailInserts(bool fail) { m_failInserts = fail; }
    void FailTexts(bool fail) { m_failTexts = fail; }

private:
    static bool EqualNoCase(std::string_view a, std::string_view b) {
        // Only ASCII A-Z fold; bytes at or above 0x80 and the neighbours of the letters compare
        // exactly.
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
    }
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }

    std::vector<Row> m_rows;
    bool m_failInserts = false;
    bool m_failTexts = false;
};

// Fails the build unless InMemoryList satisfies the ServiceListControl concept.
static_assert(sap::ServiceListControl<InMemoryList>);
