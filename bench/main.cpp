// zorvik-bench [--only GROUP[,GROUP...]] [CAPTURE]: throughput of the floor,
// the service data and the whole program on one capture (default: a SAP storm
// written here), sorting, clearing, memory and command latency. One
// "NAME: VALUE UNIT" line each. GROUP is one of floor, data, scaling,
// adversarial, program, idle, latency, quiet, sort, xvfb, monitor, report, live; --only narrows a
// run for profiling. live (root only) runs last: it leaves the process in a
// private network namespace.

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <QApplication>
#include <unistd.h>

#include "app/MonitorApp.h"
#include "bench/AdversarialBench.h"
#include "bench/BenchReport.h"
#include "bench/DataBench.h"
#include "bench/FloorBench.h"
#include "bench/LiveBench.h"
#include "bench/MetricsScrapeBench.h"
#include "bench/MonitorBench.h"
#include "bench/ProgramBench.h"
#include "bench/QuietBench.h"
#include "bench/ReportBench.h"
#include "bench/XvfbBench.h"
#include "framework/MessageQueue.h"
#include "tools/capwrite/StormGenerator.h"
#include "tools/common/ToolVersion.h"

// Namespace-scope application object, constructed before main runs.
CMonitorApp theApp;

namespace {

// Every name --only accepts; an unknown one makes main print usage and exit with status 2.
const std::set<std::string> kGroups = {"floor",   "data",    "scaling", "adversarial", "program",
                                       "idle",    "latency", "quiet",   "sort",        "xvfb",
                                       "monitor", "report",  "live"};

// Writes a storm of 200,000 datagrams over 50,000 services, with mixed framings, into dir. It
// returns the file's path, or an empty string after reporting the error on stderr; main treats an
// empty result as fatal.
std::string WriteDefaultStorm(const std::string& dir) {
    capwrite::StormOptions options;
    options.path = dir + "/storm.pcap";
    options.mixFramings = true;
    options.datagrams = 200000;
    options.services = 50000;
    options.entries = 0;  // 7 entries in 80 %, 1 to 6 in the rest
    capwrite::StormSummary summary;
    std::string error;
    if (!capwrite::WriteStorm(options, summary, error)) {
        std::fprintf(stderr, "zorvik-bench: cannot write the storm: %s\n", error.c_str());
        return {};
    }
    return options.path;
}

const char kUsage[] =
    "usage: zorvik-bench [--only GROUP[,GROUP...]] [CAPTURE]\n"
    "Prints performance figures (NAME: VALUE UNIT) on a generated SAP storm, or on CAPTURE.\n"
    "groups: floor data scaling adversarial program idle latency quiet sort xvfb monitor report live (root only)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and license and exit\n";

// Usage errors go to stderr with exit status 2, unlike --help, which prints to stdout and returns
// 0.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> only;
    std::string capture;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(tools::VersionText("zorvik-bench").c_str(), stdout);
            return 0;
        }
        // --only needs a following argument. Given last, it falls to the next branch and, since it
        // starts with '-', becomes a usage error. Repeated --only lists add to one set.
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            std::istringstream list(argv[++i]);
            for (std::string group; std::getline(list, group, ',');) {
                if (kGroups.count(group) == 0)
                    return Usage();
                only.insert(group);
            }
        } else if (argv[i][0] == '-' || !capture.empty()) {
            return Usage();
        } else {
            capture = argv[i];
        }
    }
    // With no --only, every group runs; otherwise only the named ones run. For example, --only
    // floor,sort runs exactly those two.
    const auto wanted = [&only](const char* group) { return only.empty() || only.count(group) > 0; };

    // Defaults to the offscreen platform so no display is needed, but keeps a platform already set
    // in the environment; the xvfb child depends on this to run on xcb.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so the benchmark's own arguments are never parsed as Qt
    // options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    afx::InstallQueue();

    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created directory's name;
    // rmdir at the end removes it only if it is empty.
    char pattern[] = "/tmp/zorvik-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string dir = pattern;
    // Only a capture written here is deleted at the end; a capture given on the command line is
    // left alone.
    const bool ownCapture = capture.empty();
    if (ownCapture)
        capture = WriteDefaultStorm(dir);
    if (capture.empty())
        return 1;

    PrintFigure("machine.cores", std::thread::hardware_concurrency(), "cores");
    std::printf("capture: %s\n", capture.c_str());
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    // First, while the heap holds nothing of the other parts: memory.bytes_per_row,
    // sort.max_ms and clear.ms at 100,000 rows.
    if (wanted("sort"))
        MeasureSortAndClear(100000, "");
    if (wanted("floor")) {
        long datagrams = 0;
        std::size_t distinct = 0;
        const double floor = MeasureFloor(capture, datagrams, distinct);
        PrintFigure("floor.distinct_names", static_cast<double>(distinct), "names");
        PrintFigure("floor.datagrams", static_cast<double>(datagrams), "datagrams");
        PrintFigure("floor.datagrams_per_s", floor, "datagrams/s");
    }

    if (wanted("data"))
        MeasureDataPath(capture);
    if (wanted("scaling"))
        MeasureAddScaling({50, 50000});
    if (wanted("adversarial"))
        MeasureAdversarialNames(30000, 11);

    // The marked copy is built only when one of the groups that share it is wanted.
    const std::string marked = dir + "/marked.pcap";
    if (wanted("program") || wanted("latency") || wanted("quiet") || wanted("xvfb")) {
        if (WriteMarkedCapture(capture, marked)) {
            if (wanted("program"))
                MeasureProgramAgainstFloor(capture, marked);
            if (wanted("latency"))
                MeasureStopLatency(marked);
            if (wanted("quiet"))
                MeasureQuietNetwork(marked, 2.0);
            if (wanted("xvfb"))
                MeasureProgramUnderXvfb(QCoreApplication::applicationFilePath().toStdString(), capture);
        } else {
            std::printf("program: skipped (the capture is not Ethernet or cannot be read)\n");
        }
    }

    if (wanted("idle"))
        MeasureIdleUpdate();
    if (wanted("monitor")) {
        // The monitor and report tools are looked up next to this executable.
        const std::string monitor = QCoreApplication::applicationDirPath().toStdString() + "/zorvik-monitor";
        MeasureMonitorAgainstFloor(monitor, capture);
        MeasureMonitorMemory(monitor, dir, 1000000);
        MeasureMonitorLatency(monitor, dir);
        MeasureMetricsScrape(10000);
    }
    if (wanted("report"))
        MeasureReportUnderFlood(QCoreApplication::applicationDirPath().toStdString() + "/zorvik-report", dir,
                                1000000);
    if (wanted("live"))
        MeasureLiveBurst(QCoreApplication::applicationDirPath().toStdString());

    // If the marked file was never written, std::remove just fails and nothing else happens.
    std::remove(marked.c_str());
    if (ownCapture)
        std::remove(capture.c_str());
    rmdir(dir.c_str());
    return 0;
}
