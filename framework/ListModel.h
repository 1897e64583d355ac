#pragma once

// The rows of a list view and their Qt model (framework-internal).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QTimer>

#include "framework/InlineText.h"
#include "framework/KeyedHash.h"

class ListModel : public QAbstractTableModel {
public:
    static constexpr int kMaxColumns = 4;

    explicit ListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int AddColumn(int nCol, const QString& heading, int format);
    QString Heading(int nCol) const;

    int Count() const { return static_cast<int>(m_rows.size()); }
    int Find(std::string_view text) const;
    int Insert(int item, std::string_view text);
    bool SetText(int item, int column, std::string_view text);
    std::string Text(int item, int column) const;
    bool SetData(int item, void* data);
    void* Data(int item) const;
    void Clear();
    void Sort(int (*compare)(const void*, const void*, std::intptr_t), std::intptr_t param);
    void Flush();

    // The longest distance of an indexed row from its hash's home slot: what
    // the costliest search walks. Stays small whatever names arrive.
    int LongestProbe() const;
    // The hash key that models created from now on start with (random per
    // process otherwise): lets a test play an attacker who knows the key.
    static void SetInitialHashKey(const afx::HashKey& key);

private:
    // One row: its texts end to end, and where each ends. Two cache lines; a
    // search that found the row's tag in the index reads only the first:
    // where column 0 ends, and its text.
    struct alignas(64) Row {
        std::uint16_t end[kMaxColumns - 1] = {};
        InlineText text;
        void* data = nullptr;
    };
    static_assert(sizeof(Row) == 128);

    // Rows are stored bottom first, so the top row is the back of the vector
    // and inserting at the top appends.
    std::size_t Slot(int item) const { return m_rows.size() - 1 - static_cast<std::size_t>(item); }
    static std::string_view Column(const Row& row, int column);
    std::uint64_t HashFolded(std::string_view text) const { return afx::FoldedSipHash(m_hashKey, text); }
    static bool EqualFolded(std::string_view a, std::string_view b);

    // Open-addressing index of the rows by folded column-0 text. A slot holds
    // a vector position (-1 when empty) and the top half of the row's hash, so
    // that a probe past other rows compares tags in the index and reads no
    // row: at tens of thousands of rows each row read is a cache miss.
    struct IndexEntry {
        std::int32_t pos = -1;
        std::uint32_t tag = 0;
    };
    static std::uint32_t HashTag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    void IndexAdd(std::uint32_t pos);
    void IndexRemove(std::uint32_t pos);
    void IndexRebuild();
    // After an insert probed too far: a fresh key, at most once per doubling
    // of the rows, so that no set of names keeps its chains long for good.
    void IndexRekey();

    std::vector<Row> m_rows;
    std::vector<IndexEntry> m_index;
    std::size_t m_indexMask = 0;
    afx::HashKey m_hashKey;
    std::size_t m_rowsAtRekey = 0;
    std::vector<QString> m_headings;
    std::vector<int> m_formats;
    int m_pending = 0;  // rows at the top the view has not been told about
    QTimer m_flushTimer;
};
