// zorvik-report: gathers SAP services headless and writes the service report,
// in five steps: the command line, the transport, the output, gathering and
// writing.

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"
#include "tools/common/StopSignal.h"
#include "tools/common/ToolVersion.h"
#include "tools/report/FailureMessages.h"
#include "tools/report/ReportFormats.h"
#include "tools/report/ReportOptions.h"
#include "tools/report/ReportOutput.h"
#include "tools/report/SapGathering.h"
#include "tools/report/ServiceCollection.h"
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

// The command line. An exit status when the run ends here: help, version,
// or arguments it cannot take.
std::optional<int> TakeOptions(int argc, char** argv, report::ReportOptions& options) {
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
    return std::nullopt;
}

// The transport: --transport, else the TOLVSIPX variable, named to the IPX
// library. A run that cannot end by itself needs --duration; only a file:
// capture has an end the library can show, a paced replay looks the same
// between two frames as after the last one.
std::optional<int> ChooseTransport(const report::ReportOptions& options, report::TransportTarget& transport) {
    const char* variable = std::getenv("TOLVSIPX");
    const std::string setting = options.transport ? *options.transport : variable ? variable : "";
    if (!report::DescribeTransport(setting.c_str(), transport) ||
        TolvSipxSetTransport(setting.c_str()) != TOLVSIPX_STATUS_SUCCESS)
        return BadArguments("TOLVSIPX='" + setting + "' names no transport; use " + report::kTransportForms);
    if (options.durationSeconds || transport.endsByItself)
        return std::nullopt;
    const std::string shown = setting.empty() ? "eth:any (TOLVSIPX unset)" : setting;
    return BadArguments(transport.kind == TOLVSIPX_TRANSPORT_REPLAY
                            ? "--duration is required for " + shown +
                                  " (a paced replay shows no end; use file:PATH to read a capture to its end)"
                            : "--duration is required for " + shown +
                                  " (only a file: capture ends by itself)");
}

// The output, refused before gathering if it cannot be written.
std::optional<int> OpenOutput(report::ReportOutput& output) {
    std::string error;
    if (output.Open(error))
        return std::nullopt;
    std::fprintf(stderr, "zorvik-report: cannot write %s: %s\n", output.Name().c_str(), error.c_str());
    return kExitFailure;
}

struct Gathered {
    bool write = true;  // false: nothing was gathered, and an existing report stays as it was
    int exitCode = kExitOk;
};

// Gathering, until the duration, the capture's end, a stop signal or a
// failure; says on standard error what ended it if not the first three.
Gathered Gather(const report::ReportOptions& options, const report::TransportTarget& transport,
                report::ServiceCollection& services) {
    report::GatherLimits limits;
    limits.seconds = options.durationSeconds;
    report::GatherResult result;
    {
        const tools::StopSignal stop;
        result = report::GatherForReport(limits, stop,
                                         [&](const std::uint8_t* buffer) { return services.Scan(buffer); });
    }

    if (result.kernelDrops)
        std::fprintf(stderr,
                     "zorvik-report: the kernel dropped %llu frames that came faster than they were taken "
                     "(README: raising the capture buffer)\n",
                     static_cast<unsigned long long>(result.kernelDrops));
    if (const std::uint64_t leftOut = services.LeftOut().Count())
        std::fprintf(stderr,
                     "zorvik-report: --max-services %d reached: %s%llu more services were counted, not "
                     "stored, and are not in the report\n",
                     services.Limit(), services.LeftOut().Exact() ? "" : "about ",
                     static_cast<unsigned long long>(leftOut));

    switch (result.end) {
    case report::GatherEnd::Finished:
        return {};
    case report::GatherEnd::OpenFailed:
        std::fprintf(stderr, "zorvik-report: %s\n",
                     report::DescribeOpenFailure(result.status, transport, result.detail).c_str());
        return {false, kExitFailure};
    case report::GatherEnd::TransportFailed:
        std::fprintf(stderr, "zorvik-report: %s; reporting the %d services gathered\n",
                     report::DescribeRunFailure(result.status, result.step, result.detail, transport).c_str(),
                     services.Count());
        return {true, kExitFailure};
    case report::GatherEnd::OutOfMemory:
        std::fprintf(
            stderr, "zorvik-report: Out of memory error - attempt to allocate space for item data failed!\n");
        return {true, kExitFailure};
    }
    return {};
}

// Writing: sorted as asked, in the format asked, to the output. The exit
// status of the whole run.
int WriteReport(const report::ReportOptions& options, report::ServiceCollection& services,
                report::ReportOutput& output, int exitCode) {
    if (options.sortColumn >= 0)
        services.Sort(options.sortColumn);
    std::string bytes;
    try {
        bytes = report::FormatReportAs(options.format, services.RecordsInDisplayOrder(), services.Count(),
                                       output.IsStream());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zorvik-report: out of memory while formatting the report\n");
        return kExitFailure;
    }
    std::string error;
    if (!output.Write(bytes, error)) {
        std::fprintf(stderr, "zorvik-report: cannot write %s: %s\n", output.Name().c_str(), error.c_str());
        return kExitFailure;
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    report::ReportOptions options;
    if (const std::optional<int> done = TakeOptions(argc, argv, options))
        return *done;
    report::TransportTarget transport;
    if (const std::optional<int> done = ChooseTransport(options, transport))
        return *done;
    report::ReportOutput output(options.output);
    if (const std::optional<int> done = OpenOutput(output))
        return *done;
    report::ServiceCollection services(options.maxServices);
    const Gathered gathered = Gather(options, transport, services);
    if (!gathered.write)
        return gathered.exitCode;
    return WriteReport(options, services, output, gathered.exitCode);
}
