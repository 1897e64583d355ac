// zorvik-monitor as users run it: captures written here with the capture
// writer give a timeline whose events are known to the line; hostile names
// still give JSON that parses; the clock is the capture's and never runs
// back; a flood stays bounded; a hub that dies is told and retried; events
// that cannot be written end the program with a clear error; SIGTERM and
// SIGHUP do what an administrator expects.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codepage/Windows1252.h"
#include "tests/tools/demonet/ChildProcess.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "tools/capwrite/StormGenerator.h"

namespace {

namespace cw = capwrite;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2023-11-14T22:13:20Z: where the test captures' timelines start.
constexpr std::uint64_t kStartUs = 1700000000ull * 1000000;
constexpr std::uint64_t kSecondUs = 1000000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

cw::ServiceEntry Service(const std::string& name, std::uint16_t type, std::uint8_t node, std::uint16_t hops) {
    cw::ServiceEntry entry;
    entry.name = name;
    entry.type = type;
    entry.network[3] = 0x0A;
    entry.node[5] = node;
    entry.socket = 0x0451;
    entry.hops = hops;
    return entry;
}

cw::Bytes SapFrame(const cw::Bytes& payload) {
    cw::IpxEndpoint source;
    source.node[5] = 0x42;
    source.socket = cw::kSapSocket;
    return cw::EthernetFrame(cw::Framing::EthernetII,
                             cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, payload));
}

struct Frame {
    std::uint64_t timeUs;  // from kStartUs
    cw::Bytes bytes;
};

Frame Announce(double seconds, const std::vector<cw::ServiceEntry>& entries) {
    return {static_cast<std::uint64_t>(seconds * kSecondUs), SapFrame(cw::SapResponse(entries))};
}

struct MonitorRunResult {
    int exitCode = -1;
    std::string events;
    std::string err;
};

class MonitorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-monitor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string WriteCapture(const std::vector<Frame>& frames) {
        const std::string path = Path("capture" + std::to_string(m_captures++) + ".pcap");
        cw::PcapWriter writer;
        EXPECT_TRUE(writer.Open(path, cw::kLinkEthernet));
        for (const Frame& frame : frames)
            EXPECT_TRUE(writer.Write(kStartUs + frame.timeUs, frame.bytes.data(), frame.bytes.size()));
        EXPECT_TRUE(writer.Close());
        return path;
    }

    // Runs the monitor to its end with the events in a file of their own.
    MonitorRunResult Monitor(std::vector<std::string> args, std::chrono::milliseconds limit = 60s) {
        const std::string events = Path("events" + std::to_string(m_runs++) + ".jsonl");
        args.insert(args.begin(), {"--events", events});
        ChildProcess child(ZORVIK_MONITOR, args);
        MonitorRunResult run;
        const std::optional<int> status = child.Wait(limit);
        if (!status)
            return run;
        run.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
        run.events = ReadAll(events);
        run.err = child.ErrorOutput();
        return run;
    }

    // Waits until the file holds a line matching pattern; false after limit.
    static bool WaitForLine(const std::string& path, const std::string& pattern,
                            std::chrono::milliseconds limit = 15s) {
        const std::regex wanted(pattern);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& line : Lines(ReadAll(path))) {
                if (std::regex_search(line, wanted))
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string m_dir;
    int m_captures = 0;
    int m_runs = 0;
};

