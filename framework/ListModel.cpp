/*
 * Keeps a list's rows in a vector stored bottom first and presents them to Qt as a flat table.
 * Rows inserted at item 0 are not announced at once: m_pending counts them, and rowCount and data
 * hide them by offsetting view rows. A one-frame single-shot timer, or a call to Flush, then
 * announces them together at row 0. Any other insert flushes first, and Clear and Sort reset the
 * view, so view rows and item numbers agree again.
 */
#include "framework/ListModel.h"

#include <algorithm>

#include "framework/AfxTypes.h"
#include "framework/Ansi.h"

namespace afx {

namespace {
constexpr int kFrameMs = 16;
}  // namespace

// Insert starts it only when idle, so a burst of top inserts is announced once, about 16 ms after
// the first.
ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFrameMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count() - m_pending;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    // Pending rows sit above every row the view knows: with 3 pending, view row 0 is item 3.
    const int item = index.row() + m_pending;
    if (!index.isValid() || item >= Count()) {
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        return afx::AnsiToDisplayLine(Column(m_rows[Slot(item)], index.column()));
    }
    if (role == Qt::TextAlignmentRole && index.column() < static_cast<int>(m_formats.size())) {
        const int f = m_formats[static_cast<std::size_t>(index.column())];
        return QVariant::fromValue(Qt::Alignment((f == LVCFMT_RIGHT    ? Qt::AlignRight
                                                  : f == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft) |
                                                 Qt::AlignVCenter));
    }
    return QVariant();
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(m_headings.size())) {
        return m_headings[static_cast<std::size_t>(section)];
    }
    return QVariant();
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

int ListModel::AddColumn(int nCol, const QString& heading, int format) {
    // Only headings and formats are inserted; row texts are addressed by column number and do not
    // move. With two columns, nCol 7 becomes 2.
    if (static_cast<int>(m_headings.size()) >= kMaxColumns || nCol < 0) {
        return -1;
    }
    nCol = std::min(nCol, static_cast<int>(m_headings.size()));
    beginInsertColumns(QModelIndex(), nCol, nCol);
    m_headings.insert(m_headings.begin() + nCol, heading);
    m_formats.insert(m_formats.begin() + nCol, format);
    endInsertColumns();
    return nCol;
}

QString ListModel::Heading(int nCol) const {
    return nCol >= 0 && nCol < static_cast<int>(m_headings.size())
               ? m_headings[static_cast<std::size_t>(nCol)]
               : QString();
}

std::string_view ListModel::Column(const Row& row, int column) {
    if (column < 0 || column >= kMaxColumns) {
        return {};
    }
    // With ends {2, 5, 5} and text "abxyz", column 0 is "ab", column 1 is "xyz" and columns 2 and
    // 3 are empty.
    const std::size_t begin = column == 0 ? 0 : row.end[column - 1];
    const std::size_t end = column == kMaxColumns - 1 ? row.text.size() : row.end[column];
    return std::string_view(row.text).substr(begin, end - begin);
}

int ListModel::Insert(int item, std::string_view text) {
    if (item < 0 || text.size() > kMaxRowBytes) {
        return -1;
    }
    item = std::min(item, Count());
    Row row;
    row.text.assign(text);
    // Setting all ends to the text's size puts the whole text in column 0.
    for (auto& e : row.end) {
        e = static_cast<std::uint16_t>(text.size());
    }
    // Appending is the O(1) top insert; the view learns of it only at the next flush.
    if (item == 0) {
        m_rows.push_back(std::move(row));
        ++m_pending;
        if (!m_flushTimer.isActive()) {
            m_flushTimer.start();
        }
        return 0;
    }
    // The view must know every row before beginInsertRows, or its row numbers would differ from
    // item numbers. Item k goes to vector index size - k; item Count goes to the front and moves
    // every row.
    Flush();
    beginInsertRows(QModelIndex(), item, item);
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(m_rows.size() - item), std::move(row));
    endInsertRows();
    return item;
}

bool ListModel::SetText(int item, int column, std::string_view text) {
    if (item < 0 || item >= Count() || column < 0 || column >= kMaxColumns) {
        return false;
    }
    Row& row = m_rows[Slot(item)];
    const std::size_t begin = column == 0 ? 0 : row.end[column - 1];
    const std::size_t end = column == kMaxColumns - 1 ? row.text.size() : row.end[column];
    if (row.text.size() - (end - begin) + text.size() > kMaxRowBytes) {
        return false;
    }
    row.text.replace(begin, end - begin, text);
    // Each end from this column on shifts by the change in length: with ends {2, 2, 2}, setting
    // column 1 from empty to "xyz" gives {2, 5, 5}.
    const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(end - begin);
    for (int c = column; c < kMaxColumns - 1; ++c) {
        row.end[c] = static_cast<std::uint16_t>(row.end[c] + delta);
    }
    // A pending row has no view row yet; the flush shows its new text.
    if (item >= m_pending) {
        const QModelIndex changed = index(item - m_pending, column);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
    return true;
}

std::string ListModel::Text(int item, int column) const {
    if (item < 0 || item >= Count()) {
        return {};
    }
    return std::string(Column(m_rows[Slot(item)], column));
}

bool ListModel::SetData(int item, void* data) {
    if (item < 0 || item >= Count()) {
        return false;
    }
    m_rows[Slot(item)].data = data;
    return true;
}

void* ListModel::Data(int item) const {
    return item >= 0 && item < Count() ? m_rows[Slot(item)].data : nullptr;
}

void ListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    // Frees the rows' buffer. The timer is stopped because no rows remain pending.
    m_rows.shrink_to_fit();
    m_pending = 0;
    m_flushTimer.stop();
    endResetModel();
}

void ListModel::Sort(int (*compare)(const void*, const void*, std::intptr_t), std::intptr_t param) {
    beginResetModel();
    // The reset makes the view reread every row, so pending rows need no insert notice.
    m_pending = 0;
    m_flushTimer.stop();
    // Stable, in display order, so that sorting twice gives the same order.
    // What moves while sorting is a small key per row, not the rows.
    struct Key {
        void* data;
        std::uint32_t pos;
    };
    std::vector<Key> keys;
    keys.reserve(m_rows.size());
    // Walking from the back of the vector makes the keys run from the top row down.
    for (std::size_t pos = m_rows.size(); pos-- > 0;) {
        keys.push_back(Key{m_rows[pos].data, static_cast<std::uint32_t>(pos)});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const Key& a, const Key& b) { return compare(a.data, b.data, param) < 0; });
    // Rows are stored bottom first: the last key's row goes first.
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        sorted.push_back(std::move(m_rows[key->pos]));
    }
    m_rows = std::move(sorted);
    endResetModel();
}

void ListModel::Flush() {
    m_flushTimer.stop();
    if (m_pending == 0) {
        return;
    }
    // m_pending drops to zero between begin and end, as Qt's model contract asks, so the rows
    // appear to rowCount within the announced insertion: rows 0 to 3 for 4 pending.
    beginInsertRows(QModelIndex(), 0, m_pending - 1);
    m_pending = 0;
    endInsertRows();
}

}  // namespace afx
