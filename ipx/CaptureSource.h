#pragma once

// Opens what file:PATH and replay:PATH name: a capture file is read where it
// lies; a FIFO, a pipe or another device (and "-", standard input) is read as
// a stream, as it arrives, so that a writer that is slow or never comes holds
// no one up.

#include <memory>
#include <string>

#include "ipx/Transport.h"

namespace ipx {

TOLVSIPX_STATUS OpenCaptureSource(const std::string& path, bool paced, std::unique_ptr<Transport>& transport);

}  // namespace ipx
