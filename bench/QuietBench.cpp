/*
 * Measures the CPU the process spends while a run waits on a network that has gone quiet. A watch
 * fires when the end marker shows up in the table, records CPU time and arms one single-shot timer
 * for the wait; the timer reads CPU time again and posts Stop, so OnStartGathering returns.
 */
#include "bench/QuietBench.h"

#include <cstdlib>

#include <QObject>
#include <QTimer>
#include <sys/resource.h>

#include "bench/BenchReport.h"
#include "bench/BenchWindow.h"
#include "bench/ProgramBench.h"
#include "framework/WinApp.h"
#include "ui/ServiceListDialog.h"
#include "ui/res/resource.h"

namespace {

double ProcessCpuSeconds() {
    rusage usage{};
    // User plus system time of the whole process, all threads included.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

void MeasureQuietNetwork(const std::string& capture, double seconds) {
    setenv("TOLVSIPX", ("file:" + capture).c_str(), 1);
    CServiceListDialog* main = NewMainWindow();
    double cpuAtQuiet = 0;
    // -1 means the timer never fired; then no figure is printed.
    double cpuUsed = -1;
    {
        QObject owner;
        // The marker is the capture's last datagram: from then on nothing arrives.
        When(
            &owner, [main] { return main->m_tableServices.Contains(kEndMarker); },
            [&] {
                cpuAtQuiet = ProcessCpuSeconds();
                // One timer at the end, nothing in between that would wake the wait.
                QTimer::singleShot(static_cast<int>(seconds * 1000), &owner, [&] {
                    cpuUsed = ProcessCpuSeconds() - cpuAtQuiet;
                    main->PostMessage(WM_COMMAND, ID_STOP_GATHERING);
                });
            });
        main->OnStartGathering();
    }
    main->OnClose();
    CloseMainWindow(main, main->GetSafeHwnd());
    if (cpuUsed >= 0)
        PrintFigure("quiet.cpu_percent", 100.0 * cpuUsed / seconds, "% of a core");
}
