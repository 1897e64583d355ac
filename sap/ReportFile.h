#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sap/ServiceReport.h"
#include "util/UniqueFd.h"

namespace sap {

// Produces the report into a sink; false when the sink failed.
using ReportContent = util::SinkContent;

// Saves a report where the user asked, as safely as the target allows.
//
// - A regular file is replaced all or nothing: the report goes to a new file
//   beside it, is flushed to disk and renamed over it, so a failed save (disk
//   full, quota, I/O error) leaves the old file as it was. The new file keeps
//   the old one's permission bits and, where the process may set them, its
//   owner and group. A name with other hard links gets a file of its own; the
//   other names keep the old report.
// - Where no new file can be made beside it (a folder the user may not write
//   to) or its owner and group cannot be kept, a file that the user may write
//   is rewritten in place, as any editor would: the space is reserved first,
//   so a full disk still leaves it intact, but a failure midway can leave it
//   mixed, and every hard link sees the new report.
// - A new file gets mode 0666 less the umask (and the folder's default ACL).
// - A file the user may not write is refused ("Permission denied"), also for
//   root when nobody may write it.
// - A symbolic link, for the file or for a folder of the path, is followed
//   only as the system's protected-symlinks rule allows, whatever the
//   system's setting: in a sticky world-writable folder (/tmp) only a link
//   owned by this user or by the folder's owner. An existing file or pipe
//   there that belongs to someone else is refused too.
// - With streams accepted, a character device (/dev/null), a pipe or FIFO
//   (/dev/stdout into a pipe) is opened by Check and written to as it is.
//   Block devices, folders and sockets are refused.
class ReportFile {
public:
    enum class Accept { RegularFiles, FilesAndStreams };

    ReportFile(std::string path, Accept accept);
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Finds out whether the report could be written, without touching
    // anything, so that a command can refuse a bad target before it gathers.
    // A stream target is opened here and held (a FIFO needs its reader now).
    bool Check(std::string& error);

    // Writes the report. A file target is checked again first: things may
    // have changed since Check.
    bool Write(const ReportContent& content, std::string& error);
    bool Write(std::string_view bytes, std::string& error);

private:
    std::string m_path;
    Accept m_accept;
    util::UniqueFd m_stream;  // a stream target opened by Check
};

// Check and Write at once, regular files only: the window's Save.
bool SaveReportFile(const std::string& path, const ReportContent& content, std::string& error);
bool SaveReportFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace sap
