#pragma once

#include <string>
#include <string_view>

#include "sap/ReportFile.h"

namespace report {

// Where the report goes: standard output, or what -o names (a file, or a
// pipe, FIFO or character device such as /dev/stdout and /dev/null).
class ReportOutput {
public:
    // target: "-" for standard output, else a path.
    explicit ReportOutput(std::string target);

    // Refuses a target that cannot be written before anything is gathered, so
    // that a long run is not lost at the end for a typo; a pipe or device is
    // opened now (a FIFO needs its reader now). False with the reason.
    bool Open(std::string& reason);

    // Whether the report is read as it comes rather than kept as a file: a
    // terminal, a pipe, a FIFO or another device, on standard output or named
    // by -o. A regular file, named by -o or opened by the shell, is none.
    // Known after Open.
    bool IsStream() const { return m_stream; }

    // Writes the bytes. A reader that has gone away is a failure like any
    // other ("Broken pipe"), never the end of the process by SIGPIPE.
    bool Write(std::string_view bytes, std::string& reason);

    // "standard output" or the path, for messages.
    std::string Name() const;

private:
    std::string m_target;
    sap::ReportFile m_file;
    bool m_stream = true;
};

}  // namespace report
