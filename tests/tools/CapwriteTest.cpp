// The capture writer: same bytes for the same seed, what it promises in the
// summary, and files that tcpdump decodes as intended.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/capwrite/StormGenerator.h"

namespace {

namespace cw = capwrite;

// A missing or unreadable file gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the command's standard output; if popen fails, the output stays empty.
std::string ShellOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, got);
        pclose(pipe);
    }
    return output;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search restarts one past each match, so overlapping occurrences count too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Paths carry the process id so concurrent runs do not share files; TearDown removes every path
// recorded in m_files, including files the command-line tool wrote.
class Capwrite : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const {
        return "/tmp/zorvik-capwrite-" + std::to_string(getpid()) + name;
    }
    void TearDown() override {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }
    // The options are a copy, so the path is set without touching the caller's; the path is
    // recorded before writing, so even a failed write is cleaned up. EXPECT rather than ASSERT
    // lets the test go on with the summary as it stands.
    cw::StormSummary Write(cw::StormOptions options, const std::string& name) {
        options.path = Path(name);
        m_files.push_back(options.path);
        cw::StormSummary summary;
        std::string error;
        EXPECT_TRUE(cw::WriteStorm(options, summary, error)) << error;
        return summary;
    }
    std::vector<std::string> m_files;
};

TEST_F(Capwrite, SameSeedSameBytesOtherSeedOtherMix) {
    cw::StormOptions options;
    options.mixFramings = true;
    options.entries = 0;
    options.datagrams = 200;
    options.queries = 5;
    options.otherIpx = 5;
    options.malformed = 5;
    options.seed = 42;
    Write(options, "a.pcap");
    Write(options, "b.pcap");
    options.seed = 43;
    Write(options, "c.pcap");
    // Identical options and seed must give byte-identical files, and changing only the seed must
    // change them.
    EXPECT_EQ(ReadAll(Path("a.pcap")), ReadAll(Path("b.pcap")));
    EXPECT_NE(ReadAll(Path("a.pcap")), ReadAll(Path("c.pcap")));
}

TEST_F(Capwrite, StormMixIsMostlySevenEntries) {
    cw::StormOptions options;
    options.entries = 0;
    options.datagrams = 2000;
    options.services = 100000;
    const cw::StormSummary summary = Write(options, "storm.pcap");
    // With no queries, other IPX packets or marks asked for, each frame is one response datagram.
    EXPECT_EQ(summary.frames, 2000u);
    EXPECT_EQ(summary.responses, 2000u);
    // 80 % carry 7, the rest 1 to 6 (3.5 on average): about 6.3 per datagram.
    EXPECT_GT(summary.entries, 2000u * 6);
    EXPECT_LT(summary.entries, 2000u * 7);
    // At most 14000 entries drawn from 100000 services, and the test expects no service to repeat.
    EXPECT_EQ(summary.distinctServices, summary.entries);
}

