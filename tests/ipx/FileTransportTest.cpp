// The library over capture files: framings, cooked captures, the shared real
// captures, bad files, the quiet end, replay pacing, zero-fill, socket filtering.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "tools/capwrite/PcapngBuilder.h"
#include "tools/capwrite/StormGenerator.h"

namespace {

using namespace ipxtest;
namespace cw = capwrite;

// TearDown resets the library's test state after each case. m_dir holds every file a test writes,
// and m_files numbers those files so that two captures in one test never share a path.
class FileTransport : public ::testing::Test {
protected:
    void TearDown() override { TolvSipxTestReset(); }

    // This overrides options.path, so callers describe only the storm's content. EXPECT rather
    // than ASSERT lets the path still be returned when writing fails. The summary is copied out
    // only when a pointer is given.
    std::string WriteStorm(cw::StormOptions options, cw::StormSummary* summary = nullptr) {
        options.path = m_dir.Path("storm" + std::to_string(m_files++) + ".pcap");
        cw::StormSummary written;
        std::string error;
        EXPECT_TRUE(cw::WriteStorm(options, written, error)) << error;
        if (summary)
            *summary = written;
        return options.path;
    }

    // Each frame becomes one record. Stamps start at 1000000 µs and rise by intervalUs, so with
    // the default of 1000 the third frame is stamped 1002000. Replay tests pass a larger interval
    // so that the pace can be measured.
    std::string WriteFrames(const std::vector<cw::Bytes>& frames, int linkType = cw::kLinkEthernet,
                            std::uint64_t intervalUs = 1000) {
        const std::string path = m_dir.Path("frames" + std::to_string(m_files++) + ".pcap");
        cw::PcapWriter writer;
        EXPECT_TRUE(writer.Open(path, linkType));
        std::uint64_t time = 1000000;
        for (const cw::Bytes& frame : frames) {
            writer.Write(time, frame.data(), frame.size());
            time += intervalUs;
        }
        EXPECT_TRUE(writer.Close());
        return path;
    }

