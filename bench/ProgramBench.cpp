/*
 * Benchmarks the real main window, which reads its capture from the path in TOLVSIPX, set just
 * before each run. WriteMarkedCapture copies an Ethernet capture and appends a SAP response naming
 * the end marker. A watch set with When looks for that name in the service table and posts Stop,
 * which makes OnStartGathering return. MeasureProgramAgainstFloor alternates a floor read and a
 * full run in each round; MeasureIdleUpdate times the idle passes alone; MeasureStopLatency posts
 * Stop at row thresholds and times how long the run takes to return.
 */
#include "bench/ProgramBench.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QObject>
#include <pcap/pcap.h>

#include "bench/BenchReport.h"
#include "bench/BenchWindow.h"
#include "bench/FloorBench.h"
#include "framework/WinApp.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "ui/ServiceListDialog.h"
#include "ui/res/resource.h"

namespace cw = capwrite;

bool WriteMarkedCapture(const std::string& source, const std::string& marked) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* in = pcap_open_offline(source.c_str(), error);
    if (!in)
        return false;
    // Only DLT_EN10MB is accepted, since the copy is written as Ethernet and the marker is built
    // as an Ethernet II frame.
    if (pcap_datalink(in) != DLT_EN10MB) {
        pcap_close(in);
        return false;
    }
    cw::PcapWriter out;
    if (!out.Open(marked, cw::kLinkEthernet))
        return false;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    std::uint64_t time = 0;
    while (pcap_next_ex(in, &header, &data) == 1) {
        // Stamps are in microseconds; time keeps the last record's stamp so the marker lands 1 µs
        // after it.
        time = static_cast<std::uint64_t>(header->ts.tv_sec) * 1000000u + header->ts.tv_usec;
        // caplen is copied as is, so truncated records stay truncated.
        out.Write(time, data, header->caplen);
    }
    pcap_close(in);
    cw::ServiceEntry end;
    end.name = kEndMarker;
    cw::IpxEndpoint from;
    from.socket = cw::kSapSocket;
    const cw::Bytes frame = cw::EthernetFrame(
        cw::Framing::EthernetII, cw::IpxPacketBytes(cw::SapBroadcast(), from, 4, cw::SapResponse({end})));
    out.Write(time + 1, frame.data(), frame.size());
    // The result of Close is returned, so a failure to finish the file reports false.
    return out.Close();
}

namespace {

// One run of the real main window over the marked capture; its seconds.
double RunProgramOnce(int& rows) {
    // OnStartGathering runs until the watch sees the marker and posts Stop; one row is the marker,
    // so it is subtracted from the count.
    CServiceListDialog* main = NewMainWindow();
    QObject owner;
    When(
        &owner, [main] { return main->m_tableServices.Contains(kEndMarker); },
        [main] { main->PostMessage(WM_COMMAND, ID_STOP_GATHERING); });
    const double start = NowSeconds();
    main->OnStartGathering();
    const double seconds = NowSeconds() - start;
    rows = main->m_listServices.GetItemCount() - 1;
    main->OnClose();
    CloseMainWindow(main, main->GetSafeHwnd());
    return seconds;
}

// No empty check: every caller passes five values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

void MeasureProgramAgainstFloor(const std::string& capture, const std::string& marked) {
    setenv("TOLVSIPX", ("file:" + marked).c_str(), 1);
    // This machine's speed drifts from second to second: each round reads the
    // floor and runs the whole program back to back, and the ratio is the
    // median of the rounds' ratios.
    constexpr int kRounds = 5;
    std::vector<double> floors, programs, ratios;
    int rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        long datagrams = 0;
        std::size_t distinct = 0;
        const double floor = MeasureFloor(capture, datagrams, distinct);
        // The datagram count comes from the floor read of the same round, over the program's
        // seconds.
        const double program = datagrams / RunProgramOnce(rows);
        floors.push_back(floor);
        programs.push_back(program);
        ratios.push_back(floor > 0 ? program / floor : 0);
    }
    // rows is that of the last round.
    PrintFigure("program.rows", rows, "rows");
    PrintFigure("memory.peak_resident_bytes", static_cast<double>(PeakResidentBytes()), "bytes");
    PrintFigure("program.floor_datagrams_per_s", Median(floors), "datagrams/s");
    PrintFigure("program.datagrams_per_s", Median(programs), "datagrams/s");
    PrintFigure("program.floor_ratio", Median(ratios), "");
}

void MeasureIdleUpdate() {
    // The idle processing that follows every datagram of a run, alone: the
    // main window shown with its bars, the application's OnIdle loop.
    CServiceListDialog* main = NewMainWindow();
    CWinApp* app = AfxGetApp();
    constexpr int kUpdates = 200000;
    const double seconds = MedianSeconds(5, [app] {
        for (int i = 0; i < kUpdates; ++i) {
            // One update is a full pass: OnIdle is called with count 0, 1, 2 and so on until it
            // returns false.
            for (LONG count = 0; app->OnIdle(count); ++count) {
            }
        }
    });
    // E.g. a median of 0.4 s over 200,000 updates gives 2,000 ns each.
    PrintFigure("idle.update_ns", seconds / kUpdates * 1e9, "ns");
    CloseMainWindow(main, main->GetSafeHwnd());
}

void MeasureStopLatency(const std::string& marked) {
    setenv("TOLVSIPX", ("file:" + marked).c_str(), 1);
    std::vector<double> latencies;
    for (int point = 1; point <= 5; ++point) {
        CServiceListDialog* main = NewMainWindow();
        QObject owner;
        double posted = 0;
        // The thresholds are 5,000, 10,000, 15,000, 20,000 and 25,000 rows.
        const int atRows = point * 5000;
        When(
            &owner, [main, atRows] { return main->m_listServices.GetItemCount() >= atRows; },
            [main, &posted] {
                posted = NowSeconds();
                main->PostMessage(WM_COMMAND, ID_STOP_GATHERING);
            });
        main->OnStartGathering();
        // posted stays 0 unless the threshold was reached, and such a point adds no latency.
        if (posted > 0)
            latencies.push_back((NowSeconds() - posted) * 1e3);
        main->OnClose();
        CloseMainWindow(main, main->GetSafeHwnd());
    }
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    // With five points the median is sorted[2].
    PrintFigure("latency.median_ms", latencies[latencies.size() / 2], "ms");
    PrintFigure("latency.max_ms", latencies.back(), "ms");
}
