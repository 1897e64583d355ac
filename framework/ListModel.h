#pragma once

// The rows of a list view and their Qt model (framework-internal).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractTableModel>
#include <QTimer>

namespace afx {

class ListModel : public QAbstractTableModel {
public:
    static constexpr int kMaxColumns = 4;
    // A row's texts together: where each ends is kept in 16 bits.
    static constexpr std::size_t kMaxRowBytes = 0xFFFF;

    explicit ListModel(QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int AddColumn(int nCol, const QString& heading, int format);
    QString Heading(int nCol) const;

    int Count() const { return static_cast<int>(m_rows.size()); }
    int Insert(int item, std::string_view text);
    bool SetText(int item, int column, std::string_view text);
    std::string Text(int item, int column) const;
    bool SetData(int item, void* data);
    void* Data(int item) const;
    void Clear();
    void Sort(int (*compare)(const void*, const void*, std::intptr_t), std::intptr_t param);
    void Flush();

private:
    // One row: its texts end to end, and where each ends.
    struct Row {
        std::uint16_t end[kMaxColumns - 1] = {};
        std::string text;
        void* data = nullptr;
    };

    // Rows are stored bottom first, so the top row is the back of the vector
    // and inserting at the top appends.
    std::size_t Slot(int item) const { return m_rows.size() - 1 - static_cast<std::size_t>(item); }
    static std::string_view Column(const Row& row, int column);

    std::vector<Row> m_rows;
    std::vector<QString> m_headings;
    std::vector<int> m_formats;
    int m_pending = 0;  // rows at the top the view has not been told about
    QTimer m_flushTimer;
};

}  // namespace afx