    // Writes the bytes as they are, with no capture header, for hand-built or damaged files.
    // Binary mode keeps them unchanged.
    std::string WriteText(const std::string& name, const std::string& content) {
        const std::string path = m_dir.Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    ScratchDir m_dir;
    int m_files = 0;
};

// Builds one frame carrying an IPX packet to the SAP broadcast destination, with packet type 4 and
// a default source. The socket can be changed, so tests can place traffic on sockets other than
// SAP.
cw::Bytes SapFrame(const std::vector<std::string>& names, std::uint16_t socket = 0x0452,
                   cw::Framing framing = cw::Framing::EthernetII) {
    cw::IpxEndpoint destination = cw::SapBroadcast();
    destination.socket = socket;
    return cw::EthernetFrame(framing,
                             cw::IpxPacketBytes(destination, {}, 4, ipxtest::SapResponseNaming(names)));
}

// One capture layout: whether framings are mixed, the framing used otherwise, the pcap link type
// and how many VLAN tags wrap each frame.
struct StormCase {
    const char* name;
    bool mix;
    cw::Framing framing;
    int linkType;
    int vlanTags;
};

// Test lists name the case, not its bytes.
void PrintTo(const StormCase& c, std::ostream* out) { *out << c.name; }

// Runs the fixture once per kStormCases entry, with the entry available through GetParam.
class StormCases : public FileTransport, public ::testing::WithParamInterface<StormCase> {};

// Every service of the capture arrives, whatever carries it.
TEST_P(StormCases, DeliversEveryDatagramAndService) {
    const StormCase& c = GetParam();
    cw::StormOptions options;
    options.mixFramings = c.mix;
    options.framing = c.framing;
    options.linkType = c.linkType;
    options.vlanTags = c.vlanTags;
    // Twelve datagrams carry the 70 services, with entries limiting how many go in one datagram.
    options.datagrams = 12;
    options.services = 70;
    options.entries = 7;
    cw::StormSummary summary;
    const TransportSetting setting("file:" + WriteStorm(options, &summary));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::vector<std::vector<std::uint8_t>> payloads;
    // A 0 ms wait drains what is ready. The count must equal options.datagrams, so no framing or
    // link type may lose or duplicate a datagram.
    EXPECT_EQ(receiver.ReceiveAll(0, &payloads), 12);
    // The names are compared as sets, so order is not checked, but every StormService(0) to
    // StormService(69) name must appear and no other.
    std::set<std::string> names;
    for (const auto& payload : payloads) {
        for (const SapName& entry : SapNames(payload.data()))
            names.insert(entry.name);
    }
    std::set<std::string> expected;
    for (std::uint64_t i = 0; i < 70; ++i)
        expected.insert(cw::StormService(i).name);
    EXPECT_EQ(names, expected);
}

// The first four cases cover each framing alone on plain Ethernet. The others set mixFramings and
// add one or two VLAN tags, or use either Linux cooked link type instead of Ethernet.
const StormCase kStormCases[] = {
    {"EthernetII", false, cw::Framing::EthernetII, cw::kLinkEthernet, 0},
    {"NovellRaw", false, cw::Framing::Raw8023, cw::kLinkEthernet, 0},
    {"Llc", false, cw::Framing::Llc8022, cw::kLinkEthernet, 0},
    {"Snap", false, cw::Framing::Snap, cw::kLinkEthernet, 0},
    {"MixedVlan", true, cw::Framing::EthernetII, cw::kLinkEthernet, 1},
    {"MixedVlanInVlan", true, cw::Framing::EthernetII, cw::kLinkEthernet, 2},
    {"MixedCookedSll", true, cw::Framing::EthernetII, cw::kLinkLinuxSll, 0},
    {"MixedCookedSll2", true, cw::Framing::EthernetII, cw::kLinkLinuxSll2, 0},
};

// The name lambda gives each instance the case's name rather than an index.
INSTANTIATE_TEST_SUITE_P(Captures, StormCases, ::testing::ValuesIn(kStormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTransport, SkipsMalformedAndForeignTrafficButDeliversQueries) {
    cw::StormOptions options;
    options.mixFramings = true;
    options.datagrams = 300;
    options.services = 500;
    options.entries = 0;
    options.queries = 9;
    options.otherIpx = 40;
    options.malformed = 60;
    // A fixed seed makes the generated mix the same on every run.
    options.seed = 7;
    cw::StormSummary summary;
    const TransportSetting setting("file:" + WriteStorm(options, &summary));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    // 300 response datagrams plus 9 queries give the 309 expected below. The 40 foreign IPX frames
    // and 60 malformed frames must add nothing.
    std::vector<std::vector<std::uint8_t>> payloads;
    // Queries are sent to the SAP socket too; the rest is skipped.
    EXPECT_EQ(receiver.ReceiveAll(0, &payloads), 309);
    // The parsed entries of all delivered payloads must add up to the generator's own total.
    std::uint64_t entries = 0;
    for (const auto& payload : payloads)
        entries += SapNames(payload.data()).size();
    EXPECT_EQ(entries, summary.entries);
}

TEST_F(FileTransport, DeliversOnlyTheOpenedSocket) {
    const TransportSetting setting("file:" +
                                   WriteFrames({SapFrame({"SAP-A"}), SapFrame({"RIP-B"}, 0x0453),
                                                SapFrame({"SAP-C"}), SapFrame({"OTHER-D"}, 0x4000)}));
    // The scope closes the SAP receiver before the 0x0453 receiver opens on the same file.
    std::vector<std::vector<std::uint8_t>> payloads;
    {
        Receiver sap;
        ASSERT_EQ(sap.Start(0x0452), TOLVSIPX_STATUS_SUCCESS);
        // Of the four frames, only the two addressed to 0x0452 arrive, in file order.
        ASSERT_EQ(sap.ReceiveAll(0, &payloads), 2);
        EXPECT_EQ(SapNames(payloads[0].data())[0].name, "SAP-A");
        EXPECT_EQ(SapNames(payloads[1].data())[0].name, "SAP-C");
    }
    Receiver rip;
    ASSERT_EQ(rip.Start(0x0453), TOLVSIPX_STATUS_SUCCESS);
    // The second receiver reads the file from its start, so RIP-B arrives although the first
    // receiver already passed it.
    ASSERT_EQ(rip.Receive(0), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(SapNames(rip.Buffer())[0].name, "RIP-B");
}

// A short datagram after a long one leaves no stale bytes in the fragment.
TEST_F(FileTransport, ZeroFillsTheRestOfTheFragment) {
    const TransportSetting setting(
        "file:" + WriteFrames({SapFrame({"A1", "A2", "A3", "A4", "A5", "A6", "A7"}), SapFrame({"B1"})}));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    // The first payload has seven entries: 2 + 7 × 64 = 450 bytes.
    ASSERT_EQ(receiver.Receive(0), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(SapNames(receiver.Buffer()).size(), 7u);
    // Reposting puts the next datagram into the same buffer that just held 450 bytes.
    ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(receiver.Receive(0), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(SapNames(receiver.Buffer()).size(), 1u);
    // The one-entry payload is 2 + 64 = 66 bytes, so offsets 66 to 449, once filled by the first
    // payload, must now all be zero.
    for (std::size_t i = 2 + 64; i < 450; ++i)
        ASSERT_EQ(receiver.Buffer()[i], 0) << "offset " << i;
}

// A payload longer than the fragment is cut at the fragment's length (the
// receiver checks a guard area after it).
TEST_F(FileTransport, NeverWritesPastTheFragment) {
    const TransportSetting setting("file:" +
                                   WriteFrames({SapFrame({"A1", "A2", "A3", "A4", "A5", "A6", "A7"})}));
    // The receiver is built with 100, which is far less than the 450-byte payload.
    Receiver receiver(100);
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::uint32_t length = 0;
    // Before a datagram completes, there is no length to read.
    EXPECT_EQ(TolvSipxGetReceivedLength(receiver.Block(), &length), TOLVSIPX_STATUS_NO_RECEIVE_POSTED);
    ASSERT_EQ(receiver.Receive(0), TOLVSIPX_STATUS_SUCCESS);
    // Offset 4 is the first entry's name, after the 2-byte operation and the entry's 2-byte type.
    // It reads as a terminated string within the first 100 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(receiver.Buffer()) + 4), "A1");
    // The payload's own length, not the fragment's.
    ASSERT_EQ(TolvSipxGetReceivedLength(receiver.Block(), &length), TOLVSIPX_STATUS_SUCCESS);
    // 2 + 7 × 64 = 450 is reported, although only 100 bytes fit.
    EXPECT_EQ(length, 2u + 7 * 64);
}

// Each datagram carries its frame's own capture stamp, in file order, also
// when the stamps go backwards; before a completion there is none to read.
TEST_F(FileTransport, ReceivedTimeIsTheFramesOwnStamp) {
    const std::string path = m_dir.Path("stamps.pcap");
    // The third stamp is smaller than the first two, so it checks that stamps are passed through
    // as recorded rather than kept rising.
    const std::uint64_t stampsUs[] = {1700000000123456ull, 1700000000183457ull, 1600000000000000ull};
    {
        cw::PcapWriter writer;
        ASSERT_TRUE(writer.Open(path, cw::kLinkEthernet));
        for (const std::uint64_t us : stampsUs) {
            const cw::Bytes frame = SapFrame({"STAMPED"});
            writer.Write(us, frame.data(), frame.size());
        }
        ASSERT_TRUE(writer.Close());
    }
    // Replay waits the 60001 µs between the first two stamps, which fits within each 1000 ms
    // receive. The backwards third stamp is not held back.
    for (const char* scheme : {"file:", "replay:"}) {
        SCOPED_TRACE(scheme);
        const TransportSetting setting(scheme + path);
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        std::int64_t ns = 0;
        // With nothing completed yet, there is no stamp to read.
        EXPECT_EQ(TolvSipxGetReceivedTime(receiver.Block(), &ns), TOLVSIPX_STATUS_NO_RECEIVE_POSTED);
        for (const std::uint64_t us : stampsUs) {
            ASSERT_EQ(receiver.Receive(1000), TOLVSIPX_STATUS_SUCCESS);
            ASSERT_EQ(TolvSipxGetReceivedTime(receiver.Block(), &ns), TOLVSIPX_STATUS_SUCCESS);
            // Microseconds times 1000 give nanoseconds, so the first stamp reads back as
            // 1700000000123456000.
            EXPECT_EQ(ns, static_cast<std::int64_t>(us) * 1000);
            ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
        }
        // A null block is rejected before any lookup.
        EXPECT_EQ(TolvSipxGetReceivedTime(nullptr, &ns), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    }
}

// After the last frame the descriptor stops being readable, so a waiting
// caller sleeps. A file: capture says that it has ended, and goes on saying
// so after a repost; a paced replay stands for a network and stays pending.
TEST_F(FileTransport, AfterTheLastFrameFileEndsAndReplayIsQuiet) {
    const struct {
        const char* scheme;
        TOLVSIPX_STATUS afterLast;
    } cases[] = {
        {"file:", TOLVSIPX_STATUS_END_OF_CAPTURE},
        {"replay:", TOLVSIPX_STATUS_PENDING},
    };
    const std::string path = WriteFrames({SapFrame({"ONLY"})});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        const TransportSetting setting(c.scheme + path);
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        // The capture holds a single frame, so every check after this repost is past its end.
        ASSERT_EQ(receiver.Receive(1000), TOLVSIPX_STATUS_SUCCESS);
        ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
        // This status is checked three times: right after the repost, after a 20 ms readability
        // wait, and after a further repost. The end stays reported for file:, and replay stays
        // pending throughout.
        EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), c.afterLast);
        // A descriptor that is not readable lets a poll-based caller sleep instead of spin.
        EXPECT_FALSE(receiver.DescriptorReadable(20));
        EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), c.afterLast);
        EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
        EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), c.afterLast);
        // Reaching the end is not recorded as a socket error.
        EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS);
    }
}

