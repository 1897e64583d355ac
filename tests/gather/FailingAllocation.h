#pragma once

#include <cstddef>

// Allocation-failure injection for this test program: while set, every
// operator new of at least bytes throws std::bad_alloc, as large requests do
// once memory has nearly run out (small ones may still be met). 0 turns it off.
void FailAllocationsFrom(std::size_t bytes);
