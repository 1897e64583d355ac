// The library's API contract: socket and block lifetimes, argument checks,
// the TOLVSIPX setting, injected failures and a transport that dies.

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"

namespace {

using namespace ipxtest;
namespace cw = capwrite;

// Fixture for the API tests: each test gets its own scratch directory holding a three-frame
// capture, and a transport setting of "file:" plus that capture's path.
class Api : public ::testing::Test {
protected:
    // The three frames are written in the order ONE, TWO, THREE. Later tests depend on that order:
    // ReceiveAll expects 3, a second receive expects "TWO", and a first receive expects "ONE".
    void SetUp() override {
        // Three SAP datagrams on a capture that every test may open.
        m_path = m_dir.Path("three.pcap");
        cw::PcapWriter writer;
        // A fatal assertion in SetUp only leaves SetUp, but gtest then skips the test body, so no
        // test runs against a half-written capture.
        ASSERT_TRUE(writer.Open(m_path, cw::kLinkEthernet));
        for (const char* name : {"ONE", "TWO", "THREE"}) {
            cw::ServiceEntry entry;
            entry.name = name;
            // Each frame is an Ethernet II frame carrying an IPX packet to the SAP broadcast
            // endpoint. Its payload is a SAP response holding one service entry, named by the
            // loop.
            const cw::Bytes frame =
                cw::EthernetFrame(cw::Framing::EthernetII,
                                  cw::IpxPacketBytes(cw::SapBroadcast(), {}, 4, cw::SapResponse({entry})));
            writer.Write(1, frame.data(), frame.size());
        }
        ASSERT_TRUE(writer.Close());
        // The setting is built only after the capture is written, and it lives as long as the
        // fixture. Members are destroyed in reverse order, so it goes before m_path and m_dir.
        m_setting = std::make_unique<TransportSetting>("file:" + m_path);
    }
    // Resetting the library's test state after every test keeps an injected failure that no call
    // used up, or a broken transport, from leaking into the next test.
    void TearDown() override { TolvSipxTestReset(); }

    ScratchDir m_dir;
    std::string m_path;
    std::unique_ptr<TransportSetting> m_setting;
};

// Lays the number out in memory most significant byte first, whatever the host's byte order. For
// 0x0452 the bytes are 0x04 then 0x52, so on a little-endian host the returned value reads as
// 0x5204. TolvSipxOpenSocket is given a pointer to such a value.
std::uint16_t NetworkOrder(std::uint16_t number) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, 2);
    return value;
}

// Every failure status must be negative, carry 0x8000 in its upper 16 bits, and appear only once.
// For example, 0x8000000D passes, while 0x8001000D fails the mask check.
TEST_F(Api, StatusesAreNegativeAndDistinct) {
    const TOLVSIPX_STATUS all[] = {
        TOLVSIPX_STATUS_BAD_CONFIGURATION, TOLVSIPX_STATUS_NO_PERMISSION,
        TOLVSIPX_STATUS_NO_SUCH_INTERFACE, TOLVSIPX_STATUS_INTERFACE_DOWN,
        TOLVSIPX_STATUS_CAPTURE_FAILED,    TOLVSIPX_STATUS_FILE_UNREADABLE,
        TOLVSIPX_STATUS_NOT_A_CAPTURE,     TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE,
        TOLVSIPX_STATUS_HUB_NOT_FOUND,     TOLVSIPX_STATUS_HUB_UNREACHABLE,
        TOLVSIPX_STATUS_HUB_GONE,          TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN,
        TOLVSIPX_STATUS_NO_SUCH_SOCKET,    TOLVSIPX_STATUS_BAD_ARGUMENTS,
        TOLVSIPX_STATUS_OUT_OF_RESOURCES,  TOLVSIPX_STATUS_NO_RECEIVE_POSTED,
        TOLVSIPX_STATUS_SYSTEM_ERROR,      TOLVSIPX_STATUS_CAPTURE_DAMAGED,
        TOLVSIPX_STATUS_CANNOT_SEND,       TOLVSIPX_STATUS_NOT_ALLOWED_TO_CAPTURE,
    };
    std::set<TOLVSIPX_STATUS> seen;
    for (const TOLVSIPX_STATUS status : all) {
        EXPECT_LT(status, 0);
        EXPECT_EQ(static_cast<std::uint32_t>(status) & 0xFFFF0000u, 0x80000000u);
        // set::insert returns false in .second when the value is already present, so a duplicate
        // code fails here and is printed in hex.
        EXPECT_TRUE(seen.insert(status).second) << std::hex << status;
    }
}