// Every kind of pcapng block a writer may put in: packets in enhanced,
// simple and obsolete packet blocks all come, in file order; name
// resolution, statistics, secrets, custom and unknown blocks are passed over.
TEST_F(FileTransport, PcapngPacketsComeFromEveryPacketBlockAndOtherBlocksArePassedOver) {
    // Encodes a 32-bit value in little-endian order, as the hand-built block bodies need.
    const auto le32 = [](std::uint32_t value) {
        return cw::Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    };
    // Concatenates byte pieces into one block body.
    const auto join = [](std::initializer_list<cw::Bytes> parts) {
        cw::Bytes out;
        for (const cw::Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // This frame goes into an obsolete packet block, type 2, whose body is built by hand as the
    // comment below lays out.
    const cw::Bytes obsolete = SapFrame({"OBSOLETE"});
    // Interface 0 (16 bits), drops (16 bits), stamp (2 x 32), lengths, data.
    const cw::Bytes obsoleteBody = join({{0, 0, 0, 0},
                                         le32(0),
                                         le32(3),
                                         le32(static_cast<std::uint32_t>(obsolete.size())),
                                         le32(static_cast<std::uint32_t>(obsolete.size())),
                                         obsolete});
    // The body of the name resolution block (type 4), which the reader must step over.
    const cw::Bytes names = join({{1, 0, 8, 0, 10, 0, 0, 1, 'h', 'o', 's', 't'}, le32(0)});
    // Section() starts a second section, which declares its interface again, so a packet after it
    // must still be read against that new interface.
    const cw::Bytes capture =
        cw::PcapngBuilder()
            .Interface(cw::kLinkEthernet)
            .Block(4, names)  // name resolution
            .Packet(0, 1, SapFrame({"ENHANCED"}))
            .SimplePacket(SapFrame({"SIMPLE"}))
            .Block(2, obsoleteBody)
            .Block(5, join({le32(0), le32(0), le32(4)}))                         // statistics
            .Block(10, join({le32(0x544C534B), le32(4), {'k', 'e', 'y', 's'}}))  // secrets
            .Block(0xBAD, join({le32(32473), {1, 2}}))                           // custom
            .Block(0x40000BAD, join({le32(32473), {3}}))                         // custom, not to copy
            .Block(0x12345678, {9, 9, 9})                                        // unknown
            .Section()
            .Interface(cw::kLinkEthernet)
            .Packet(0, 5, SapFrame({"NEXT-SECTION"}))
            .Contents();
    const TransportSetting setting("file:" +
                                   WriteText("blocks.pcapng", std::string(capture.begin(), capture.end())));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::vector<std::vector<std::uint8_t>> payloads;
    // Only the four packet-carrying blocks yield payloads, in file order. Name resolution,
    // statistics, secrets, custom and unknown blocks add none.
    EXPECT_EQ(receiver.ReceiveAll(0, &payloads), 4);
    std::vector<std::string> order;
    for (const auto& payload : payloads)
        order.push_back(SapNames(payload.data()).at(0).name);
    EXPECT_EQ(order, (std::vector<std::string>{"ENHANCED", "SIMPLE", "OBSOLETE", "NEXT-SECTION"}));
    // Passing over those blocks raises no error.
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS);
}

struct DamagedCase {
    const char* name;
    std::function<cw::Bytes(const cw::Bytes& first, const cw::Bytes& second)> make;
    const char* libpcapSays;  // a piece of libpcap's message
};

// Test lists name the case, not its bytes.
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedCaptures : public FileTransport, public ::testing::WithParamInterface<DamagedCase> {};

// A record that libpcap cannot read is no end of the capture: the frames
// before it come, then the socket fails with the damaged-capture status and
// libpcap's words for it, read as fast as taken or replayed.
TEST_P(DamagedCaptures, DeliverTheFramesBeforeTheDamageThenFail) {
    // Each case builds its capture from a frame that must arrive (BEFORE) and one that must not
    // (AFTER).
    const cw::Bytes bytes = GetParam().make(SapFrame({"BEFORE"}), SapFrame({"AFTER"}));
    const std::string path = WriteText("damaged", std::string(bytes.begin(), bytes.end()));
    const std::string fifo = m_dir.Path("damaged.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With SIGPIPE ignored, a write to a FIFO whose reader has closed fails with an error instead
    // of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    // The same bytes are read as a file, paced as a replay, and streamed through a FIFO, where the
    // reader cannot seek or know the length.
    for (const std::string& source : {"file:" + path, "replay:" + path, "file:" + fifo}) {
        SCOPED_TRACE(source);
        // The FIFO's writer sends the whole capture, then closes it.
        std::thread writer;
        if (source == "file:" + fifo) {
            // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its
            // own thread while Start opens the read side.
            writer = std::thread([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
                    ::close(fd);
                }
            });
        }
        const TransportSetting setting(source);
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        std::vector<std::vector<std::uint8_t>> payloads;
        // Exactly one payload arrives within 1000 ms. The writer is joined only after that, since
        // its write may wait on the reader.
        EXPECT_EQ(receiver.ReceiveAll(1000, &payloads), 1);
        if (writer.joinable())
            writer.join();
        ASSERT_FALSE(payloads.empty());
        EXPECT_EQ(SapNames(payloads[0].data())[0].name, "BEFORE");
        // The failure shows both on the posted block and as the socket's error.
        EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_CAPTURE_DAMAGED);
        EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_CAPTURE_DAMAGED);
        char text[256];
        // The error text must contain the case's piece of libpcap's message.
        ASSERT_EQ(TolvSipxGetSocketErrorText(receiver.Handle(), text, sizeof text), TOLVSIPX_STATUS_SUCCESS);
        EXPECT_NE(std::string(text).find(GetParam().libpcapSays), std::string::npos) << text;
        // The failure is told once; then the socket stays quiet.
        EXPECT_FALSE(receiver.DescriptorReadable(0));
    }
}

