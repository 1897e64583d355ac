#include "tools/report/ReportOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include "util/AtomicWrite.h"

namespace report {

namespace {

bool IsStandardOutput(const std::string& target) { return target.empty() || target == "-"; }

}  // namespace

ReportOutput::ReportOutput(std::string target)
    : m_target(std::move(target)), m_file(m_target, sap::ReportFile::Accept::FilesAndStreams) {}

bool ReportOutput::Open(std::string& reason) {
    if (IsStandardOutput(m_target)) {
        // A file the shell opened (> x.log) holds the report as Save writes it.
        struct stat info {};
        m_stream = fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode);
        return true;
    }
    if (!m_file.Check(reason))
        return false;
    // A file there, or none yet: the report is kept as a file. Check has
    // opened anything else that it accepts, a pipe or a device.
    struct stat info {};
    m_stream = stat(m_target.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    return true;
}

bool ReportOutput::Write(std::string_view bytes, std::string& reason) {
    if (!IsStandardOutput(m_target))
        return m_file.Write(bytes, reason);
    return util::WriteStream(
        STDOUT_FILENO, [bytes](util::ByteSink& sink) { return sink.Put(bytes); }, reason);
}

std::string ReportOutput::Name() const { return IsStandardOutput(m_target) ? "standard output" : m_target; }

}  // namespace report
