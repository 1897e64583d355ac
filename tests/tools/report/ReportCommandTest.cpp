// The report command as users run it: captures written here with the capture
// writer, the report's bytes against the report format for the expected rows,
// sorting, signals, and the exit codes and messages of its errors.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sap/ServiceReport.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "tools/capwrite/PcapngBuilder.h"
#include "tools/common/OutputText.h"

namespace {

namespace cw = capwrite;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

cw::ServiceEntry Entry(const std::string& name, std::uint16_t type, std::uint32_t network,
                       std::uint8_t nodeLast, std::uint16_t socket, std::uint16_t hops) {
    cw::ServiceEntry entry;
    entry.name = name;
    entry.type = type;
    for (int i = 0; i < 4; ++i)
        entry.network[i] = static_cast<std::uint8_t>(network >> (24 - 8 * i));
    entry.node[5] = nodeLast;
    entry.socket = socket;
    entry.hops = hops;
    return entry;
}

sap::ServiceItem Item(const std::string& name, std::uint32_t type, const std::string& address,
                      std::uint16_t hops) {
    sap::ServiceItem item;
    item.name = name;
    item.type = type;
    item.address = address;
    item.hops = hops;
    return item;
}

// The report as Save writes it: what a regular file holds, written by -o or
// by the shell's redirection (as the tests run the command).
std::string Expected(const std::vector<sap::ServiceItem>& rows) {
    std::vector<const sap::ServiceItem*> pointers;
    for (const sap::ServiceItem& row : rows)
        pointers.push_back(&row);
    return sap::FormatReport(pointers, static_cast<int>(rows.size()));
}

// The same report in a terminal or a pipe (names of printable ASCII): with a
// line break at its end, so that a shell prompt starts on a line of its own.
std::string Shown(const std::vector<sap::ServiceItem>& rows) { return Expected(rows) + "\r\n"; }

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-report-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    struct Frame {
        std::uint64_t timeUs;
        cw::Bytes bytes;
    };

    static cw::Bytes SapFrame(cw::Framing framing, const cw::Bytes& payload,
                              std::uint16_t socket = cw::kSapSocket) {
        cw::IpxEndpoint destination = cw::SapBroadcast();
        destination.socket = socket;
        cw::IpxEndpoint source;
        source.node[5] = 0x42;
        source.socket = cw::kSapSocket;
        return cw::EthernetFrame(framing, cw::IpxPacketBytes(destination, source, 4, payload));
    }

    std::string WriteCapture(const std::string& name, const std::vector<Frame>& frames) {
        const std::string path = Path(name);
        cw::PcapWriter writer;
        EXPECT_TRUE(writer.Open(path, cw::kLinkEthernet));
        for (const Frame& frame : frames)
            EXPECT_TRUE(writer.Write(frame.timeUs, frame.bytes.data(), frame.bytes.size()));
        EXPECT_TRUE(writer.Close());
        return path;
    }

    // Four services over all four framings, a name repeated in another letter
    // case, a query, and a SAP-looking datagram to another socket.
    std::string SiteCapture() {
        return WriteCapture(
            "site.pcap",
            {{0, SapFrame(cw::Framing::EthernetII,
                          cw::SapResponse({Entry("FS1", 0x0004, 0x0000000A, 1, 0x0451, 1),
                                           Entry("PRINT_Q", 0x0003, 0x00000002, 2, 0x8060, 2)}))},
             {1000, SapFrame(cw::Framing::Llc8022, cw::SapQuery(0xFFFF))},
             {2000, SapFrame(cw::Framing::Raw8023,
                             cw::SapResponse({Entry("fs1", 0x0007, 0x0000000C, 3, 0x0451, 1),
                                              Entry("DIR-TREE", 0x0278, 0x13000001, 4, 0x4006, 0)}))},
             {3000, SapFrame(cw::Framing::Llc8022, cw::SapResponse({Entry("NOT_SAP", 0x0004, 1, 5, 1, 1)}),
                             0x0453)},
             {4000, SapFrame(cw::Framing::Snap,
                             cw::SapResponse({Entry("TIME_SRV", 0x026B, 0x0000000B, 6, 0x0005, 16),
                                              Entry("Print_q", 0x0004, 0x00000009, 7, 1, 3)}))}});
    }

    static std::vector<sap::ServiceItem> SiteRowsNewestFirst() {
        return {Item("TIME_SRV", 0x026B, "0000000B:000000000006:0005", 16),
                Item("DIR-TREE", 0x0278, "13000001:000000000004:4006", 0),
                Item("PRINT_Q", 0x0003, "00000002:000000000002:8060", 2),
                Item("FS1", 0x0004, "0000000A:000000000001:0451", 1)};
    }

    // Runs the command with TOLVSIPX set to transport (or removed when absent).
    RunResult Report(const std::vector<std::string>& args,
                     const std::optional<std::string>& transport = std::nullopt, int signalAfterMs = -1) {
        const pid_t pid = StartReport(args, transport);
        if (signalAfterMs >= 0 && pid > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(signalAfterMs));
            kill(pid, SIGTERM);
        }
        return FinishReport(pid);
    }

    pid_t StartReport(const std::vector<std::string>& args, const std::optional<std::string>& transport,
                      const std::string& input = "/dev/null") {
        const std::string outPath = Path("stdout"), errPath = Path("stderr");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen(input.c_str(), "rb", stdin))
                _exit(127);
            if (transport)
                setenv("TOLVSIPX", transport->c_str(), 1);
            else
                unsetenv("TOLVSIPX");
            if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen(errPath.c_str(), "wb", stderr))
                _exit(127);
            std::vector<char*> argv{const_cast<char*>(ZORVIK_REPORT)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(ZORVIK_REPORT, argv.data());
            _exit(127);
        }
        return pid;
    }

    // A run that has not ended within seconds is killed and reported as exit -1.
    RunResult FinishReport(pid_t pid, int seconds = 60) {
        RunResult run;
        if (pid < 0)
            return run;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                run.err = ReadAll(Path("stderr"));
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadAll(Path("stdout"));
        run.err = ReadAll(Path("stderr"));
        return run;
    }

    std::string m_dir;
};