// Writes a classic pcap in its own scratch directory and returns the whole file as bytes, so cases
// can cut it. Every record has the same stamp.
cw::Bytes PcapOf(const std::vector<cw::Bytes>& frames) {
    ScratchDir dir;
    const std::string path = dir.Path("classic.pcap");
    cw::PcapWriter writer;
    writer.Open(path, cw::kLinkEthernet);
    for (const cw::Bytes& frame : frames)
        writer.Write(1000000, frame.data(), frame.size());
    writer.Close();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the declaration from being read as a function declaration.
    return cw::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const DamagedCase kDamagedCaptures[] = {
    {"PcapCutInsideTheLastRecord",
     [](const cw::Bytes& first, const cw::Bytes& second) {
         cw::Bytes bytes = PcapOf({first, second});
         // Dropping the last 20 bytes cuts inside the second record, since each frame is longer
         // than 20 bytes. The first record stays whole.
         bytes.resize(bytes.size() - 20);
         return bytes;
     },
     "truncated"},
    {"PcapngCutInsideTheLastBlock",
     [](const cw::Bytes& first, const cw::Bytes& second) {
         cw::Bytes bytes = cw::PcapngBuilder()
                               .Interface(cw::kLinkEthernet)
                               .Packet(0, 1, first)
                               .Packet(0, 2, second)
                               .Contents();
         // Dropping the last 20 bytes cuts through the second block's end, leaving the first
         // packet block whole.
         bytes.resize(bytes.size() - 20);
         return bytes;
     },
     "truncated"},
    {"PcapngSecondInterfaceOfAnotherLinkType",
     [](const cw::Bytes& first, const cw::Bytes& second) {
         // The first packet, on the Ethernet interface, must still arrive. The second sits on an
         // interface of a different link type.
         return cw::PcapngBuilder()
             .Interface(cw::kLinkEthernet)
             .Packet(0, 1, first)
             .Interface(cw::kLinkLinuxSll)
             .Packet(1, 2, second)
             .Contents();
     },
     "interface"},
    {"PcapngPacketOfAnUndescribedInterface",
     [](const cw::Bytes& first, const cw::Bytes& second) {
         // The second packet names interface 7, but only interface 0 was described.
         return cw::PcapngBuilder()
             .Interface(cw::kLinkEthernet)
             .Packet(0, 1, first)
             .Packet(7, 2, second)
             .Contents();
     },
     "interface"},
    {"PcapngBlockShorterThanItsHeader",
     [](const cw::Bytes& first, const cw::Bytes&) {
         cw::Bytes bytes = cw::PcapngBuilder().Interface(cw::kLinkEthernet).Packet(0, 1, first).Contents();
         // Type 6, total length 8: less than the 12 bytes every block has.
         const cw::Bytes broken = {6, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0};
         // The broken block comes after a complete packet block, so BEFORE still arrives.
         bytes.insert(bytes.end(), broken.begin(), broken.end());
         return bytes;
     },
     "block"},
};

INSTANTIATE_TEST_SUITE_P(Read, DamagedCaptures, ::testing::ValuesIn(kDamagedCaptures),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFileCase {
    const char* name;
    std::function<std::string(const ScratchDir&)> make;
    TOLVSIPX_STATUS status;
};

// Test lists name the case, not its bytes.
void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

class BadFiles : public FileTransport, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFiles, FailAtOpenWithTheirStatus) {
    // Each case makes its file inside the fixture's scratch directory.
    const TransportSetting setting("file:" + GetParam().make(m_dir));
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), GetParam().status);
    // And replay says the same.
    const TransportSetting replay("replay:" + GetParam().make(m_dir));
    // make runs a second time for replay, so cases that write a file write the same path again.
    Receiver again;
    EXPECT_EQ(again.Start(), GetParam().status);
}