// A program that takes the transport from its command line names it to the
// library; the variable counts again once it takes its name back.
TEST_F(Api, TransportNamedByTheProgramStandsInForTheVariable) {
    // The scheme is unknown, so opening with only this setting fails with BAD_CONFIGURATION. That
    // failure is what shows the setting is in force before any name is given to the library.
    const TransportSetting broken("carrier-pigeon:");
    {
        Receiver receiver;
        EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_BAD_CONFIGURATION);
    }
    ASSERT_EQ(TolvSipxSetTransport(("file:" + m_path).c_str()), TOLVSIPX_STATUS_SUCCESS);
    // A refused name leaves the earlier file name in place, which the successful Start below
    // confirms.
    EXPECT_EQ(TolvSipxSetTransport("dosbox:"),
              TOLVSIPX_STATUS_BAD_CONFIGURATION);  // refused, nothing changes
    {
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        EXPECT_EQ(receiver.ReceiveAll(200), 3);
    }
    // Passing nullptr drops the program's name, so the broken setting decides again and Start
    // fails once more.
    ASSERT_EQ(TolvSipxSetTransport(nullptr), TOLVSIPX_STATUS_SUCCESS);
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_BAD_CONFIGURATION);
}

TEST_F(Api, SecondOpenOfTheSameSocketFailsUntilTheFirstCloses) {
    Receiver first;
    ASSERT_EQ(first.Start(), TOLVSIPX_STATUS_SUCCESS);
    // The test needs the same byte layout as the receiver's socket number, or the clash would not
    // be detected.
    const std::uint16_t sap = NetworkOrder(0x0452);
    std::uint32_t handle = 0;
    EXPECT_EQ(TolvSipxOpenSocket(0, -1, &sap, &handle), TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN);
    // Another number is fine meanwhile.
    const std::uint16_t other = NetworkOrder(0x0453);
    ASSERT_EQ(TolvSipxOpenSocket(0, -1, &other, &handle), TOLVSIPX_STATUS_SUCCESS);
    TolvSipxCloseSocket(handle);
    first.Stop();
    // Only after Stop has released the first socket does this open succeed.
    ASSERT_EQ(TolvSipxOpenSocket(0, -1, &sap, &handle), TOLVSIPX_STATUS_SUCCESS);
    TolvSipxCloseSocket(handle);
}

TEST_F(Api, FreeingABlockWithAPendingReceiveDropsIt) {
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    // Receive(0) takes "ONE", and the repost below waits for the next frame. The freed block
    // therefore had a pending receive, yet "TWO" still reaches the new block, so freeing dropped
    // the receive without using up a frame.
    ASSERT_EQ(receiver.Receive(0), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    TolvSipxFreeControlBlock(receiver.Block());  // the repost is still pending
    // The freed block is no longer known; a new one on the same socket carries on.
    std::uint8_t buffer[450] = {};
    TolvSipxFragment fragment{buffer, sizeof buffer};
    TolvSipxControlBlock* block = nullptr;
    ASSERT_EQ(TolvSipxAllocControlBlock(4, 0, &block), TOLVSIPX_STATUS_SUCCESS);
    *block = {receiver.Handle(), 0, 1, &fragment};
    ASSERT_EQ(TolvSipxReceiveDatagram(block), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(TolvSipxCheckCompletion(block), TOLVSIPX_STATUS_SUCCESS);
    // Offset 4 skips the two-byte SAP response type and the entry's two-byte service type, landing
    // on the first entry's name.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 4), "TWO");
    TolvSipxFreeControlBlock(block);
    // Let the receiver's own cleanup skip the block that is already gone.
    TolvSipxCloseSocket(receiver.Handle());
}

// Closing the socket withdraws its posted receive: the block reports nothing posted, a repost
// finds no socket, and both descriptor and error queries answer as for an unknown handle.
TEST_F(Api, ClosingTheSocketEndsAPendingReceive) {
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    TolvSipxCloseSocket(receiver.Handle());
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_NO_RECEIVE_POSTED);
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_NO_SUCH_SOCKET);
    EXPECT_EQ(TolvSipxGetSocketDescriptor(receiver.Handle()), -1);
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_NO_SUCH_SOCKET);
}