// Announcements, a change of hops, a query (which names nothing), a hops-16
// goodbye and silence past the aging time: the timeline of the capture, on
// the capture's own clock, at full speed, and exit 0 at its end.
TEST_F(MonitorProgram, CaptureGivesItsTimelineOnItsOwnClock) {
    const std::string capture = WriteCapture({
        Announce(0, {Service("FS1", 0x0004, 1, 1), Service("PRINT_Q", 0x0003, 2, 2)}),
        Announce(60, {Service("fs1", 0x0004, 1, 1), Service("PRINT_Q", 0x0003, 2, 3)}),
        {61 * kSecondUs, SapFrame(cw::SapQuery(0xFFFF))},
        Announce(90, {Service("PRINT_Q", 0x0003, 2, 16)}),
        Announce(120, {Service("FS1", 0x0004, 1, 1), Service("LATE", 0x0004, 3, 1)}),
        Announce(500, {Service("LATE", 0x0004, 7, 1)}),
    });
    const auto started = std::chrono::steady_clock::now();
    const MonitorRunResult run = Monitor({"--transport", "file:" + capture});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // not at the recorded pace of 500 s
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> expected = {
        R"({"time":"2023-11-14T22:13:20.000Z","event":"up","name":"FS1","type":"0004","address":"0000000A:000000000001:0451","hops":1})",
        R"({"time":"2023-11-14T22:13:20.000Z","event":"up","name":"PRINT_Q","type":"0003","address":"0000000A:000000000002:0451","hops":2})",
        R"({"time":"2023-11-14T22:14:20.000Z","event":"changed","name":"PRINT_Q","type":"0003","address":"0000000A:000000000002:0451","hops":3,"previous_address":"0000000A:000000000002:0451","previous_hops":2})",
        R"({"time":"2023-11-14T22:14:50.000Z","event":"down","name":"PRINT_Q","type":"0003","address":"0000000A:000000000002:0451","hops":16})",
        R"({"time":"2023-11-14T22:15:20.000Z","event":"up","name":"LATE","type":"0004","address":"0000000A:000000000003:0451","hops":1})",
        R"({"time":"2023-11-14T22:18:20.000Z","event":"gone","name":"FS1","type":"0004","address":"0000000A:000000000001:0451","hops":1})",
        R"({"time":"2023-11-14T22:18:20.000Z","event":"gone","name":"LATE","type":"0004","address":"0000000A:000000000003:0451","hops":1})",
        R"({"time":"2023-11-14T22:21:40.000Z","event":"up","name":"LATE","type":"0004","address":"0000000A:000000000007:0451","hops":1})",
    };
    EXPECT_EQ(Lines(run.events), expected);
}