// Writes the content in binary mode under dir and returns its path.
std::string FileWith(const ScratchDir& dir, const std::string& name, const std::string& content) {
    std::ofstream(dir.Path(name), std::ios::binary) << content;
    return dir.Path(name);
}

// Missing and Folder fail before any bytes are read. Empty, Text and HeaderCut are readable but
// not captures. HeaderCut holds only 6 bytes, short of the 24-byte classic pcap header.
const BadFileCase kBadFiles[] = {
    {"Missing", [](const ScratchDir& d) { return d.Path("absent.pcap"); }, TOLVSIPX_STATUS_FILE_UNREADABLE},
    {"Folder", [](const ScratchDir& d) { return d.Path(""); }, TOLVSIPX_STATUS_FILE_UNREADABLE},
    {"Empty", [](const ScratchDir& d) { return FileWith(d, "empty.pcap", ""); },
     TOLVSIPX_STATUS_NOT_A_CAPTURE},
    {"Text", [](const ScratchDir& d) { return FileWith(d, "notes.pcap", "these are not packets\n"); },
     TOLVSIPX_STATUS_NOT_A_CAPTURE},
    {"HeaderCut",
     [](const ScratchDir& d) { return FileWith(d, "cut.pcap", std::string("\xD4\xC3\xB2\xA1\x02\x00", 6)); },
     TOLVSIPX_STATUS_NOT_A_CAPTURE},
    {"OtherLinkType",
     [](const ScratchDir& d) {
         // The file has a valid header and no records, so the failure can come only from its link
         // type.
         cw::PcapWriter writer;
         writer.Open(d.Path("wifi.pcap"), 105);  // 802.11
         writer.Close();
         return d.Path("wifi.pcap");
     },
     TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE},
};