TEST_F(ReportCommand, FileCaptureGivesTheDistinctServicesNewestFirstAsSaveWrites) {
    const std::string capture = SiteCapture();
    const RunResult run = Report({"--transport", "file:" + capture});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Expected(SiteRowsNewestFirst()));
    EXPECT_NE(run.out.find("Object Count: 4"), std::string::npos);
    // Into a pipe: with a line break at its end.
    const std::string piped =
        std::string(ZORVIK_REPORT) + " --transport file:" + capture + " | cat >" + Path("piped");
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_EQ(ReadAll(Path("piped")), Shown(SiteRowsNewestFirst()));

    // The environment's transport serves as well, and -o writes the same bytes.
    const RunResult toFile = Report({"-o", Path("site.log")}, "file:" + capture);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadAll(Path("site.log")), Expected(SiteRowsNewestFirst()));
}

TEST_F(ReportCommand, SortOrdersRowsAscendingByTheColumn) {
    const std::string capture = SiteCapture();
    const std::vector<sap::ServiceItem> rows = SiteRowsNewestFirst();  // TIME_SRV, DIR-TREE, PRINT_Q, FS1
    const struct {
        const char* column;
        std::vector<int> order;
    } cases[] = {
        {"name", {1, 3, 2, 0}},
        {"type", {2, 3, 0, 1}},
        {"address", {2, 3, 0, 1}},
        {"hops", {1, 3, 2, 0}},
    };
    for (const auto& c : cases) {
        std::vector<sap::ServiceItem> sorted;
        for (int index : c.order)
            sorted.push_back(rows[static_cast<std::size_t>(index)]);
        const RunResult run = Report({"--sort", c.column, "--transport=file:" + capture, "-o", "-"});
        EXPECT_EQ(run.exitCode, 0) << c.column << ": " << run.err;
        EXPECT_EQ(run.out, Expected(sorted)) << c.column;
    }
}

// Every format gives the type as the same four hex digits and names it in
// words where it has a well-known name; JSON also splits the address, so that
// a script selects by type or network without parsing.
TEST_F(ReportCommand, FormatsCsvAndJsonCarryTheSameRowsAsTheLog) {
    const std::string capture = SiteCapture();
    const struct {
        const char* format;
        std::string expected;
    } cases[] = {
        {"log", Expected(SiteRowsNewestFirst())},
        {"csv",
         "name,type,address,hops,type_name\r\n"
         "TIME_SRV,026B,0000000B:000000000006:0005,16,Time Synchronisation Server\r\n"
         "DIR-TREE,0278,13000001:000000000004:4006,0,Directory Tree\r\n"
         "PRINT_Q,0003,00000002:000000000002:8060,2,Print Queue\r\n"
         "FS1,0004,0000000A:000000000001:0451,1,File Server\r\n"},
        {"json",
         "[\n"
         "  {\"name\": \"TIME_SRV\", \"type\": \"026B\", \"type_name\": \"Time Synchronisation Server\", "
         "\"address\": \"0000000B:000000000006:0005\", \"network\": \"0000000B\", \"node\": \"000000000006\", "
         "\"socket\": \"0005\", \"hops\": 16},\n"
         "  {\"name\": \"DIR-TREE\", \"type\": \"0278\", \"type_name\": \"Directory Tree\", "
         "\"address\": \"13000001:000000000004:4006\", \"network\": \"13000001\", \"node\": \"000000000004\", "
         "\"socket\": \"4006\", \"hops\": 0},\n"
         "  {\"name\": \"PRINT_Q\", \"type\": \"0003\", \"type_name\": \"Print Queue\", "
         "\"address\": \"00000002:000000000002:8060\", \"network\": \"00000002\", \"node\": \"000000000002\", "
         "\"socket\": \"8060\", \"hops\": 2},\n"
         "  {\"name\": \"FS1\", \"type\": \"0004\", \"type_name\": \"File Server\", "
         "\"address\": \"0000000A:000000000001:0451\", \"network\": \"0000000A\", \"node\": \"000000000001\", "
         "\"socket\": \"0451\", \"hops\": 1}\n"
         "]\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = Report({"--format", c.format, "--transport", "file:" + capture});
        EXPECT_EQ(run.exitCode, 0) << c.format << ": " << run.err;
        EXPECT_EQ(run.out, c.expected) << c.format;
        // -o writes the same bytes (the log as Save writes it), and --sort applies as well.
        const RunResult toFile =
            Report({"--format=" + std::string(c.format), "-o", Path("site.out")}, "file:" + capture);
        EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
        EXPECT_EQ(ReadAll(Path("site.out")),
                  c.format == std::string("log") ? Expected(SiteRowsNewestFirst()) : c.expected);
        const RunResult sorted =
            Report({"--format=" + std::string(c.format), "--sort", "hops"}, "file:" + capture);
        EXPECT_LT(sorted.out.find("DIR-TREE"), sorted.out.find("TIME_SRV")) << c.format;
    }
    // A type without a well-known name has none: an empty field, null.
    const std::string odd = WriteCapture(
        "odd.pcap",
        {{0, SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("ODD", 0x0618, 1, 1, 1, 1)}))}});
    EXPECT_EQ(Report({"--format", "csv"}, "file:" + odd).out,
              "name,type,address,hops,type_name\r\nODD,0618,00000001:000000000001:0001,1,\r\n");
    EXPECT_NE(
        Report({"--format", "json"}, "file:" + odd).out.find("\"type\": \"0618\", \"type_name\": null,"),
        std::string::npos);
    // Empty: a header alone, an empty array.
    const std::string quiet =
        WriteCapture("quiet.pcap", {{0, SapFrame(cw::Framing::EthernetII, cw::SapQuery(0xFFFF))}});
    EXPECT_EQ(Report({"--format", "csv"}, "file:" + quiet).out, "name,type,address,hops,type_name\r\n");
    EXPECT_EQ(Report({"--format", "json"}, "file:" + quiet).out, "[]\n");
}

