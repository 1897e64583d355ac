// zorvik-report: gathers SAP services headless and writes the service report.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sap/ReportFile.h"
#include "sap/ServiceReport.h"
#include "sap/ServiceRows.h"
#include "sap/ServiceTable.h"
#include "tools/common/StopSignal.h"
#include "tools/common/ToolVersion.h"
#include "tools/report/FailureMessages.h"
#include "tools/report/ReportOptions.h"
#include "tools/report/SapGathering.h"
#include "tools/report/TransportTarget.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadArguments = 2;

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "zorvik-report: %s\nTry 'zorvik-report --help' for more information.\n",
                 message.c_str());
    return kExitBadArguments;
}

bool ToStandardOutput(const std::string& output) { return output.empty() || output == "-"; }

bool WriteStandardOutput(const std::string& bytes, std::string& reason) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    report::ReportOptions options;
    std::string error;
    if (!report::ParseReportOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return BadArguments(error);
    if (options.help) {
        std::fputs(report::ReportUsage(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::fputs(tools::VersionText("zorvik-report").c_str(), stdout);
        return kExitOk;
    }
    if (options.transport && setenv("TOLVSIPX", options.transport->c_str(), 1) != 0) {
        std::fprintf(stderr, "zorvik-report: cannot set TOLVSIPX: %s\n", std::strerror(errno));
        return kExitFailure;
    }

    // Only a file: capture has an end the library can show; a paced replay
    // looks the same between two frames as after the last one.
    report::GatherLimits limits;
    limits.seconds = options.durationSeconds;
    const char* transport = std::getenv("TOLVSIPX");
    report::TransportTarget config;
    if (!report::DescribeTransport(transport, config))
        return BadArguments(std::string("TOLVSIPX='") + transport + "' names no transport; use " +
                            report::kTransportForms);
    if (!limits.seconds && !config.endsByItself) {
        const std::string shown = transport && *transport ? transport : "eth:any (TOLVSIPX unset)";
        return BadArguments(
            config.kind == TOLVSIPX_TRANSPORT_REPLAY
                ? "--duration is required for " + shown +
                      " (a paced replay shows no end; use file:PATH to read a capture to its end)"
                : "--duration is required for " + shown + " (only a file: capture ends by itself)");
    }

    // A target that cannot be written is refused before gathering, so that a
    // long run is not lost at the end for a typo; a pipe or device is opened now.
    sap::ReportFile output(options.output, sap::ReportFile::Accept::FilesAndStreams);
    if (!ToStandardOutput(options.output) && !output.Check(error)) {
        std::fprintf(stderr, "zorvik-report: cannot write %s: %s\n", options.output.c_str(), error.c_str());
        return kExitFailure;
    }

    sap::ServiceRows list;
    int serviceCount = 0;
    sap::ServiceTable<sap::ServiceRows> table(list, serviceCount);
    report::GatherResult result;
    {
        const tools::StopSignal stop;
        result = report::GatherForReport(limits, stop,
                                         [&](const std::uint8_t* buffer) { return table.Scan(buffer); });
    }

    if (result.kernelDrops)
        std::fprintf(stderr,
                     "zorvik-report: the kernel dropped %llu frames that came faster than they were taken "
                     "(README: raising the capture buffer)\n",
                     static_cast<unsigned long long>(result.kernelDrops));

    int exitCode = kExitOk;
    switch (result.end) {
    case report::GatherEnd::Finished:
        break;
    case report::GatherEnd::OpenFailed:
        // Nothing was gathered: an existing report stays as it was.
        std::fprintf(stderr, "zorvik-report: %s\n",
                     report::DescribeOpenFailure(result.status, config, result.detail).c_str());
        return kExitFailure;
    case report::GatherEnd::TransportFailed:
        std::fprintf(stderr, "zorvik-report: %s; reporting the %d services gathered\n",
                     report::DescribeRunFailure(result.status, result.step, result.detail, config).c_str(),
                     serviceCount);
        exitCode = kExitFailure;
        break;
    case report::GatherEnd::OutOfMemory:
        std::fprintf(
            stderr, "zorvik-report: Out of memory error - attempt to allocate space for item data failed!\n");
        exitCode = kExitFailure;
        break;
    }

    if (options.sortColumn >= 0)
        table.Sort(options.sortColumn);
    std::string bytes;
    try {
        const std::vector<const sap::ServiceItem*> rows = table.RecordsInDisplayOrder();
        switch (options.format) {
        case report::ReportFormat::Log:
            bytes = sap::FormatReport(rows, serviceCount);
            break;
        case report::ReportFormat::Csv:
            bytes = report::FormatCsv(rows);
            break;
        case report::ReportFormat::Json:
            bytes = report::FormatJson(rows);
            break;
        }
    } catch (const std::bad_alloc&) {
        table.ReleaseRecords();
        std::fprintf(stderr, "zorvik-report: out of memory while formatting the report\n");
        return kExitFailure;
    }
    table.ReleaseRecords();

    if (ToStandardOutput(options.output)) {
        if (!WriteStandardOutput(bytes, error)) {
            std::fprintf(stderr, "zorvik-report: cannot write standard output: %s\n", error.c_str());
            return kExitFailure;
        }
    } else if (!output.Write(bytes, error)) {
        std::fprintf(stderr, "zorvik-report: cannot write %s: %s\n", options.output.c_str(), error.c_str());
        return kExitFailure;
    }
    return exitCode;
}