INSTANTIATE_TEST_SUITE_P(Open, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTransport, ReplayKeepsTheRecordedPace) {
    const TransportSetting setting(
        "replay:" +
        WriteFrames({SapFrame({"R1"}), SapFrame({"R2"}), SapFrame({"R3"})}, cw::kLinkEthernet, 60000));
    Receiver receiver;
    const auto started = std::chrono::steady_clock::now();
    // Timing starts before Start, so it covers the whole replay.
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(receiver.Receive(1000), TOLVSIPX_STATUS_SUCCESS);
    // After the first frame, the second is 60 ms away, so an immediate check is still pending.
    ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    // The second frame is not due yet.
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_PENDING);
    std::vector<std::vector<std::uint8_t>> payloads;
    // R2 and R3 arrive within the 300 ms wait, in order.
    ASSERT_EQ(receiver.ReceiveAll(300, &payloads), 2);
    EXPECT_EQ(SapNames(payloads[1].data())[0].name, "R3");
    // R1 to R3 span 2 × 60 = 120 ms of recorded time. The bound of 110 ms sits a little below
    // that.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(110));
    // After the last frame, the descriptor is no longer readable.
    EXPECT_FALSE(receiver.DescriptorReadable(0));
}

// Stamps at the edges of what a pcapng can hold: one-second resolution and
// counts up to 2^64 - 1 seconds. Read as fast as taken, every frame comes;
// replayed, stamps that go backwards come at once and a jump of centuries
// waits, with no overflow in the pacing arithmetic on the way.
TEST_F(FileTransport, OutlandishStampsNeitherOverflowNorDisturbDelivery) {
    // In whole seconds: 0, 2^63, 2^64 − 1, 2^63 − 1 and 5. Converting the largest to nanoseconds
    // would overflow 64 bits.
    const std::uint64_t stamps[] = {0, 1ull << 63, ~0ull, (1ull << 63) - 1, 5};
    cw::PcapngBuilder capture;
    capture.Interface(cw::kLinkEthernet, 0, 0);  // if_tsresol 10^0: whole seconds
    for (std::size_t i = 0; i < std::size(stamps); ++i)
        capture.Packet(0, stamps[i], SapFrame({"STAMP-" + std::to_string(i)}));
    const std::string path = m_dir.Path("stamps.pcapng");
    ASSERT_TRUE(capture.Save(path));
    {
        const TransportSetting setting("file:" + path);
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        // Read as fast as taken, all five frames arrive despite their stamps.
        EXPECT_EQ(receiver.ReceiveAll(0), 5);
    }
    const TransportSetting setting("replay:" + path);
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::vector<std::vector<std::uint8_t>> payloads;
    // Replayed, only three frames arrive within 100 ms, and the third is STAMP-2.
    ASSERT_EQ(receiver.ReceiveAll(100, &payloads), 3);
    EXPECT_EQ(SapNames(payloads[2].data())[0].name, "STAMP-2");
    // What follows is still pending rather than ended or failed.
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_PENDING);
}

