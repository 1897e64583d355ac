// The rows under the service table where no window shows them (the report
// command): newest first, names known ignoring case, each row with its record
// through a sort.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sap/SapDatagram.h"
#include "sap/ServiceRows.h"
#include "sap/ServiceTable.h"

namespace {

// One SAP response buffer with the given names (type = position + 1, hops = 9 - position).
std::vector<std::uint8_t> Buffer(const std::vector<std::string>& names) {
    std::vector<std::uint8_t> buffer(sap::kReceiveBufferSize, 0);
    buffer[1] = 2;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::uint8_t* slot = buffer.data() + sap::kOperationSize + k * sap::kSlotSize;
        slot[1] = static_cast<std::uint8_t>(k + 1);
        std::memcpy(slot + 2, names[k].data(), names[k].size());
        slot[63] = static_cast<std::uint8_t>(9 - k);
    }
    return buffer;
}

std::vector<std::string> Names(const sap::ServiceRows& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        const auto* item = static_cast<const sap::ServiceItem*>(list.GetItemData(row));
        names.emplace_back(item ? item->name : "(no record)");
    }
    return names;
}

TEST(ServiceRows, RowsNewestFirstAndNamesKnownIgnoringCaseBeforeAndAfterSort) {
    sap::ServiceRows list;
    int count = 0;
    sap::ServiceTable<sap::ServiceRows> table(list, count);
    ASSERT_TRUE(table.Scan(Buffer({"beta", "Alpha", "DELTA"}).data()));
    ASSERT_TRUE(table.Scan(Buffer({"ALPHA", "gamma", "delta", "Beta"}).data()));

    EXPECT_EQ(count, 4);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"gamma", "DELTA", "Alpha", "beta"}));
    EXPECT_TRUE(table.Contains("ALPHA"));
    EXPECT_TRUE(table.Contains("Gamma"));
    EXPECT_FALSE(table.Contains("gamm"));
    EXPECT_EQ(table.RecordAt(0)->type, 2u);  // gamma was the second slot
    EXPECT_EQ(table.RecordAt(3)->hops, 9);

    table.Sort(0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "beta", "DELTA", "gamma"}));
    // A later name goes on top of the sorted rows; one already there stays out.
    ASSERT_TRUE(table.Scan(Buffer({"epsilon", "Beta"}).data()));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"epsilon", "Alpha", "beta", "DELTA", "gamma"}));
    EXPECT_TRUE(table.Contains("EPSILON"));
    table.Clear();
    EXPECT_FALSE(table.Contains("beta"));
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(count, 0);
}

TEST(ServiceRows, SortKeepsEqualRowsInDisplayOrder) {
    sap::ServiceRows list;
    int count = 0;
    sap::ServiceTable<sap::ServiceRows> table(list, count);
    // All with type 1: sorting by type must leave them newest first.
    ASSERT_TRUE(table.Scan(Buffer({"one"}).data()));
    ASSERT_TRUE(table.Scan(Buffer({"two"}).data()));
    ASSERT_TRUE(table.Scan(Buffer({"three"}).data()));
    table.Sort(1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"three", "two", "one"}));
    table.ReleaseRecords();
}

// Rows and columns that are not there are refused, not read or written.
TEST(ServiceRows, OutOfRangeRowsAndColumnsAreRefused) {
    sap::ServiceRows list;
    EXPECT_EQ(list.InsertItem(-1, "x"), -1);
    EXPECT_EQ(list.InsertItem(1, "x"), -1);
    sap::ServiceItem bottom, below, top;
    ASSERT_EQ(list.InsertItem(0, "bottom"), 0);
    ASSERT_TRUE(list.SetItemData(0, &bottom));
    ASSERT_EQ(list.InsertItem(1, "below"), 1);
    ASSERT_TRUE(list.SetItemData(1, &below));
    ASSERT_EQ(list.InsertItem(0, "top"), 0);
    ASSERT_TRUE(list.SetItemData(0, &top));
    EXPECT_EQ(list.GetItemData(0), &top);
    EXPECT_EQ(list.GetItemData(1), &bottom);
    EXPECT_EQ(list.GetItemData(2), &below);
    EXPECT_FALSE(list.SetItemText(3, 0, "x"));
    EXPECT_FALSE(list.SetItemText(0, 4, "x"));
    EXPECT_FALSE(list.SetItemText(0, -1, "x"));
    EXPECT_FALSE(list.SetItemData(-1, &list));
    EXPECT_EQ(list.GetItemData(3), nullptr);
    EXPECT_EQ(list.GetItemData(-1), nullptr);
    EXPECT_FALSE(list.SortItems(nullptr, 0));
}

}  // namespace