// A hostile server names its services with whatever bytes it likes: the CSV
// stays one record per service as RFC 4180 quotes it, the JSON stays valid
// and exact, and high bytes read as the window shows them (Windows-1252), as
// UTF-8. CSV shows control characters as U+FFFD, as the window does.
TEST_F(ReportCommand, HostileNamesStayInsideTheirFieldInCsvAndJson) {
    const std::string capture = WriteCapture(
        "hostile.pcap",
        {{0, SapFrame(
                 cw::Framing::EthernetII,
                 cw::SapResponse({Entry("A,B", 4, 1, 1, 1, 1), Entry("say \"hi\"", 4, 1, 2, 1, 1),
                                  Entry("CR\rLF\nEND", 4, 1, 3, 1, 1), Entry("back\\slash\t", 4, 1, 4, 1, 1),
                                  Entry("\x01\x1F\x7F", 4, 1, 5, 1, 1),
                                  Entry("caf\xE9 \x80\x81\x9D\xFF", 4, 1, 6, 1, 1)}))}});
    const RunResult csv = Report({"--format", "csv", "--sort", "address"}, "file:" + capture);
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
#define R "\xEF\xBF\xBD"
    EXPECT_EQ(csv.out,
              "name,type,address,hops,type_name\r\n"
              "\"A,B\",0004,00000001:000000000001:0001,1,File Server\r\n"
              "\"say \"\"hi\"\"\",0004,00000001:000000000002:0001,1,File Server\r\n"
              "CR" R "LF" R
              "END,0004,00000001:000000000003:0001,1,File Server\r\n"
              "back\\slash" R ",0004,00000001:000000000004:0001,1,File Server\r\n" R R R
              ",0004,00000001:000000000005:0001,1,File Server\r\n"
              "caf\xC3\xA9 \xE2\x82\xAC" R R "\xC3\xBF,0004,00000001:000000000006:0001,1,File Server\r\n");
#undef R

    const RunResult json = Report({"--format", "json", "--sort", "address"}, "file:" + capture);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const char* names[] = {"A,B",
                           "say \\\"hi\\\"",
                           "CR\\rLF\\nEND",
                           "back\\\\slash\\t",
                           "\\u0001\\u001F\\u007F",
                           "caf\xC3\xA9 \xE2\x82\xAC\\u0081\\u009D\xC3\xBF"};
    std::string expected = "[\n";
    for (int i = 0; i < 6; ++i) {
        const std::string node = "00000000000" + std::to_string(i + 1);
        expected +=
            std::string("  {\"name\": \"") + names[i] +
            "\", \"type\": \"0004\", \"type_name\": \"File Server\", \"address\": \"00000001:" + node +
            ":0001\", \"network\": \"00000001\", \"node\": \"" + node +
            "\", \"socket\": \"0001\", \"hops\": 1}" + (i < 5 ? ",\n" : "\n");
    }
    EXPECT_EQ(json.out, expected + "]\n");

    // Every byte a name can hold, through a JSON parser that is not ours.
    if (std::system("python3 -c 'import json' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::vector<cw::ServiceEntry> entries;
    for (int first = 1; first < 256; first += 40) {
        std::string name;
        for (int byte = first; byte < first + 40 && byte < 256; ++byte)
            name += static_cast<char>(byte);
        entries.push_back(Entry(name, 4, 2, static_cast<std::uint8_t>(first), 1, 1));
    }
    const std::string everyByte =
        WriteCapture("every-byte.pcap", {{0, SapFrame(cw::Framing::EthernetII, cw::SapResponse(entries))}});
    const RunResult all = Report({"--format", "json", "-o", Path("every-byte.json")}, "file:" + everyByte);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    const std::string check =
        "python3 -c 'import json,sys; rows=json.load(open(sys.argv[1])); "
        "sys.exit(0 if len(rows)==7 and sum(len(r[\"name\"]) for r in rows)==255 else 1)' " +
        Path("every-byte.json");
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadAll(Path("every-byte.json"));
}

// Where in text a terminal would act on a control character rather than show
// it; npos when nowhere. utf8: the text is UTF-8 (CSV, JSON), each control
// character a code point; otherwise 8-bit (the log), where an 8-bit terminal
// takes bytes 0x80 to 0x9F as C1 controls. Line breaks are CR LF or LF.
std::size_t FirstControl(const std::string& text, bool utf8) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        char32_t c = static_cast<unsigned char>(text[pos]);
        if (utf8) {
            if (!tools::NextUtf8(text, pos, c))
                return at;
        } else {
            ++pos;
        }
        const bool lineBreak = c == '\n' || (c == '\r' && pos < text.size() && text[pos] == '\n');
        if (!lineBreak && tools::IsControlCharacter(c))
            return at;
    }
    return std::string::npos;
}