struct SharedService {
    const char* name;
    std::uint16_t type;
};

// Drains every datagram of a capture on the default socket. It counts those whose first two bytes
// are 0 and 2, the general responses, and gathers the names of all their entries.
void ExpectServices(const std::string& path, int responses, const std::set<std::string>& expected) {
    const TransportSetting setting("file:" + path);
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::vector<std::vector<std::uint8_t>> payloads;
    // The return count is not checked here. The response count and the name set are checked
    // instead.
    receiver.ReceiveAll(0, &payloads);
    int generalResponses = 0;
    std::set<std::string> names;
    for (const auto& payload : payloads) {
        if (payload[0] == 0 && payload[1] == 2)
            ++generalResponses;
        for (const SapName& entry : SapNames(payload.data()))
            names.insert(entry.name);
    }
    EXPECT_EQ(generalResponses, responses);
    EXPECT_EQ(names, expected);
}

TEST(SharedCaptures, OfficeLanLlc) {
    const std::string path = SharedCapture("ipx-llc-sap.pcap");
    // An empty path means the shared capture is absent, and the test is skipped rather than
    // failed.
    if (path.empty())
        GTEST_SKIP() << "../shared/captures/ipx-llc-sap.pcap not present";
    // The capture must give 27 general responses, and its entries must name exactly these three
    // services.
    ExpectServices(path, 27,
                   {"0030C1BF575580D0NPIBF5755", "EKTA!!!!!!!!!!!A5569B20ABE511CE9CA400004C762832",
                    "AVESH!!!!!!!!!!A5569B20ABE511CE9CA400004C762832"});
}

