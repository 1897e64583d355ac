#pragma once

#include <cstdint>

#include "tests/tools/demonet/ChildProcess.h"

// Reads a running zorvik-demonet's output until its hub tells the port it
// listens on; 0 (and a test failure) when no such line comes in time.
std::uint16_t ListeningPort(ChildProcess& demo);
