#pragma once

#include <string>

// Starts a run on a capture whose datagrams are all read, so that the network
// is quiet, and measures the process's CPU time while the run waits for
// seconds. Prints quiet.cpu_percent (of one core).
void MeasureQuietNetwork(const std::string& capture, double seconds);