// A stranger on the segment names services with terminal escapes: a window
// title and hidden text (ESC ] ... BEL, ESC [8m), the 8-bit CSI (0x9B), DEL,
// and every byte from 0x01 to 0xFF. Whatever the format, what reaches a
// terminal or a pipe holds no control character, and every service is still
// listed; a file (written by -o or opened by the shell) stays the report Save
// writes, byte for byte.
TEST_F(ReportCommand, NoControlCharacterReachesStandardOutputWhateverTheNames) {
    std::vector<cw::ServiceEntry> entries = {
        Entry("\x1B]0;pwned-title\x07\x1B[8mHIDDEN", 4, 1, 1, 1, 1),
        Entry("CSI\x9B"
              "8mHIDDEN",
              4, 1, 2, 1, 1),
        Entry("DEL\x7F\x7F\x7F", 4, 1, 3, 1, 1),
        Entry("UNASSIGNED\x81\x8D\x8F\x90\x9D", 4, 1, 4, 1, 1),
    };
    for (int first = 1; first < 256; first += 40) {
        std::string name;
        for (int byte = first; byte < first + 40 && byte < 256; ++byte)
            name += static_cast<char>(byte);
        entries.push_back(Entry(name, 4, 2, static_cast<std::uint8_t>(first), 1, 1));
    }
    entries.push_back(Entry("ROGUE-FS", 4, 3, 1, 0x451, 1));  // what the escapes tried to hide
    std::vector<Frame> frames;
    for (std::size_t k = 0; k < entries.size(); k += 7) {
        const std::vector<cw::ServiceEntry> seven(
            entries.begin() + static_cast<std::ptrdiff_t>(k),
            entries.begin() + static_cast<std::ptrdiff_t>(std::min(k + 7, entries.size())));
        frames.push_back({k, SapFrame(cw::Framing::EthernetII, cw::SapResponse(seven))});
    }
    const std::string capture = WriteCapture("escapes.pcap", frames);

    // A pipe, and a terminal (a pseudo-terminal that passes the bytes as they are).
    const bool haveTerminal = std::system("command -v script >/dev/null") == 0;
    for (const char* format : {"log", "csv", "json"}) {
        const std::string command = std::string(ZORVIK_REPORT) + " --format " + format +
                                    " --sort address --transport file:" + capture;
        ASSERT_EQ(std::system((command + " | cat >" + Path("piped")).c_str()), 0);
        std::vector<std::pair<std::string, std::string>> outputs = {{"pipe", ReadAll(Path("piped"))}};
        if (haveTerminal) {
            const std::string terminal =
                "script -qec 'stty -onlcr; " + command + "' /dev/null </dev/null >" + Path("terminal");
            ASSERT_EQ(std::system(terminal.c_str()), 0);
            outputs.push_back({"terminal", ReadAll(Path("terminal"))});
        }
        for (const auto& [where, out] : outputs) {
            const std::size_t at = FirstControl(out, format != std::string("log"));
            EXPECT_EQ(at, std::string::npos)
                << format << " to a " << where << ": a control character at byte " << at << ": "
                << out.substr(at == std::string::npos ? 0 : at, 16);
            EXPECT_NE(out.find("ROGUE-FS"), std::string::npos) << format << " to a " << where;
            EXPECT_EQ(out, outputs.front().second) << format << " to a " << where;
        }
        const RunResult toFile = Report({"--format", format, "--sort", "address"}, "file:" + capture);
        if (format == std::string("log")) {
            const std::string count = "Object Count: " + std::to_string(entries.size()) + "\r\n";
            EXPECT_NE(outputs.front().second.find(count), std::string::npos);
        } else {
            EXPECT_EQ(toFile.out, outputs.front().second) << format << ": the same bytes in a file";
        }
    }

    // -o FILE: the report as Save writes it, 0x80 to 0x9F as the 8-bit text they are.
    std::vector<sap::ServiceItem> items;
    for (const cw::ServiceEntry& entry : entries) {
        char address[32];
        std::snprintf(address, sizeof address, "%02X%02X%02X%02X:0000000000%02X:%04X", entry.network[0],
                      entry.network[1], entry.network[2], entry.network[3], entry.node[5], entry.socket);
        items.push_back(Item(entry.name, entry.type, address, entry.hops));
    }
    std::stable_sort(items.begin(), items.end(), [](const sap::ServiceItem& a, const sap::ServiceItem& b) {
        return a.address < b.address;
    });
    const RunResult toFile = Report({"--sort", "address", "-o", Path("escapes.log")}, "file:" + capture);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(ReadAll(Path("escapes.log")), Expected(items));
    // The same where the shell opened the file (standard output is a regular file).
    EXPECT_EQ(Report({"--sort", "address"}, "file:" + capture).out, Expected(items));
}

TEST_F(ReportCommand, SharedMixedFramingsCaptureListsItsNineServices) {
    const std::string capture = std::string(ZORVIK_SHARED_CAPTURES) + "/mixed-framings-sap.pcap";
    if (!fs::exists(capture))
        GTEST_SKIP() << capture << " is not present";
    const std::vector<sap::ServiceItem> byName = {
        Item("0800097AA27C80CGNPI7AA27C", 0x030C, "00000002:0800097AA27C:400C", 1),
        Item("0800097AA27C83CGNPI7AA27C", 0x030C, "13000001:0800097AA27C:400C", 1),
        Item("APPLE_LWa48982", 0x0618, "13000001:080007A48982:400B", 1),
        Item("APPLE_LWa4cae6", 0x0618, "00000002:080007A4CAE6:400B", 1),
        Item("GIZMO!!!!!!!!!!A5569B20ABE511CE9CA400004C762832", 0x064E, "13000001:0020AF3979E2:4000", 1),
        Item("LUANNS_PC", 0x0640, "13000001:00C04F98FB17:400E", 1),
        Item("ROOM-518F", 0x0640, "13000001:00A0C92454C1:E885", 1),
        Item("WILLIAMSRF-1", 0x0640, "0000000A:000000000001:E885", 1),
        Item("WILLIAMSRF-1!!!A5569B20ABE511CE9CA400004C762832", 0x064E, "0000000A:000000000001:4018", 1),
    };
    const RunResult run = Report({"--sort", "name", "-o", Path("mixed.log")}, "file:" + capture);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAll(Path("mixed.log")), Expected(byName));
}

