#pragma once

// Writing a file so that a failure leaves the old one as it was, and writing
// to pipes and devices so that a reader that went away is an error, not a
// signal that ends the program.

#include <functional>
#include <string>
#include <string_view>

#include "util/PathWalk.h"

namespace util {

// Takes bytes piece by piece, in order. False once a write has failed; the
// producer stops there.
class ByteSink {
public:
    virtual bool Put(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

// Produces the content into a sink; false when the sink failed. It may be run
// twice (once to count the bytes, once to write them) and must give the same
// bytes each time.
using SinkContent = std::function<bool(ByteSink&)>;

// Writes content to the regular file (or the name for a new one) that
// WalkPath found:
// - replaced all or nothing: a new file beside it, flushed and renamed over
//   it, with the old one's permission bits and, where the process may set
//   them, its owner and group; a new name is never put over one that
//   appeared since the walk;
// - where no new file can be made beside it or its owner and group cannot be
//   kept, rewritten in place, the space reserved first;
// - a file the kernel opened during the walk is rewritten in place.
bool WriteRegularFile(WalkedPath& target, const SinkContent& content, std::string& error);

// Writes content to a pipe or device where the descriptor stands. A reader
// that has gone makes it fail with "Broken pipe" instead of SIGPIPE.
bool WriteStream(int fd, const SinkContent& content, std::string& error);

}  // namespace util
