/*
 * Benchmarks the service data path without a window: a capture drained through
 * report::GatherForReport into a ServiceTable, then sorting and clearing the resulting rows, plus
 * synthetic tables for memory per row and per-add cost. Each measurement builds a fresh
 * four-column CListCtrl through NewList and wraps it in a ServiceTable that shares a row count.
 * Timings are medians of repeated runs and go out through PrintFigure.
 */
#include "bench/DataBench.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchReport.h"
#include "framework/ListCtrl.h"
#include "sap/ServiceTable.h"
#include "tools/common/StopSignal.h"
#include "tools/report/SapGathering.h"

namespace {

// Drains the capture through the library, as the report command gathers;
// returns datagrams and counts the entries offered to the table.
long DrainCapture(const std::string& capturePath, CListCtrl& list, int& count, long& entries) {
    // The IPX library reads its transport from TOLVSIPX, so the capture is named there as
    // file:PATH, overwriting any earlier value.
    setenv("TOLVSIPX", ("file:" + capturePath).c_str(), 1);
    sap::ServiceTable<CListCtrl> table(list, count);
    long datagrams = 0;
    const tools::StopSignal stop;
    const report::GatherResult result =
        report::GatherForReport(report::GatherLimits{}, stop, [&](const std::uint8_t* buffer) {
            ++datagrams;
            // Every non-empty slot name counts, duplicates included, so entries is the number
            // offered, not the number of rows listed.
            for (std::size_t k = 0; k < sap::kSlotCount; ++k)
                if (!sap::SlotName(sap::SlotAt(buffer, k)).empty())
                    ++entries;
            return table.Scan(buffer);
        });
    // A gathering that ends any way other than Finished gives -1, and that value then goes into
    // the datagram rate.
    return result.end == report::GatherEnd::Finished ? datagrams : -1;
}

std::unique_ptr<CListCtrl> NewList() {
    auto list = std::make_unique<CListCtrl>();
    list->Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 400, 300), nullptr, 1000);
    for (int column = 0; column < 4; ++column)
        list->InsertColumn(column, "c", LVCFMT_LEFT, 50);
    return list;
}

using Slot = std::array<std::uint8_t, sap::kSlotSize>;

// A distinct service for each i, its name in upper or in lower case.
Slot SyntheticSlot(int i, bool lowerCase) {
    Slot slot{};
    char name[48];
    // The %d suffix keeps names distinct for each i: i = 0 gives SVC-00000000-0, or svc-00000000-0
    // in lower case.
    std::snprintf(name, sizeof name, lowerCase ? "svc-%08x-%d" : "SVC-%08X-%d",
                  static_cast<unsigned>(i * 2654435761u), i);
    std::memcpy(slot.data() + 2, name, std::strlen(name));
    // Bytes outside the name also vary with i, so rows are not identical apart from their names.
    slot[0] = static_cast<std::uint8_t>(i >> 8);
    slot[1] = static_cast<std::uint8_t>(i * 7);
    slot[52] = static_cast<std::uint8_t>(i * 13);
    slot[59] = static_cast<std::uint8_t>(i);
    slot[63] = static_cast<std::uint8_t>(i % 17);
    return slot;
}

// Sorts by each column (median of three) and clears, printing
// sort.LABELcolumnN_ms, sort.LABELmax_ms and clear.LABELms.
void SortAndClear(sap::ServiceTable<CListCtrl>& table, const std::string& label) {
    double worst = 0;
    for (int column = 0; column < 4; ++column) {
        // Each column's figure is the median of three sorts of the same rows; the largest of the
        // four is printed as max.
        const double seconds = MedianSeconds(3, [&] { table.Sort(column); });
        PrintFigure("sort." + label + "column" + std::to_string(column) + "_ms", seconds * 1e3, "ms");
        worst = std::max(worst, seconds);
    }
    PrintFigure("sort." + label + "max_ms", worst * 1e3, "ms");
    const double start = NowSeconds();
    table.Clear();
    PrintFigure("clear." + label + "ms", (NowSeconds() - start) * 1e3, "ms");
}

}  // namespace

void MeasureDataPath(const std::string& capturePath) {
    long datagrams = 0, entries = 0;
    int rows = 0;
    std::unique_ptr<CListCtrl> list;
    int count = 0;
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        if (list)
            sap::ServiceTable<CListCtrl>(*list, count).Clear();  // the last run's rows stay
        list = NewList();
        count = 0;
        entries = 0;
        const double start = NowSeconds();
        datagrams = DrainCapture(capturePath, *list, count, entries);
        times.push_back(NowSeconds() - start);
        rows = count;
    }
    std::sort(times.begin(), times.end());
    // Median of the three run times; datagrams, entries and rows come from the last run.
    const double seconds = times[times.size() / 2];
    PrintFigure("data.datagrams_per_s", datagrams / seconds, "datagrams/s");
    // With no entries the figure is 0 instead of a division by zero.
    PrintFigure("data.ns_per_entry", entries ? seconds * 1e9 / entries : 0, "ns");
    PrintFigure("data.rows", rows, "rows");
    sap::ServiceTable<CListCtrl> table(*list, count);
    SortAndClear(table, "final_rows.");
}

void MeasureSortAndClear(int rows, const std::string& label) {
    auto list = NewList();
    int count = 0;
    sap::ServiceTable<CListCtrl> table(*list, count);
    const long residentBefore = CurrentResidentBytes();
    for (int i = 0; i < rows; ++i)
        table.Add(SyntheticSlot(i, false).data());
    PrintFigure("memory." + label + "bytes_per_row",
                static_cast<double>(CurrentResidentBytes() - residentBefore) / rows, "bytes");
    PrintFigure("memory." + label + "rows", rows, "rows");
    SortAndClear(table, label);
}

void MeasureAddScaling(const std::vector<int>& rowCounts) {
    constexpr int kBatch = 200;
    for (const int rows : rowCounts) {
        // Enough repetitions that each figure covers some milliseconds.
        const int repeats = std::max(5, 200000 / (rows + kBatch));
        std::vector<double> fresh, duplicate;
        for (int r = 0; r < repeats; ++r) {
            auto list = NewList();
            int count = 0;
            sap::ServiceTable<CListCtrl> table(*list, count);
            for (int i = 0; i < rows; ++i)
                table.Add(SyntheticSlot(i, false).data());
            std::vector<Slot> added, again;
            for (int i = 0; i < kBatch; ++i) {
                added.push_back(SyntheticSlot(rows + i, false));
                // An existing row's index written in lower case, so each entry in again is a
                // duplicate by letter case; rows must be above zero for the modulo.
                again.push_back(SyntheticSlot((i * 7919) % rows, true));
            }
            double start = NowSeconds();
            for (const Slot& slot : added)
                table.Add(slot.data());
            // Per-entry time: the batch time divided by its 200 adds.
            fresh.push_back((NowSeconds() - start) / kBatch);
            start = NowSeconds();
            for (const Slot& slot : again)
                table.Add(slot.data());
            duplicate.push_back((NowSeconds() - start) / kBatch);
            table.Clear();
        }
        std::sort(fresh.begin(), fresh.end());
        std::sort(duplicate.begin(), duplicate.end());
        PrintFigure("add.new_ns_at_" + std::to_string(rows), fresh[fresh.size() / 2] * 1e9, "ns");
        PrintFigure("add.duplicate_ns_at_" + std::to_string(rows), duplicate[duplicate.size() / 2] * 1e9,
                    "ns");
    }
}