// A capture is read once: one that cannot be opened ends the run with a
// message and no events; one damaged part way keeps the events before the
// damage, tells the transport down, and ends with exit 1 (never read again
// from its start).
TEST_F(MonitorProgram, CaptureThatCannotBeReadEndsTheRun) {
    const MonitorRunResult missing = Monitor({"--transport", "file:" + Path("missing.pcap")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.events, "");
    EXPECT_NE(missing.err.find("zorvik-monitor: cannot read file:" + Path("missing.pcap")), std::string::npos)
        << missing.err;

    const std::string capture =
        WriteCapture({Announce(0, {Service("WHOLE", 4, 1, 1)}), Announce(1, {Service("CUT", 4, 2, 1)})});
    fs::resize_file(capture, fs::file_size(capture) - 20);
    for (const char* scheme : {"file:", "replay:"}) {
        SCOPED_TRACE(scheme);
        const MonitorRunResult run = Monitor({"--transport", scheme + capture, "--duration", "20"});
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<std::string> lines = Lines(run.events);
        ASSERT_EQ(lines.size(), 2u) << run.events;
        EXPECT_NE(lines[0].find(R"("event":"up","name":"WHOLE")"), std::string::npos);
        EXPECT_NE(lines[1].find(R"("event":"transport_down")"), std::string::npos);
        EXPECT_NE(run.err.find("to its end"), std::string::npos) << run.err;
    }
}

// Stamps that jump back count as the last time (no service goes early);
// a jump forward ages everything that fell due on the way, at its due time.
TEST_F(MonitorProgram, CaptureClockNeverRunsBack) {
    const std::string capture = WriteCapture({
        Announce(1000, {Service("A", 4, 1, 1)}),
        Announce(10, {Service("A", 4, 1, 1)}),
        Announce(1170, {Service("B", 4, 2, 1)}),
        Announce(1181, {Service("C", 4, 3, 1)}),
        Announce(1000000, {Service("D", 4, 4, 1)}),
    });
    const MonitorRunResult run = Monitor({"--transport", "file:" + capture, "--aging", "180"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> seen;
    const std::regex field(R"re("time":"([^"]+)","event":"(\w+)","name":"(\w+)")re");
    for (const std::string& line : Lines(run.events)) {
        std::smatch match;
        if (std::regex_search(line, match, field))
            seen.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
    }
    const std::vector<std::string> expected = {
        "2023-11-14T22:30:00.000Z up A", "2023-11-14T22:32:50.000Z up B",   "2023-11-14T22:33:00.000Z gone A",
        "2023-11-14T22:33:01.000Z up C", "2023-11-14T22:35:50.000Z gone B", "2023-11-14T22:36:01.000Z gone C",
    };
    // Then D, eleven days on.
    ASSERT_EQ(seen.size(), expected.size() + 1) << run.events;
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.end() - 1), expected);
    EXPECT_NE(seen.back().find(" up D"), std::string::npos);
}

// Every byte 0x01-0xFF in names: each line still parses as JSON (by
// Python's own parser), and the names come back as Windows-1252 read them.
TEST_F(MonitorProgram, NamesWithEveryByteGiveJsonThatParses) {
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::vector<std::string> names;
    for (int first = 1; first <= 0xFF; first += 47) {
        std::string name;
        for (int byte = first; byte < first + 47 && byte <= 0xFF; ++byte)
            name += static_cast<char>(byte);
        names.push_back(name);
    }
    std::vector<cw::ServiceEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back(Service(names[i], 4, static_cast<std::uint8_t>(i), 1));
    const std::string capture = WriteCapture({Announce(0, entries)});
    const MonitorRunResult run = Monitor({"--transport", "file:" + capture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Lines(run.events).size(), names.size());

    const std::string events = Path("names.jsonl");
    std::ofstream(events, std::ios::binary) << run.events;
    const std::string command =
        "python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\"):\n"
        "    print(\" \".join(\"%X\" % ord(c) for c in json.loads(line)[\"name\"]))' " +
        events + " > " + Path("codes.txt");
    ASSERT_EQ(std::system(command.c_str()), 0) << run.events;
    const std::vector<std::string> codes = Lines(ReadAll(Path("codes.txt")));
    ASSERT_EQ(codes.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string expected;
        for (unsigned char byte : names[i]) {
            char code[8];
            std::snprintf(code, sizeof code, "%s%X", expected.empty() ? "" : " ",
                          static_cast<unsigned>(codepage::Windows1252ToUnicode(byte).value_or(byte)));
            expected += code;
        }
        EXPECT_EQ(codes[i], expected) << "name " << i;
    }
}

// Far more distinct names than --max-services: exactly the limit is
// tracked, one overflow is told, and the rest only counted.
TEST_F(MonitorProgram, FloodOfDistinctNamesStaysBounded) {
    cw::StormOptions options;
    options.path = Path("flood.pcap");
    options.datagrams = 5000;
    options.services = 35000;
    cw::StormSummary summary;
    std::string error;
    ASSERT_TRUE(cw::WriteStorm(options, summary, error)) << error;
    const MonitorRunResult run = Monitor({"--transport", "file:" + options.path, "--max-services", "1000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.events);
    ASSERT_EQ(lines.size(), 1001u);
    int ups = 0, overflows = 0;
    for (const std::string& line : lines) {
        ups += line.find(R"("event":"up")") != std::string::npos;
        overflows += line.find(R"("event":"overflow","max_services":1000})") != std::string::npos;
    }
    EXPECT_EQ(ups, 1000);
    EXPECT_EQ(overflows, 1);
}

struct Unwritable {
    const char* title;
    const char* events;  // relative to the test's folder when it starts without '/'
    const char* words;
};

void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.title; }

class UnwritableEvents : public MonitorProgram, public ::testing::WithParamInterface<Unwritable> {};

// Events that cannot be written: a clear error and exit 1, at the start
// when the file cannot be opened, at the first event when it cannot take it.
TEST_P(UnwritableEvents, EndWithAClearErrorAndExitOne) {
    const Unwritable& c = GetParam();
    const std::string capture = WriteCapture({Announce(0, {Service("FS1", 4, 1, 1)})});
    fs::create_directory(Path("folder"));
    const std::string events = c.events[0] == '/' ? c.events : Path(c.events);
    ChildProcess child(ZORVIK_MONITOR, {"--transport", "file:" + capture, "--events", events});
    const std::optional<int> status = child.Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string err = child.ErrorOutput();
    EXPECT_NE(err.find("zorvik-monitor: cannot write the events to " + events + ": " + c.words),
              std::string::npos)
        << err;
}

const Unwritable kUnwritable[] = {
    {"Folder", "folder", "Is a directory"},
    {"MissingFolder", "missing/events.jsonl", "No such file or directory"},
    {"FullDevice", "/dev/full", "No space left on device"},
};

INSTANTIATE_TEST_SUITE_P(Events, UnwritableEvents, ::testing::ValuesIn(kUnwritable),
                         [](const ::testing::TestParamInfo<Unwritable>& info) {
                             return std::string(info.param.title);
                         });

// Each event reaches a reader on a pipe as it happens, not when a buffer
// fills; SIGTERM then ends the monitor at once, with exit 0.
TEST_F(MonitorProgram, EventsReachAPipeAtOnceAndSigtermEndsCleanly) {
    const std::string capture =
        WriteCapture({Announce(0, {Service("FIRST", 4, 1, 1)}), Announce(600, {Service("NEVER", 4, 2, 1)})});
    ChildProcess child(ZORVIK_MONITOR, {"--transport", "replay:" + capture});
    const std::optional<std::string> line = child.ReadLine(10s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(R"("event":"up","name":"FIRST")"), std::string::npos) << *line;
    child.Signal(SIGTERM);
    const std::optional<int> status = child.Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(child.ErrorOutput(), "");
}

// Log rotation: the file is moved away, SIGHUP, and the events after it go
// to a new file at the same path; the old one keeps what came before.
TEST_F(MonitorProgram, SighupReopensTheEventsFile) {
    const std::string capture =
        WriteCapture({Announce(0, {Service("BEFORE", 4, 1, 1)}), Announce(3, {Service("AFTER", 4, 2, 1)})});
    const std::string events = Path("events.jsonl");
    ChildProcess child(ZORVIK_MONITOR, {"--transport", "replay:" + capture, "--events", events});
    ASSERT_TRUE(WaitForLine(events, R"("name":"BEFORE")", 3s));
    fs::rename(events, Path("events.jsonl.1"));
    child.Signal(SIGHUP);
    ASSERT_TRUE(WaitForLine(events, R"("name":"AFTER")", 10s)) << "nothing at the path after SIGHUP";
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Wait(5s));
    EXPECT_EQ(Lines(ReadAll(Path("events.jsonl.1"))).size(), 1u);
    EXPECT_EQ(Lines(ReadAll(events)).size(), 1u);
}

// The hub going away is an event, the monitor keeps trying, and the hub
// coming back is an event too; the services are heard again.
TEST_F(MonitorProgram, HubThatDiesIsToldAndRetried) {
    auto hub =
        std::make_unique<ChildProcess>(ZORVIK_DEMONET, std::vector<std::string>{"--port", "0", "--quiet"});
    const std::optional<std::string> greeting = hub->ReadLine(10s);
    ASSERT_TRUE(greeting);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(*greeting, match, std::regex(R"(127\.0\.0\.1:(\d+))"))) << *greeting;
    const std::string port = match[1].str();
    const std::string events = Path("events.jsonl");
    ChildProcess monitor(ZORVIK_MONITOR, {"--transport", "dosbox:127.0.0.1:" + port, "--events", events});
    ASSERT_TRUE(WaitForLine(events, R"("event":"up","name":"HQ-FS1")"));

    hub->Signal(SIGTERM);
    ASSERT_TRUE(hub->Wait(5s));
    ASSERT_TRUE(WaitForLine(
        events,
        R"("event":"transport_down","transport":"dosbox:127\.0\.0\.1:)" + port + R"(","status":"8000000B")",
        20s))
        << ReadAll(events);
    EXPECT_FALSE(WaitForLine(events, "transport_up", 1500ms));

    hub = std::make_unique<ChildProcess>(ZORVIK_DEMONET, std::vector<std::string>{"--port", port, "--quiet"});
    ASSERT_TRUE(WaitForLine(events, R"("event":"transport_up")", 20s)) << ReadAll(events);
    monitor.Signal(SIGTERM);
    const std::optional<int> status = monitor.Wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
    // Told once while down, however many retries failed.
    int downs = 0;
    for (const std::string& line : Lines(ReadAll(events)))
        downs += line.find("transport_down") != std::string::npos;
    EXPECT_EQ(downs, 1);
}

// A demo network that greets no one who joins and repeats its rounds only
// every ten minutes: without --query the monitor hears nothing; with it,
// the servers answer the query at once.
TEST_F(MonitorProgram, QueryMakesAQuietNetworkAnswerAtOnce) {
    ChildProcess hub(ZORVIK_DEMONET, {"--port", "0", "--quiet", "--no-join-round", "--interval", "600"});
    const std::optional<std::string> greeting = hub.ReadLine(10s);
    ASSERT_TRUE(greeting);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(*greeting, match, std::regex(R"(127\.0\.0\.1:(\d+))"))) << *greeting;
    const std::string transport = "dosbox:127.0.0.1:" + match[1].str();
    // The servers' first rounds (a quarter of a second apart) go to no one.
    std::this_thread::sleep_for(2500ms);

    const MonitorRunResult quiet = Monitor({"--transport", transport, "--duration", "2"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.events, "");

    const std::string events = Path("asked.jsonl");
    ChildProcess asking(ZORVIK_MONITOR, {"--transport", transport, "--query", "--events", events});
    EXPECT_TRUE(WaitForLine(events, R"("event":"up","name":"HQ-FS1","type":"0004")", 5s)) << ReadAll(events);
    asking.Signal(SIGTERM);
    const std::optional<int> status = asking.Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
    EXPECT_EQ(asking.ErrorOutput(), "");
}

// A hub that is not there at the start: told once however often the
// monitor tries again, and heard as soon as it comes.
TEST_F(MonitorProgram, TransportMissingAtTheStartIsToldOnceAndRetried) {
    // A free UDP port on loopback, for a hub that comes later.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    close(probe);

    const std::string events = Path("events.jsonl");
    ChildProcess monitor(ZORVIK_MONITOR, {"--transport", "dosbox:127.0.0.1:" + port, "--events", events});
    ASSERT_TRUE(WaitForLine(events, R"("event":"transport_down".*"status":"8000000A")", 15s))
        << ReadAll(events);
    std::this_thread::sleep_for(5s);  // several attempts fail meanwhile
    ChildProcess hub(ZORVIK_DEMONET, {"--port", port, "--quiet"});
    ASSERT_TRUE(WaitForLine(events, R"("event":"up","name":"HQ-FS1")", 20s)) << ReadAll(events);
    monitor.Signal(SIGTERM);
    ASSERT_TRUE(monitor.Wait(10s));
    const std::vector<std::string> lines = Lines(ReadAll(events));
    int downs = 0, ups = 0;
    for (const std::string& line : lines) {
        downs += line.find("transport_down") != std::string::npos;
        ups += line.find("transport_up") != std::string::npos;
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

// What the options refuse, before anything starts: exit 2 and a reason.
TEST_F(MonitorProgram, BadArgumentsAreRefusedBeforeStarting) {
    const std::string capture = WriteCapture({Announce(0, {Service("FS1", 4, 1, 1)})});
    const struct {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--transport", "file:" + capture, "--query"}, "--query cannot be used with file:"},
        {{"--transport", "replay:" + capture, "--query"}, "--query cannot be used with replay:"},
        {{"--transport", "eth:any", "--query"}, "--query cannot be used with eth:any"},
        {{"--transport", "nowhere:x"}, "names no transport"},
        {{"--aging", "0"}, "--aging needs a number of seconds"},
        {{"--max-services", "-1"}, "--max-services needs a whole number"},
        {{"--listen", "nonsense"}, "--listen"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        ChildProcess child(ZORVIK_MONITOR, c.args);
        const std::optional<int> status = child.Wait(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 2) << c.words;
        EXPECT_NE(child.ErrorOutput().find(c.words), std::string::npos) << c.words;
    }
}

}  // namespace
