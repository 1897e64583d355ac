/*
 * Tests CListCtrl: insert positions, subitem texts and item data, a per-row text limit, batched
 * view updates, a stable sort by the program's comparison, header click notices and how texts are
 * shown. The fixture creates a report list with ID 1000 and two columns in a parent whose map
 * handles that list's column clicks. The list keeps its rows itself and tells its QTreeView model
 * later. Tests that read the model therefore call FlushViewUpdates or wait for the next frame.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "framework/ListCtrl.h"
#include "framework/WinApp.h"
#include "sap/ServiceListControl.h"

// Checked at compile time, so the list control stays usable by code written against
// sap::ServiceListControl.
static_assert(sap::ServiceListControl<CListCtrl>);

namespace {

class CListParent : public CWnd {
public:
    CListParent() { Attach(new QWidget, 0); }
    void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
        // iSubItem is the clicked column and idFrom the list's control ID.
        m_nClicked = reinterpret_cast<NM_LISTVIEW*>(pNMHDR)->iSubItem;
        m_nFrom = pNMHDR->idFrom;
        *pResult = 0;
    }
    int m_nClicked = -1;
    UINT m_nFrom = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CListParent, CWnd)
    ON_NOTIFY(LVN_COLUMNCLICK, 1000, OnColumnClick)
END_MESSAGE_MAP()

struct ListFixture : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect{0, 0, 470, 300}, &parent, 1000));
        list.InsertColumn(0, "Service Name", LVCFMT_LEFT, 185);
        list.InsertColumn(1, "Type", LVCFMT_LEFT, 46);
    }
    CListParent parent;
    CListCtrl list;
};

// Receives the two rows' item data, not their texts; here each datum is a C string. A zero result
// marks a tie.
int CompareText(const void* a, const void* b, std::intptr_t) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

}  // namespace

// Reads column 0 of every row in display order.
std::vector<std::string> Names(const CListCtrl& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.GetItemCount(); ++row)
        names.push_back(list.GetItemText(row, 0));
    return names;
}

TEST_F(ListFixture, TopInsertsComeFirstAndMiddleInsertsAndRenamesLandInPlace) {
    // Each insert at row 0 goes on top, so the last name inserted comes first. The high byte is
    // kept as it is.
    for (const char* name : {"alpha", "BETA", "Gamma\xC9"}) {
        ASSERT_EQ(list.InsertItem(0, name), 0);
    }
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Gamma\xC9", "BETA", "alpha"}));
    ASSERT_TRUE(list.SetItemText(1, 0, "beta2"));
    EXPECT_EQ(list.InsertItem(1, "middle"), 1);
    // Four rows exist here, so 99 lands at index 4.
    EXPECT_EQ(list.InsertItem(99, "end"), 4);  // past the end: appended
    // A negative index inserts nothing and returns -1.
    EXPECT_EQ(list.InsertItem(-1, "bad"), -1);
    EXPECT_FALSE(list.SetItemText(7, 0, "x"));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Gamma\xC9", "middle", "beta2", "alpha", "end"}));
}

TEST_F(ListFixture, SubitemTextsAreIndependentAndDataIsKept) {
    list.InsertItem(0, "name");
    // Subitems may be set in any order, and overwriting column 1 leaves the others alone.
    list.SetItemText(0, 3, "2");
    list.SetItemText(0, 1, "0004");
    list.SetItemText(0, 2, "00000001:000000000001:0451");
    list.SetItemText(0, 1, "0278");
    int record = 0;
    list.SetItemData(0, &record);
    EXPECT_EQ(list.GetItemText(0, 0), "name");
    EXPECT_EQ(list.GetItemText(0, 1), "0278");
    EXPECT_EQ(list.GetItemText(0, 2), "00000001:000000000001:0451");
    EXPECT_EQ(list.GetItemText(0, 3), "2");
    EXPECT_EQ(list.GetItemData(0), &record);
}

// A row holds at most 65,535 bytes of text in all; more is refused and the
// row's texts stay as they were.
TEST_F(ListFixture, TextsBeyondTheRowLimitAreRefusedWhole) {
    // 65,536 bytes is one over the limit.
    EXPECT_EQ(list.InsertItem(0, std::string(65536, 'n')), -1);
    // 65,530 bytes leave 5. "0004" fits (65,534), the 26-byte address does not, and "1" brings the
    // row to exactly 65,535.
    ASSERT_EQ(list.InsertItem(0, std::string(65530, 'n')), 0);
    EXPECT_TRUE(list.SetItemText(0, 1, "0004"));
    EXPECT_FALSE(list.SetItemText(0, 2, "00000001:000000000001:0451"));
    EXPECT_TRUE(list.SetItemText(0, 3, "1"));
    EXPECT_EQ(list.GetItemText(0, 0), std::string(65530, 'n'));
    EXPECT_EQ(list.GetItemText(0, 1), "0004");
    EXPECT_EQ(list.GetItemText(0, 2), "");
    EXPECT_EQ(list.GetItemText(0, 3), "1");
    // Shrinking the name to 5 bytes frees room: 5 + 4 + 26 + 1 = 36 bytes in all.
    EXPECT_TRUE(list.SetItemText(0, 0, "short"));
    EXPECT_TRUE(list.SetItemText(0, 2, "00000001:000000000001:0451"));
    EXPECT_EQ(list.GetItemText(0, 2), "00000001:000000000001:0451");
    EXPECT_EQ(list.GetItemText(0, 3), "1");
}

TEST_F(ListFixture, ManyInsertsReachTheViewAsOneBlockPerFrame) {
    auto* view = static_cast<QTreeView*>(list.GetWidget());
    int insertSignals = 0;
    // Counts how often the model announces new rows; one signal for 5,000 inserts shows they
    // reached the view as a single block.
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&insertSignals] { ++insertSignals; });
    for (int i = 0; i < 5000; ++i) {
        list.InsertItem(0, AfxFormat("S%d", i));
    }
    EXPECT_EQ(list.GetItemCount(), 5000);
    EXPECT_EQ(list.GetViewRowCount(), 0);  // the view has not been told yet
    // The list answers from its own rows before the view is told.
    EXPECT_EQ(list.GetItemText(0, 0), "S4999");
    // The view hears of them on the next frame; a busy machine may take longer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.GetViewRowCount() == 5000; }, 5000));
    EXPECT_EQ(insertSignals, 1);
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), "S4999");
    // Clearing empties the list and the view at once, with no wait.
    ASSERT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetViewRowCount(), 0);
}

TEST_F(ListFixture, SortUsesTheProgramsComparisonAndIsRepeatable) {
    // Static storage keeps the data pointers valid while rows hold them. a and a2 have equal
    // contents but are different pointers, so only the comparison makes them a tie.
    static char b[] = "b", a[] = "a", c[] = "c", a2[] = "a";
    const char* names[] = {"B1", "A1", "C1", "A2"};
    // Inserted at row 0 in turn, the display order before sorting is A2, C1, A1, B1.
    char* data[] = {b, a, c, a2};
    for (int i = 0; i < 4; ++i) {
        list.InsertItem(0, names[i]);
        list.SetItemData(0, data[i]);
    }
    for (int round = 0; round < 2; ++round) {
        // The second round sorts rows that are already sorted and must not swap the tie.
        ASSERT_TRUE(list.SortItems(&CompareText, 0));
        // Ties keep their display order: A2 was above A1.
        EXPECT_EQ(list.GetItemText(0, 0), "A2");
        EXPECT_EQ(list.GetItemText(1, 0), "A1");
        EXPECT_EQ(list.GetItemText(2, 0), "B1");
        EXPECT_EQ(list.GetItemText(3, 0), "C1");
    }
}

TEST_F(ListFixture, SortOfManyRowsWithTiesMatchesAStableSortAndKeepsRowsWhole) {
    // Keys from a small range give long permutation cycles and many ties; every
    // seventh row has a text too long to live inside its row.
    constexpr int kRows = 3000;
    std::vector<std::string> keys;
    for (int i = 0; i < kRows; ++i)
        keys.push_back(std::string(1, static_cast<char>('a' + (i * 7919) % 23)));
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'S');
        if (i % 7 == 0)
            name.append(150, 'x');
        names.push_back(name);
        ASSERT_EQ(list.InsertItem(0, name), 0);
        list.SetItemText(0, 1, std::to_string(i));
        // keys is fully built before this loop and never changed, so these pointers into its
        // strings stay valid.
        list.SetItemData(0, keys[static_cast<std::size_t>(i)].data());
    }
    // The expected order: display order (newest first), stably sorted by key.
    std::vector<int> expected;
    // Rows were inserted at the top, so the display runs from the last index down.
    for (int i = kRows - 1; i >= 0; --i)
        expected.push_back(i);
    std::stable_sort(expected.begin(), expected.end(), [&keys](int a, int b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    ASSERT_TRUE(list.SortItems(&CompareText, 0));
    for (int row = 0; row < kRows; ++row) {
        const int i = expected[static_cast<std::size_t>(row)];
        ASSERT_EQ(list.GetItemText(row, 0), names[static_cast<std::size_t>(i)]) << "row " << row;
        ASSERT_EQ(list.GetItemText(row, 1), std::to_string(i));
        // Item data must move with its row, like both texts.
        ASSERT_EQ(list.GetItemData(row), static_cast<void*>(keys[static_cast<std::size_t>(i)].data()));
    }
}

TEST_F(ListFixture, HeaderClickNotifiesTheParentAndTextsDisplaySafely) {
    auto* view = static_cast<QTreeView*>(list.GetWidget());
    // Emitting the header signal stands in for a user's click; processEvents delivers the
    // resulting notice to the parent.
    emit view->header()->sectionClicked(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.m_nClicked, 1);
    EXPECT_EQ(parent.m_nFrom, 1000u);
    EXPECT_EQ(list.GetColumnWidth(0), 185);
    EXPECT_EQ(list.GetColumnHeading(1), "Type");
    // A four-byte text holding a newline and a NUL.
    list.InsertItem(0, std::string("a\nb\0", 4));
    // Pushes pending rows to the model now, instead of on the next frame.
    list.FlushViewUpdates();
    // The newline and the NUL each show as U+FFFD; the other bytes are kept.
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(),
              QString::fromUtf8("a\uFFFDb\uFFFD"));
    EXPECT_FALSE(view->model()->flags(view->model()->index(0, 0)) & Qt::ItemIsEditable);
}