TEST_F(ReportCommand, TerminationEndsAReplayAndStillWritesTheReport) {
    // The second datagram is due an hour in: only the first can have arrived.
    const std::string capture = WriteCapture(
        "slow.pcap",
        {{0, SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("EARLY", 4, 1, 1, 1, 1)}))},
         {3600ull * 1000000,
          SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("LATE", 4, 1, 2, 1, 1)}))}});
    const RunResult run = Report({"--duration", "600", "-o", Path("slow.log")}, "replay:" + capture, 500);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAll(Path("slow.log")), Expected({Item("EARLY", 4, "00000001:000000000001:0001", 1)}));

    // A short duration ends it the same way on its own.
    const RunResult timed = Report({"--duration", "0.3"}, "replay:" + capture);
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.out, Expected({Item("EARLY", 4, "00000001:000000000001:0001", 1)}));
}

// A FIFO or a pipe is read as it comes: a writer that never comes holds up
// neither the deadline nor the signals, and standard input ("file:-") is
// read to its end like a file.
TEST_F(ReportCommand, FifoAndStandardInputNeverHoldUpTheStop) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const pid_t signalled = StartReport({"-o", Path("fifo.log")}, "file:" + fifo);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(signalled, SIGTERM);
    const RunResult stopped = FinishReport(signalled, 5);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_EQ(ReadAll(Path("fifo.log")), Expected({}));

    const RunResult timed = FinishReport(StartReport({"--duration", "0.3"}, "file:" + fifo), 5);
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.out, Expected({}));

    // The capture arrives on standard input in two pieces, a pause between them.
    const std::string bytes = ReadAll(SiteCapture());
    const pid_t piped = StartReport({"--transport", "file:-"}, std::nullopt, fifo);
    {
        std::ofstream writer(fifo, std::ios::binary);
        writer.write(bytes.data(), 100).flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer.write(bytes.data() + 100, static_cast<std::streamsize>(bytes.size() - 100));
    }
    const RunResult run = FinishReport(piped, 5);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Expected(SiteRowsNewestFirst()));
}

// How many bytes the process has read so far; -1 once it is gone.
long long BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// A capture of a million datagrams, read as fast as the command takes them,
// never leaves it a pause to look at the clock or its signals in: the
// deadline and SIGTERM/SIGINT still end gathering long before the last one
// ("LATE"), and the report holds what came before.
TEST_F(ReportCommand, DeadlineAndSignalsEndGatheringWhileDatagramsKeepComing) {
    const std::string capture = Path("flood.pcap");
    {
        cw::PcapWriter writer;
        ASSERT_TRUE(writer.Open(capture, cw::kLinkEthernet));
        const cw::Bytes early =
            SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("EARLY", 4, 1, 1, 1, 1)}));
        ASSERT_TRUE(writer.Write(0, early.data(), early.size()));
        // A response without entries, cut after its IPX length: 46 bytes.
        cw::Bytes filler = SapFrame(cw::Framing::EthernetII, cw::SapResponse({}));
        filler.resize(14 + 30 + 2);
        for (int i = 0; i < 1000000; ++i)
            writer.Write(1, filler.data(), filler.size());
        const cw::Bytes late =
            SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("LATE", 4, 1, 2, 1, 1)}));
        ASSERT_TRUE(writer.Write(2, late.data(), late.size()));
        ASSERT_TRUE(writer.Close());
    }
    const std::string early = Expected({Item("EARLY", 4, "00000001:000000000001:0001", 1)});

    // A deadline that passes at once: nothing is read to the end.
    const RunResult timed = Report({"--duration", "0.000001", "--transport", "file:" + capture});
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.out.find("LATE"), std::string::npos);
    EXPECT_NE(timed.out.find("Object Count:"), std::string::npos);

    const struct {
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {{"--transport", "file:" + capture}, SIGTERM},
        {{"--duration", "600", "--transport", "file:" + capture}, SIGINT},
        {{"--duration", "600", "--transport", "file:" + capture}, SIGTERM},
    };
    for (const auto& c : cases) {
        const pid_t pid = StartReport(c.args, std::nullopt);
        ASSERT_GT(pid, 0);
        // Signal once it is well into the capture (and far from its end).
        while (BytesRead(pid) >= 0 && BytesRead(pid) < (4 << 20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, c.signal);
        const RunResult run = FinishReport(pid);
        EXPECT_EQ(run.exitCode, 0) << strsignal(c.signal) << ": " << run.err;
        EXPECT_EQ(run.out, early) << strsignal(c.signal);
    }
}

// A capture that cannot be read on past some record is no finished capture:
// exit 1 with the file's path and libpcap's words, and the services read
// before the damage are still written.
TEST_F(ReportCommand, DamagedCaptureExitsWithOneAndStillWritesWhatCameBefore) {
    const cw::Bytes first =
        SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("BEFORE", 4, 1, 1, 1, 1)}));
    const cw::Bytes second =
        SapFrame(cw::Framing::EthernetII, cw::SapResponse({Entry("AFTER", 4, 1, 2, 1, 1)}));
    cw::Bytes cut =
        cw::PcapngBuilder().Interface(cw::kLinkEthernet).Packet(0, 1, first).Packet(0, 2, second).Contents();
    cut.resize(cut.size() - 30);
    const struct {
        const char* name;
        cw::Bytes bytes;
        const char* libpcapSays;
    } cases[] = {
        {"mixed.pcapng",
         cw::PcapngBuilder()
             .Interface(cw::kLinkEthernet)
             .Packet(0, 1, first)
             .Interface(cw::kLinkLinuxSll)
             .Packet(1, 2, second)
             .Contents(),
         "interface"},
        {"cut.pcapng", cut, "truncated"},
    };
    for (const auto& c : cases) {
        const std::string capture = Path(c.name);
        std::ofstream(capture, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        const RunResult run = Report({"--transport", "file:" + capture, "-o", Path("damaged.log")});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        const std::string start = "zorvik-report: cannot read the capture file " + capture + " to its end: ";
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.libpcapSays, start.size()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" (status 80000012); reporting the 1 services gathered\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(ReadAll(Path("damaged.log")),
                  Expected({Item("BEFORE", 4, "00000001:000000000001:0001", 1)}))
            << c.name;
    }
}