TEST_F(Api, RejectsBadArguments) {
    const std::uint16_t sap = NetworkOrder(0x0452);
    const std::uint16_t zero = 0;
    std::uint32_t handle = 0;
    EXPECT_EQ(TolvSipxOpenSocket(0, -1, nullptr, &handle), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(TolvSipxOpenSocket(0, -1, &sap, nullptr), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    // Among the values tried, only 0 is accepted as the first argument. A socket number of zero is
    // refused as well.
    EXPECT_EQ(TolvSipxOpenSocket(1, -1, &sap, &handle), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(TolvSipxOpenSocket(0, -1, &zero, &handle), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(TolvSipxAllocControlBlock(4, 0, nullptr), TOLVSIPX_STATUS_BAD_ARGUMENTS);

    // A block that the library did not allocate is rejected by receive and check, and ignored by
    // free. Closing a handle no socket has (0xDEAD) returns nothing to test, so the test only
    // shows it does not fail.
    TolvSipxControlBlock stranger{};
    EXPECT_EQ(TolvSipxReceiveDatagram(&stranger), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(TolvSipxCheckCompletion(&stranger), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(TolvSipxCheckCompletion(nullptr), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    TolvSipxFreeControlBlock(&stranger);  // ignored
    TolvSipxFreeControlBlock(nullptr);
    TolvSipxCloseSocket(0xDEAD);

    ASSERT_EQ(TolvSipxOpenSocket(0, -1, &sap, &handle), TOLVSIPX_STATUS_SUCCESS);
    TolvSipxControlBlock* block = nullptr;
    ASSERT_EQ(TolvSipxAllocControlBlock(4, 0, &block), TOLVSIPX_STATUS_SUCCESS);
    // A freshly allocated block has no receive posted until TolvSipxReceiveDatagram is called on
    // it.
    EXPECT_EQ(TolvSipxCheckCompletion(block), TOLVSIPX_STATUS_NO_RECEIVE_POSTED);
    block->socketHandle = handle;
    block->fragmentCount = 0;
    EXPECT_EQ(TolvSipxReceiveDatagram(block), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    TolvSipxFragment fragment{nullptr, 450};
    block->fragmentCount = 1;
    block->fragments = &fragment;
    EXPECT_EQ(TolvSipxReceiveDatagram(block), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    // The fragment still has a null buffer here. Getting NO_SUCH_SOCKET rather than BAD_ARGUMENTS
    // shows the socket is looked up before the fragment's buffer is checked.
    block->socketHandle = handle + 1000;
    EXPECT_EQ(TolvSipxReceiveDatagram(block), TOLVSIPX_STATUS_NO_SUCH_SOCKET);
    TolvSipxFreeControlBlock(block);
    TolvSipxCloseSocket(handle);
}

// Each operation can be made to fail once, for the gathering loop's messages.
TEST_F(Api, InjectedFailuresHitTheNextCallOnly) {
    const TOLVSIPX_STATUS injected = static_cast<TOLVSIPX_STATUS>(0x8000FFFEu);
    // Start fails with the injected status at each of these three operations, so Start goes
    // through all three. A second Receiver then starts cleanly, which shows each injection is used
    // up by one call.
    for (const TolvSipxOperation op :
         {TolvSipxOpOpenSocket, TolvSipxOpAllocControlBlock, TolvSipxOpReceiveDatagram}) {
        TolvSipxTestFailNext(op, injected);
        Receiver failing;
        EXPECT_EQ(failing.Start(), injected) << op;
        failing.Stop();
        Receiver working;
        EXPECT_EQ(working.Start(), TOLVSIPX_STATUS_SUCCESS) << op;
    }
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    // Injecting PENDING makes one check report pending even though a frame is ready. The very next
    // check succeeds.
    TolvSipxTestFailNext(TolvSipxOpCheckCompletion, TOLVSIPX_STATUS_PENDING);
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_PENDING);
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    // A repost failure in the middle of a run.
    TolvSipxTestFailNext(TolvSipxOpReceiveDatagram, injected);
    // Only the first repost fails. The second reposts the same block, so a run can carry on after
    // one failed repost.
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), injected);
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
}

// A dead transport wakes a waiting caller once, answers its failure from the
// check and the repost, and then keeps quiet instead of spinning the caller.
TEST_F(Api, ADeadTransportIsReportedOnceAndThenQuiet) {
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    // Once the transport breaks, the descriptor is readable a single time. The first check answers
    // with the break status and clears the wake, and later checks, reposts and the error query
    // keep answering the same status.
    TolvSipxTestBreakTransport(receiver.Handle(), TOLVSIPX_STATUS_INTERFACE_DOWN);
    EXPECT_TRUE(receiver.DescriptorReadable(0));
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_INTERFACE_DOWN);
    EXPECT_FALSE(receiver.DescriptorReadable(0));
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_INTERFACE_DOWN);
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_INTERFACE_DOWN);
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_INTERFACE_DOWN);
    // A new run opens afresh.
    receiver.Stop();
    Receiver again;
    // The break belongs to the stopped socket. A new Receiver opens the same capture afresh and
    // receives normally.
    ASSERT_EQ(again.Start(), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(again.Receive(0), TOLVSIPX_STATUS_SUCCESS);
}

// A capture from a file cannot put a query on the network: file: and replay:
// refuse it in words of their own and go on delivering; a closed or unknown
// handle, and a socket whose transport died, answer as the other calls do.
TEST_F(Api, ServiceQueryOnACaptureIsRefusedAndTheSocketGoesOn) {
    for (const std::string scheme : {"file:", "replay:"}) {
        const TransportSetting use(scheme + m_path);
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS) << scheme;
        // Both capture schemes refuse to send the query. The refusal is not recorded as a socket
        // error, and the next receive still delivers "ONE".
        EXPECT_EQ(TolvSipxSendServiceQuery(receiver.Handle()), TOLVSIPX_STATUS_CANNOT_SEND) << scheme;
        EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS) << scheme;
        ASSERT_EQ(receiver.Receive(2000), TOLVSIPX_STATUS_SUCCESS) << scheme;
        EXPECT_EQ(SapNames(receiver.Buffer()).at(0).name, "ONE") << scheme;
    }
    EXPECT_NE(std::string(TolvSipxGetStatusText(TOLVSIPX_STATUS_CANNOT_SEND)).find("cannot send"),
              std::string::npos);

    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    const std::uint32_t handle = receiver.Handle();
    EXPECT_EQ(TolvSipxSendServiceQuery(handle + 1000), TOLVSIPX_STATUS_NO_SUCH_SOCKET);
    // One injected failure replaces the refusal for a single call, and CANNOT_SEND returns after
    // it. Once the transport is broken its status wins, and after Stop the handle answers
    // NO_SUCH_SOCKET.
    TolvSipxTestFailNext(TolvSipxOpSendServiceQuery, TOLVSIPX_STATUS_OUT_OF_RESOURCES);
    EXPECT_EQ(TolvSipxSendServiceQuery(handle), TOLVSIPX_STATUS_OUT_OF_RESOURCES);
    EXPECT_EQ(TolvSipxSendServiceQuery(handle), TOLVSIPX_STATUS_CANNOT_SEND);
    TolvSipxTestBreakTransport(handle, TOLVSIPX_STATUS_CAPTURE_DAMAGED);
    EXPECT_EQ(TolvSipxSendServiceQuery(handle), TOLVSIPX_STATUS_CAPTURE_DAMAGED);
    receiver.Stop();
    EXPECT_EQ(TolvSipxSendServiceQuery(handle), TOLVSIPX_STATUS_NO_SUCH_SOCKET);
}

TEST_F(Api, DescriptorIsPollableWhileFramesRemain) {
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_GE(TolvSipxGetSocketDescriptor(receiver.Handle()), 0);
    // The descriptor is readable while frames remain. After all three are drained it stays quiet,
    // so reaching the end of the file does not wake a waiting caller.
    EXPECT_TRUE(receiver.DescriptorReadable(0));
    EXPECT_EQ(receiver.ReceiveAll(0), 3);
    EXPECT_FALSE(receiver.DescriptorReadable(0));
}

// One expected outcome per setting string. For an invalid setting, target is "" because the call
// is expected to clear the caller's buffer even when it fails.
struct ConfigCase {
    const char* value;
    bool valid;
    std::int32_t kind;
    const char* target;
    std::uint16_t port;
};

// The parser behind every open, through the query that callers use to learn
// what a setting names before they open anything.
TEST(TransportDescription, ReadsEverySchemeAndRefusesTheRest) {
    // Null and empty settings both mean a live capture on any interface. The file target keeps any
    // later colons, and dosbox uses port 213 when none is given. An empty host, a port of 0 or
    // 65536, a port with non-digits, an empty port, a bracketed host, an unknown scheme and an
    // upper-case scheme are all refused.
    const ConfigCase cases[] = {
        {nullptr, true, TOLVSIPX_TRANSPORT_LIVE, "any", 0},
        {"", true, TOLVSIPX_TRANSPORT_LIVE, "any", 0},
        {"eth:any", true, TOLVSIPX_TRANSPORT_LIVE, "any", 0},
        {"eth:enp3s0", true, TOLVSIPX_TRANSPORT_LIVE, "enp3s0", 0},
        {"file:/tmp/a.pcap", true, TOLVSIPX_TRANSPORT_FILE, "/tmp/a.pcap", 0},
        {"file:rel/with:colon.pcapng", true, TOLVSIPX_TRANSPORT_FILE, "rel/with:colon.pcapng", 0},
        {"file:-", true, TOLVSIPX_TRANSPORT_FILE, "-", 0},
        {"replay:x.pcap", true, TOLVSIPX_TRANSPORT_REPLAY, "x.pcap", 0},
        {"dosbox:127.0.0.1", true, TOLVSIPX_TRANSPORT_DOSBOX, "127.0.0.1", 213},
        {"dosbox:hub.lan:19900", true, TOLVSIPX_TRANSPORT_DOSBOX, "hub.lan", 19900},
        {"eth", false, 0, "", 0},
        {"eth:", false, 0, "", 0},
        {"file:", false, 0, "", 0},
        {"replay:", false, 0, "", 0},
        {"dosbox:", false, 0, "", 0},
        {"dosbox::213", false, 0, "", 0},
        {"dosbox:host:", false, 0, "", 0},
        {"dosbox:host:0", false, 0, "", 0},
        {"dosbox:host:65536", false, 0, "", 0},
        {"dosbox:host:12x", false, 0, "", 0},
        {"dosbox:[::1]:213", false, 0, "", 0},
        {"tcp:1.2.3.4", false, 0, "", 0},
        {"ETH:any", false, 0, "", 0},
    };
    for (const ConfigCase& c : cases) {
        const std::string shown = c.value ? c.value : "(unset)";
        TolvSipxTransportInfo info{};
        // Pre-filling with "stale" proves the target buffer is written in every case, valid or
        // not.
        char target[64] = "stale";
        const TOLVSIPX_STATUS status = TolvSipxDescribeTransport(c.value, &info, target, sizeof target);
        EXPECT_STREQ(target, c.target) << shown;
        if (!c.valid) {
            EXPECT_EQ(status, TOLVSIPX_STATUS_BAD_CONFIGURATION) << shown;
            continue;
        }
        ASSERT_EQ(status, TOLVSIPX_STATUS_SUCCESS) << shown;
        EXPECT_EQ(info.kind, c.kind) << shown;
        // Of the valid schemes, only file: reports that it ends by itself; replay: does not.
        EXPECT_EQ(info.endsByItself, c.kind == TOLVSIPX_TRANSPORT_FILE ? 1 : 0) << shown;
        EXPECT_EQ(info.port, c.port) << shown;
    }
    // A target longer than the caller's room is cut, still terminated; no room is asked for none.
    TolvSipxTransportInfo info{};
    char small[5];
    EXPECT_EQ(TolvSipxDescribeTransport("file:/tmp/long.pcap", &info, small, sizeof small),
              TOLVSIPX_STATUS_SUCCESS);
    // With 5 bytes of room, "/tmp/long.pcap" keeps 4 characters plus the terminator, giving
    // "/tmp".
    EXPECT_STREQ(small, "/tmp");
    // A null buffer is accepted only with size 0. A null info, or a null buffer paired with a
    // nonzero size, is refused.
    EXPECT_EQ(TolvSipxDescribeTransport("file:x", &info, nullptr, 0), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(TolvSipxDescribeTransport("file:x", nullptr, nullptr, 0), TOLVSIPX_STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(TolvSipxDescribeTransport("file:x", &info, nullptr, 8), TOLVSIPX_STATUS_BAD_ARGUMENTS);
}

// Every status the library answers has a meaning of its own in words.
TEST(StatusText, EveryStatusHasItsOwnMeaning) {
    std::set<std::string> seen;
    // A code with no text of its own reads "unknown status". The loop below then requires that
    // none of the twenty failure codes from 0x01 to 0x14 falls back to it, and that none shares a
    // text with another.
    const std::string unknown = TolvSipxGetStatusText(tolvSipxFailure(0x7FFF));
    EXPECT_EQ(unknown, "unknown status");
    for (const TOLVSIPX_STATUS status :
         {TOLVSIPX_STATUS_SUCCESS, TOLVSIPX_STATUS_PENDING, TOLVSIPX_STATUS_END_OF_CAPTURE}) {
        EXPECT_TRUE(seen.insert(TolvSipxGetStatusText(status)).second) << status;
    }
    for (std::uint32_t code = 0x01; code <= 0x14; ++code) {
        const std::string text = TolvSipxGetStatusText(tolvSipxFailure(code));
        EXPECT_NE(text, unknown) << std::hex << code;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    EXPECT_EQ(std::string(TolvSipxGetStatusText(TOLVSIPX_STATUS_FILE_UNREADABLE)), "capture file unreadable");
}

TEST(TransportOpen, BadSettingFailsAtOpen) {
    // Every malformed or unknown setting fails at Start with BAD_CONFIGURATION, before any receive
    // is posted.
    for (const char* value : {"bogus", "file:", "dosbox:host:0", "tcp:x"}) {
        const TransportSetting setting(value);
        Receiver receiver;
        EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_BAD_CONFIGURATION) << value;
    }
}

TEST(TransportOpen, UnknownInterface) {
    // The interface name is one that no host is expected to have.
    const TransportSetting setting("eth:zorvik-none0");
    Receiver receiver;
    const TOLVSIPX_STATUS status = receiver.Start();
    // The helper looks the name up before it needs any right.
    EXPECT_EQ(status, TOLVSIPX_STATUS_NO_SUCH_INTERFACE) << std::hex << status;
}

}  // namespace
