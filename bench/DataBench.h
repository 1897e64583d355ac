#pragma once

#include <string>
#include <vector>

// The service data alone: datagrams from the IPX library's file transport,
// decoded and added to the table in a list control that has no window; then
// sorting by each column and Clear on the rows it ends with (sort.final_rows.*).
void MeasureDataPath(const std::string& capturePath);

// The resident memory per row of a list of the given number of rows (records
// included, no view; honest only before other parts have grown the heap), then
// sort by each column and Clear on it; label (empty, or ending in '.')
// prefixes the figure names.
void MeasureSortAndClear(int rows, const std::string& label);

// The cost of offering an entry to the table at each given row count: a new
// name (search, then insert at the top) and a name already listed in another
// letter case (search only). Prints add.new_ns_at_N and add.duplicate_ns_at_N;
// equal figures at 50 and 50,000 rows mean no step grows with the row count.
void MeasureAddScaling(const std::vector<int>& rowCounts);
