#pragma once

// Where the events go: a file (appended to, reopened on SIGHUP so that log
// rotation works) or standard output. Each event is one write of one whole
// line, at once: a reader never sees half a line, and nothing waits in a
// buffer when the monitor is stopped.

#include <string>
#include <string_view>

#include "util/UniqueFd.h"

namespace monitor {

class EventLog {
public:
    EventLog() = default;

    // path "-" is standard output. false: error says why.
    bool Open(const std::string& path, std::string& error);
    // Opens the path again (after rotation moved the old file away); the old
    // file stays in use when the new one cannot be opened. Standard output: nothing to do.
    bool Reopen(std::string& error);
    bool Write(std::string_view line, std::string& error);

    const std::string& Path() const { return m_path; }

private:
    bool OpenPath(util::UniqueFd& fd, std::string& error) const;
    int Fd() const { return m_file ? m_file.Get() : m_stdout; }

    std::string m_path;
    util::UniqueFd m_file;  // the events file; not set for standard output
    int m_stdout = -1;      // STDOUT_FILENO once opened as "-"
};

}  // namespace monitor