// A datagram whose IPX length ends inside an entry carries only the entries
// before it: the cut one gives no row (its missing address would read as zeros).
TEST_F(ReportCommand, EntriesTheDatagramCutsShortGiveNoRow) {
    const auto cutResponse = [](const std::vector<cw::ServiceEntry>& entries, std::size_t payloadLength) {
        cw::Bytes payload = cw::SapResponse(entries);
        payload.resize(payloadLength);
        cw::IpxEndpoint source;
        source.node[5] = 0x42;
        source.socket = cw::kSapSocket;
        return cw::EthernetFrame(cw::Framing::EthernetII,
                                 cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, payload));
    };
    const std::string capture = WriteCapture(
        "cut-entries.pcap",
        {{0, cutResponse({Entry("WHOLE", 4, 7, 1, 0x451, 1), Entry("CUT-IN-ADDRESS", 4, 7, 2, 0x451, 1)},
                         2 + 64 + 52)},
         {1, cutResponse({Entry("CUT-IN-NAME", 4, 7, 3, 0x451, 1)}, 2 + 8)},
         {2, cutResponse({Entry("LAST-BYTE-MISSING", 4, 7, 4, 0x451, 1)}, 2 + 63)}});
    const RunResult run = Report({"--transport", "file:" + capture});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Expected({Item("WHOLE", 4, "00000007:000000000001:0451", 1)}));
}

TEST_F(ReportCommand, HubGoingAwayEndsWithOneAndStillReportsWhatCame) {
    std::ofstream(Path("lab.scenario")) << "server LAB network=0000BEEF node=000000000001\n"
                                           "service LAB-FS type=0004 socket=0451 hops=2\n";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string scenario = Path("lab.scenario");
    const pid_t hub = fork();
    if (hub == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        execl(ZORVIK_DEMONET, ZORVIK_DEMONET, "--port", "0", "--quiet", "--interval", "0.2", "--scenario",
              scenario.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    ASSERT_GT(hub, 0);
    std::string line;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipeFds[0]);
    const std::size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string port = line.substr(colon + 1);

    const pid_t pid = StartReport({"--duration", "60"}, "dosbox:127.0.0.1:" + port);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(hub, SIGKILL);
    waitpid(hub, nullptr, 0);
    const RunResult run = FinishReport(pid);  // the missed keepalive shows within seconds

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("status 8000000B (DOSBox hub went away); reporting the 1 services gathered"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, Expected({Item("LAB-FS", 0x0004, "0000BEEF:000000000001:0451", 2)}));
}

// Beyond --max-services the services are counted, not stored: the report
// lists the first ones heard, and standard error says how many more came,
// each distinct name (in any letter case) once however often it is heard.
TEST_F(ReportCommand, ServicesBeyondTheLimitAreCountedNotStored) {
    const auto capture = [&](const std::string& name, int services, int rounds) {
        std::vector<Frame> frames;
        for (int round = 0; round < rounds; ++round) {
            for (int first = 0; first < services; first += 7) {
                std::vector<cw::ServiceEntry> entries;
                for (int i = first; i < std::min(first + 7, services); ++i) {
                    const std::string label = "SVC-" + std::to_string(i);
                    // A later round says the names in another letter case.
                    entries.push_back(Entry(round % 2 ? "svc-" + std::to_string(i) : label, 4,
                                            static_cast<std::uint32_t>(i + 1), 1, 0x451, 1));
                }
                frames.push_back({static_cast<std::uint64_t>(frames.size()),
                                  SapFrame(cw::Framing::EthernetII, cw::SapResponse(entries))});
            }
        }
        return WriteCapture(name, frames);
    };

    const std::string small = capture("thirty.pcap", 30, 3);
    const RunResult run = Report({"--max-services", "10", "--sort", "address"}, "file:" + small);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "zorvik-report: --max-services 10 reached: 20 more services were counted, not stored, and are "
              "not in the report\n");
    std::vector<sap::ServiceItem> first;
    for (int i = 0; i < 10; ++i) {
        char address[32];
        std::snprintf(address, sizeof address, "%08X:000000000001:0451", i + 1);
        first.push_back(Item("SVC-" + std::to_string(i), 4, address, 1));
    }
    EXPECT_EQ(run.out, Expected(first));
    // At the limit exactly, or the default: no warning.
    EXPECT_EQ(Report({"--max-services", "30"}, "file:" + small).err, "");
    EXPECT_EQ(Report({}, "file:" + small).err, "");

    // A flood: past the exact count, an estimate within a few per cent.
    const RunResult flood =
        Report({"--max-services", "100", "--format", "csv"}, "file:" + capture("flood.pcap", 20100, 1));
    EXPECT_EQ(flood.exitCode, 0) << flood.err;
    unsigned long long leftOut = 0;
    ASSERT_EQ(std::sscanf(flood.err.c_str(),
                          "zorvik-report: --max-services 100 reached: about %llu more services were counted",
                          &leftOut),
              1)
        << flood.err;
    EXPECT_NEAR(static_cast<double>(leftOut), 20000.0, 20000 * 0.05);
    EXPECT_EQ(std::count(flood.out.begin(), flood.out.end(), '\n'), 101);
}

