#pragma once

// Opens what file:PATH and replay:PATH name: a capture file is read where it
// lies; a FIFO, a pipe or another device (and "-", standard input) is read as
// a stream, as it arrives, so that a writer that is slow or never comes holds
// no one up.

#include <memory>
#include <string>

#include "Transport.h"

namespace zorvik::ipx {

TOLVSIPX_STATUS openCaptureSource(const std::string& path, bool paced, std::unique_ptr<Transport>& transport);

}  // namespace zorvik::ipx