TEST(SharedCaptures, MixedFramings) {
    const std::string path = SharedCapture("mixed-framings-sap.pcap");
    if (path.empty())
        GTEST_SKIP() << "../shared/captures/mixed-framings-sap.pcap not present";
    // Eight general responses, and exactly these names across all framings.
    ExpectServices(path, 8,
                   {"GIZMO!!!!!!!!!!A5569B20ABE511CE9CA400004C762832", "WILLIAMSRF-1",
                    "WILLIAMSRF-1!!!A5569B20ABE511CE9CA400004C762832", "ROOM-518F", "APPLE_LWa4cae6",
                    "LUANNS_PC", "0800097AA27C83CGNPI7AA27C", "0800097AA27C80CGNPI7AA27C", "APPLE_LWa48982"});
}

// One entry read field by field, against the capture's documented table.
TEST(SharedCaptures, MixedFramingsEntryFields) {
    const std::string path = SharedCapture("mixed-framings-sap.pcap");
    if (path.empty())
        GTEST_SKIP() << "../shared/captures/mixed-framings-sap.pcap not present";
    const TransportSetting setting("file:" + path);
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::vector<std::vector<std::uint8_t>> payloads;
    receiver.ReceiveAll(0, &payloads);
    bool found = false;
    for (const auto& payload : payloads) {
        // A SAP payload is a 2-byte operation followed by up to seven 64-byte entries, with entry
        // i at 2 + 64 × i. Slot 6 starts at offset 386.
        for (int slot = 0; slot < 7; ++slot) {
            const std::uint8_t* entry = payload.data() + 2 + 64 * slot;
            // The name field is 48 bytes, starting 2 bytes into the entry.
            if (std::strncmp(reinterpret_cast<const char*>(entry + 2), "ROOM-518F", 48) != 0)
                continue;
            found = true;
            const std::uint8_t expected[] = {0x06, 0x40, 0x13, 0x00, 0x00, 0x01, 0x00, 0xA0,
                                             0xC9, 0x24, 0x54, 0xC1, 0xE8, 0x85, 0x00, 0x01};
            // The first two expected bytes are the entry's type field. The remaining fourteen are
            // compared with the bytes from entry + 50, after the 48-byte name, up to the entry's
            // end at 64.
            EXPECT_EQ(entry[0], expected[0]);
            EXPECT_EQ(entry[1], expected[1]);
            EXPECT_EQ(0, std::memcmp(entry + 50, expected + 2, 14));
        }
    }
    // ROOM-518F must appear in at least one entry.
    EXPECT_TRUE(found);
}

}  // namespace