TEST_F(Capwrite, MarksFollowEveryNthResponseInOrder) {
    cw::StormOptions options;
    options.datagrams = 25;
    options.queries = 4;  // not counted towards a mark
    options.markEvery = 10;
    const cw::StormSummary summary = Write(options, "marks.pcap");
    // Marks follow the 10th and 20th of 25 responses, queries not counted, so frames are 25 + 4 +
    // 2 = 31.
    EXPECT_EQ(summary.marks, 2u);
    EXPECT_EQ(summary.frames, 25u + 4u + 2u);
    // Mark 1 as text: a seven-digit, zero-padded counter between tildes.
    EXPECT_EQ(cw::StormMark(1), "~MARK-0000001~");

    if (std::system("command -v tcpdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tcpdump is not installed";
    // -X prints each payload in hex and ASCII, so the mark text shows, and its position in the
    // output gives the order of the frames.
    const std::string text = ShellOutput("tcpdump -nn -r " + Path("marks.pcap") + " -X 2>/dev/null");
    const std::size_t first = text.find("~MARK-0000001~");
    const std::size_t second = text.find("~MARK-0000002~");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

struct DecodeCase {
    const char* name;
    bool mix;
    cw::Framing framing;
    int vlanTags;
    // tcpdump's text for the framing; an empty string skips that check.
    const char* marker;  // what tcpdump prints for the framing
    cw::CaptureFormat format = cw::CaptureFormat::Pcap;
};

// Test lists name the case, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

// Each case gets the fixture's file handling along with its parameter.
class TcpdumpDecodes : public Capwrite, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(TcpdumpDecodes, EveryResponseAndService) {
    if (ShellOutput("command -v tcpdump").empty())
        GTEST_SKIP() << "tcpdump is not installed";
    const DecodeCase& c = GetParam();
    cw::StormOptions options;
    options.mixFramings = c.mix;
    options.framing = c.framing;
    options.vlanTags = c.vlanTags;
    options.datagrams = 8;
    // 56 services over 8 datagrams is 7 per datagram; every service name must appear in quotes in
    // tcpdump's output.
    options.services = 56;
    options.queries = 2;
    options.format = c.format;
    Write(options, "decode.cap");
    const std::string text = ShellOutput("tcpdump -nn -e -r " + Path("decode.cap") + " 2>/dev/null");
    EXPECT_EQ(Count(text, "ipx-sap-resp"), 8u) << text;
    EXPECT_EQ(Count(text, "ipx-sap-req"), 2u) << text;
    for (std::uint64_t i = 0; i < 56; ++i) {
        std::string quoted(1, '\'');  // built in steps: GCC 12 warns falsely on "'" + name
        quoted += cw::StormService(i).name;
        quoted += '\'';
        EXPECT_NE(text.find(quoted), std::string::npos) << i;
    }
    if (*c.marker) {
        EXPECT_NE(text.find(c.marker), std::string::npos) << text;
    }
}

// The mixed cases add VLAN tags, the last one also writing pcapng instead of the default pcap.
const DecodeCase kDecodeCases[] = {
    {"EthernetII", false, cw::Framing::EthernetII, 0, "ethertype IPX (0x8137)"},
    {"NovellRaw", false, cw::Framing::Raw8023, 0, "802.3"},
    {"Llc", false, cw::Framing::Llc8022, 0, "802.3"},
    {"Snap", false, cw::Framing::Snap, 0, "oui Ethernet (0x000000)"},
    {"MixVlanInVlan", true, cw::Framing::EthernetII, 2, "vlan 101"},
    {"MixPcapng", true, cw::Framing::EthernetII, 1, "vlan 100, p 0, 802.3LLC", cw::CaptureFormat::Pcapng},
};

// Tests are named after the case, e.g. Framings/TcpdumpDecodes.EveryResponseAndService/Snap.
INSTANTIATE_TEST_SUITE_P(Framings, TcpdumpDecodes, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capwrite, CommandLineWritesAndRefusesBadOptions) {
    const std::string out = Path("cli.pcap");
    m_files.push_back(out);
    // The macro is run as the tool's command line.
    const std::string tool = ZORVIK_CAPWRITE;
    // 3 datagrams of 2 entries each should be reported as 6 entries.
    EXPECT_NE(ShellOutput(tool + " -o " + out + " --framing snap --datagrams 3 --entries 2 --services 6")
                  .find("3 responses, 6 entries"),
              std::string::npos);
    // A pcap global header alone is 24 bytes, so more means packets were written.
    EXPECT_GT(ReadAll(out).size(), 24u);
    for (const char* bad :
         {"--framing token-ring", "--entries 8", "--entries 0", "--datagrams -1", "--vlan 3", "--bogus 1"}) {
        // std::system returns nonzero when the tool exits with an error, which each bad option
        // must cause.
        EXPECT_NE(std::system((tool + " -o " + out + " " + bad + " 2>/dev/null").c_str()), 0) << bad;
    }
    // Without -o there is no output file, and this too must be refused.
    EXPECT_NE(std::system((tool + " --datagrams 1 2>/dev/null").c_str()), 0);
}

// The name says the format: a .pcapng name gets pcapng, never a pcap under it.
TEST_F(Capwrite, OutputFormatFollowsTheNameAndAMismatchWritesNothing) {
    const std::string tool = ZORVIK_CAPWRITE;
    const struct {
        const char* name;
        const char* options;
        // 0A 0D 0D 0A opens a pcapng section header block; D4 C3 B2 A1 is the pcap magic written
        // little-endian.
        const char* magic;  // first four bytes, as written on this little-endian machine
    } cases[] = {
        {"a.pcapng", "", "\x0A\x0D\x0D\x0A"},
        {"b.pcap", "", "\xD4\xC3\xB2\xA1"},
        {"c.cap", "--format pcapng", "\x0A\x0D\x0D\x0A"},
        {"d.cap", "", "\xD4\xC3\xB2\xA1"},
        {"E.PCAPNG", "", "\x0A\x0D\x0D\x0A"},
        {"f.pcapng", "--format pcap", nullptr},
        {"g.pcap", "--format pcapng", nullptr},
        {"h.pcapng", "--format csv", nullptr},
    };
    for (const auto& c : cases) {
        const std::string out = Path(c.name);
        m_files.push_back(out);
        const int status =
            std::system((tool + " -o " + out + " --datagrams 2 " + c.options + " >/dev/null 2>&1").c_str());
        // A null magic marks a case that must fail and leave no file; access with F_OK checks that
        // nothing exists.
        if (c.magic) {
            EXPECT_EQ(status, 0) << c.name;
            EXPECT_EQ(ReadAll(out).substr(0, 4), std::string(c.magic, 4)) << c.name;
        } else {
            EXPECT_NE(status, 0) << c.name;
            EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name << " was written";
        }
    }
}

}  // namespace