TEST_F(ReportCommand, BadArgumentsExitWithTwoAndSayWhy) {
    const std::string capture = SiteCapture();
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> transport;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "file:" + capture, "zorvik-report: unknown option --bogus\n"},
        {{"stray"}, "file:" + capture, "zorvik-report: unexpected argument stray\n"},
        {{"--sort", "size"},
         "file:" + capture,
         "zorvik-report: --sort takes name, type, address or hops, not 'size'\n"},
        {{"--duration", "soon"},
         "file:" + capture,
         "zorvik-report: --duration needs a number of seconds above 0 and at most 366 days, not 'soon'\n"},
        {{"--duration", "1e9"},
         "file:" + capture,
         "zorvik-report: --duration needs a number of seconds above 0 and at most 366 days, not '1e9'\n"},
        {{"--duration", "0"},
         "file:" + capture,
         "zorvik-report: --duration needs a number of seconds above 0 and at most 366 days, not '0'\n"},
        {{"--duration"}, "file:" + capture, "zorvik-report: option --duration needs a value\n"},
        {{"-o", "a.log", "-o", "b.log"}, "file:" + capture, "zorvik-report: only one -o FILE may be given\n"},
        {{"--max-services", "0"},
         "file:" + capture,
         "zorvik-report: --max-services needs a whole number from 1 to 2147483647, not '0'\n"},
        {{"--max-services", "2147483648"},
         "file:" + capture,
         "zorvik-report: --max-services needs a whole number from 1 to 2147483647, not '2147483648'\n"},
        {{"--format", "xml"},
         "file:" + capture,
         "zorvik-report: --format takes log, csv or json, not 'xml'\n"},
        {{"--transport", "carrier-pigeon:"},
         std::nullopt,
         "zorvik-report: --transport 'carrier-pigeon:' names no transport; use eth:IFNAME, eth:any, file:PATH, "
         "replay:PATH or dosbox:HOST[:PORT]\n"},
        {{"--transport="}, std::nullopt, "zorvik-report: --transport '' names no transport; use "},
        {{}, "dosbox:", "zorvik-report: TOLVSIPX='dosbox:' names no transport; use "},
        {{}, "dosbox:127.0.0.1:1", "zorvik-report: --duration is required for dosbox:127.0.0.1:1"},
        {{}, std::nullopt, "zorvik-report: --duration is required for eth:any (TOLVSIPX unset)"},
        {{"--transport", "replay:" + capture},
         std::nullopt,
         "zorvik-report: --duration is required for replay:"},
    };
    for (const auto& c : cases) {
        const RunResult run = Report(c.args, c.transport);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    const RunResult help = Report({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: zorvik-report"), std::string::npos);
}

TEST_F(ReportCommand, TransportAndWriteFailuresExitWithOneAndKeepTheOldReport) {
    const std::string previous = Path("daily.log");
    std::ofstream(previous) << "yesterday";
    std::ofstream(Path("notes.txt")) << "not a capture at all, just some text here";
    ASSERT_TRUE(cw::PcapngBuilder().Save(Path("no-interface.pcapng")));  // a section header and nothing else
    {
        cw::PcapWriter writer;  // IEEE 802.11: not a link Zorvik reads
        ASSERT_TRUE(writer.Open(Path("sll3.pcap"), 105));
        ASSERT_TRUE(writer.Close());
    }
    const struct {
        std::string transport;
        std::string message;
    } cases[] = {
        {"file:" + Path("missing.pcap"), "zorvik-report: cannot read the capture file " +
                                             Path("missing.pcap") +
                                             ": No such file or directory (status 80000006)\n"},
        {"file:" + Path("notes.txt"),
         "zorvik-report: cannot read the capture file " + Path("notes.txt") +
             ": not a pcap or pcapng capture (or empty, or its header is cut short); "
             "libpcap: unknown file format (status 80000007)\n"},
        {"file:" + m_dir,
         "zorvik-report: cannot read the capture file " + m_dir + ": Is a directory (status 80000006)\n"},
        {"file:" + Path("sll3.pcap"),
         "zorvik-report: cannot read the capture file " + Path("sll3.pcap") +
             ": its link type is not Ethernet or Linux cooked (status 80000008)\n"},
        {"dosbox:127.0.0.1:1",
         "zorvik-report: cannot reach the DOSBox hub 127.0.0.1:1: it did not answer the registration (status 8000000A)\n"},
        {"file:" + Path("no-interface.pcapng"),
         "zorvik-report: cannot read the capture file " + Path("no-interface.pcapng") +
             ": not a pcap or pcapng capture (or empty, or its header is cut short); libpcap: the capture file "
             "has no Interface Description Blocks (status 80000007)\n"},
        // A device is read as a stream: what it holds shows only when it is read.
        {"file:/dev/zero",
         "zorvik-report: cannot read the capture file /dev/zero: not a pcap or pcapng capture "
         "(or empty, or its header is cut short); libpcap: unknown file format (status 80000007)\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = Report({"--transport", c.transport, "--duration", "5", "-o", previous});
        EXPECT_EQ(run.exitCode, 1) << c.transport;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(ReadAll(previous), "yesterday") << c.transport;
    }

    const std::string capture = SiteCapture();
    const std::string unwritable = Path("no-such-folder/site.log");
    const RunResult run = Report({"--transport", "file:" + capture, "-o", unwritable});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zorvik-report: cannot write " + unwritable + ": No such file or directory\n");
    const RunResult toFolder = Report({"--transport", "file:" + capture, "-o", m_dir});
    EXPECT_EQ(toFolder.exitCode, 1);
    EXPECT_EQ(toFolder.err, "zorvik-report: cannot write " + m_dir + ": Is a directory\n");

    const std::string full =
        std::string(ZORVIK_REPORT) + " --transport file:" + capture + " >/dev/full 2>" + Path("full.err");
    const int status = std::system(full.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadAll(Path("full.err")),
              "zorvik-report: cannot write standard output: No space left on device\n");
}

TEST_F(ReportCommand, OutputThatIsNoRegularFileIsWrittenOrRefusedBeforeGathering) {
    const std::string capture = SiteCapture();
    // /dev/stdout into a pipe is a stream, as - is; into a file, a file as Save writes it.
    const std::string piped = std::string(ZORVIK_REPORT) + " --transport file:" + capture +
                              " -o /dev/stdout | cat >" + Path("piped.log") + " 2>" + Path("piped.err");
    EXPECT_EQ(std::system(piped.c_str()), 0) << ReadAll(Path("piped.err"));
    EXPECT_EQ(ReadAll(Path("piped.log")), Shown(SiteRowsNewestFirst()));
    const RunResult redirected = Report({"--transport", "file:" + capture, "-o", "/dev/stdout"});
    EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(redirected.out, Expected(SiteRowsNewestFirst()));

    const RunResult discarded = Report({"--transport", "file:" + capture, "-o", "/dev/null"});
    EXPECT_EQ(discarded.exitCode, 0) << discarded.err;
    const RunResult full = Report({"--transport", "file:" + capture, "-o", "/dev/full"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "zorvik-report: cannot write /dev/full: No space left on device\n");

    // Refusals come before the socket is opened: the capture here is missing,
    // and its error would show if gathering had been tried first.
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = "file:" + Path("missing.pcap");
    const struct {
        std::string output;
        std::string reason;
    } refused[] = {
        {fifo, "No process is reading from the pipe"},
        {m_dir, "Is a directory"},
        {Path("missing/x.log"), "No such file or directory"},
    };
    for (const auto& c : refused) {
        const RunResult run = Report({"--transport", missing, "-o", c.output});
        EXPECT_EQ(run.exitCode, 1) << c.output;
        EXPECT_EQ(run.err, "zorvik-report: cannot write " + c.output + ": " + c.reason + "\n");
    }
}

// A reader that goes away before the report is written (head -c 10): a
// clear message and exit status 1, whether the report goes to standard
// output or to /dev/stdout, never death by SIGPIPE. The report is larger
// than a pipe holds, so the reader is gone before the last write.
TEST_F(ReportCommand, ReaderGoingAwayGivesBrokenPipeAndStatusOne) {
    std::vector<Frame> frames;
    for (int first = 0; first < 3500; first += 7) {
        std::vector<cw::ServiceEntry> entries;
        for (int i = first; i < first + 7; ++i)
            entries.push_back(
                Entry("SERVICE-" + std::to_string(i), 4, static_cast<std::uint32_t>(i), 1, 1, 1));
        frames.push_back(
            {static_cast<std::uint64_t>(first), SapFrame(cw::Framing::EthernetII, cw::SapResponse(entries))});
    }
    const std::string capture = WriteCapture("large.pcap", frames);
    const struct {
        const char* output;
        const char* named;
    } cases[] = {{"-", "standard output"}, {"/dev/stdout", "/dev/stdout"}};
    for (const auto& c : cases) {
        for (const char* format : {"log", "csv", "json"}) {
            const std::string pipeline = std::string("( ") + ZORVIK_REPORT + " --transport file:" + capture +
                                         " --format " + format + " -o " + c.output + " 2>" + Path("err") +
                                         "; echo $? >" + Path("status") + " ) | head -c 10 >/dev/null";
            ASSERT_EQ(std::system(pipeline.c_str()), 0);
            EXPECT_EQ(ReadAll(Path("status")), "1\n") << c.output << " " << format;
            EXPECT_EQ(ReadAll(Path("err")),
                      std::string("zorvik-report: cannot write ") + c.named + ": Broken pipe\n")
                << c.output << " " << format;
        }
    }
}

TEST_F(ReportCommand, PlantedLinkInASharedFolderIsRefusedBeforeGathering) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the planted link another owner";
    const std::string victim = Path("victim"), shared = Path("shared"), link = Path("shared/report.log");
    std::ofstream(victim) << "root only";
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_TRUE(fs::create_directory(shared));
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    fs::create_symlink(victim, link);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);

    const RunResult run = Report({"--transport", "file:" + SiteCapture(), "-o", link});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "zorvik-report: cannot write " + link +
                  ": Refused: a symbolic link owned by another user in a shared (sticky, world-writable) "
                  "folder\n");
    EXPECT_EQ(ReadAll(victim), "root only");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(link));

    // A folder that user made there, with a link inside it: the folder is not
    // entered, at any depth.
    for (const std::string& folder : {Path("shared/reports"), Path("shared/r2"), Path("shared/r2/sub")}) {
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        fs::create_symlink(victim, folder + "/sap.log");
        ASSERT_EQ(lchown((folder + "/sap.log").c_str(), 65534, 65534), 0);
        const RunResult planted = Report({"--transport", "file:" + SiteCapture(), "-o", folder + "/sap.log"});
        EXPECT_EQ(planted.exitCode, 1) << folder;
        EXPECT_EQ(planted.err, "zorvik-report: cannot write " + folder +
                                   "/sap.log: Refused: a folder owned by another user in a shared (sticky, "
                                   "world-writable) folder\n");
        EXPECT_EQ(ReadAll(victim), "root only") << folder;
    }
}

}  // namespace
