/*
 * Runs the report executable twice over one flood capture, once with the default service limit and
 * once with the largest 32-bit limit, to compare peak resident memory. It also reads from the
 * limited run's standard error how many services it left out. RunReport forks, sends standard
 * output to /dev/null and standard error to a file, reaps with wait4, then reads and deletes that
 * file. Both runs share one error path, since each run's file is read and removed before the next
 * starts.
 */
#include "bench/ReportBench.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchReport.h"
#include "tools/capwrite/StormGenerator.h"

namespace {

namespace cw = capwrite;

// status -1 covers a failed fork, a failed wait and death by a signal.
struct Run {
    int status = -1;
    long peakBytes = 0;
    std::string err;
};

// Runs the report command to the capture's end, its report to /dev/null and
// its standard error to errPath.
Run RunReport(const std::string& report, const std::vector<std::string>& args, const std::string& errPath) {
    Run run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If either file cannot be opened the child exits with 127, which the caller sees as
        // failure.
        if (out < 0 || err < 0)
            _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(report.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(report.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // ru_maxrss is in kilobytes on Linux.
    run.peakBytes = usage.ru_maxrss * 1024L;
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(errPath.c_str());
    return run;
}

}  // namespace

void MeasureReportUnderFlood(const std::string& report, const std::string& dir, long services) {
    cw::StormOptions options;
    options.path = dir + "/report-flood.pcap";
    options.services = static_cast<std::uint64_t>(services);
    // Rounds up to whole datagrams of seven entries each.
    options.datagrams = static_cast<std::uint64_t>((services + 6) / 7);
    options.entries = 7;
    cw::StormSummary summary;
    std::string error;
    if (!cw::WriteStorm(options, summary, error)) {
        std::printf("report: skipped (cannot write the capture: %s)\n", error.c_str());
        return;
    }
    const std::string transport = "--transport=file:" + options.path;
    const Run limited = RunReport(report, {transport, "-o", "/dev/null"}, dir + "/report-flood.err");
    const Run unlimited = RunReport(report, {transport, "-o", "/dev/null", "--max-services", "2147483647"},
                                    dir + "/report-flood.err");
    std::remove(options.path.c_str());
    if (limited.status != 0 || unlimited.status != 0) {
        std::printf("report: skipped (zorvik-report failed on the flood: %s%s)\n", limited.err.c_str(),
                    unlimited.err.c_str());
        return;
    }
    // "... reached: about N more services ..." (or N without "about" while exact).
    unsigned long long leftOut = 0;
    // 9 skips "reached: " and 6 skips an optional "about ", then strtoull reads the leading
    // digits: "reached: about 12000 more" gives 12000. With no match leftOut stays 0.
    const std::size_t at = limited.err.find("reached: ");
    if (at != std::string::npos) {
        std::string rest = limited.err.substr(at + 9);
        if (rest.rfind("about ", 0) == 0)
            rest.erase(0, 6);
        leftOut = std::strtoull(rest.c_str(), nullptr, 10);
    }
    PrintFigure("report.flood_services", static_cast<double>(summary.distinctServices), "services");
    PrintFigure("report.peak_resident_bytes", static_cast<double>(limited.peakBytes), "bytes");
    PrintFigure("report.unlimited_peak_resident_bytes", static_cast<double>(unlimited.peakBytes), "bytes");
    PrintFigure("report.left_out_services", static_cast<double>(leftOut), "services");
}
