#pragma once

#include <cstddef>
#include <string>

// libpcap reading every frame, finding the IPX payload and collecting the
// distinct names, nothing else: the speed nothing above it can beat.
// Returns SAP datagrams per second (the median of a few reads); sets datagrams
// to the SAP datagram count and distinct to the number of distinct names.
double MeasureFloor(const std::string& capturePath, long& datagrams, std::size_t& distinct);
