// The receive path that the window and zorvik-report share, against the real
// IPX library on small capture files: datagram, pending, ended, failed, and
// nothing left open whatever way the receiver goes.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include "gather/SapReceiver.h"
#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "sap/SapDatagram.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"

namespace {

using gather::SapReceiver;
using Received = SapReceiver::Received;
using Step = SapReceiver::Step;
using ipxtest::SapResponseNaming;
using ipxtest::ScratchDir;
using ipxtest::TransportSetting;
namespace cw = capwrite;

cw::Bytes Frame(const cw::Bytes& payload, std::uint16_t socket = 0x0452) {
    cw::IpxEndpoint destination = cw::SapBroadcast();
    destination.socket = socket;
    return cw::EthernetFrame(cw::Framing::EthernetII, cw::IpxPacketBytes(destination, {}, 4, payload));
}

std::string NameIn(const std::uint8_t* datagram, std::size_t slot) {
    return std::string(sap::SlotName(sap::SlotAt(datagram, slot)));
}

// A caller waiting on the descriptor would be woken (and, woken for nothing, spin).
bool Wakes(const SapReceiver& receiver) {
    pollfd entry{receiver.Descriptor(), POLLIN, 0};
    return poll(&entry, 1, 20) > 0;
}

// False while a socket on the SAP number is open (the library looks at that
// before the transport, whatever TOLVSIPX holds).
bool SocketIsFree() {
    const std::uint8_t bytes[2] = {0x04, 0x52};
    std::uint16_t number = 0;
    std::memcpy(&number, bytes, sizeof number);
    std::uint32_t handle = 0;
    const TOLVSIPX_STATUS status = TolvSipxOpenSocket(0, -1, &number, &handle);
    if (status == TOLVSIPX_STATUS_SUCCESS)
        TolvSipxCloseSocket(handle);
    return status != TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN;
}

class SapReceiverTest : public ::testing::Test {
protected:
    void TearDown() override { TolvSipxTestReset(); }

    std::string Capture(const std::vector<cw::Bytes>& frames, std::size_t cutBytes = 0) {
        const std::string path = m_dir.Path("capture" + std::to_string(m_files++) + ".pcap");
        cw::PcapWriter writer;
        EXPECT_TRUE(writer.Open(path, cw::kLinkEthernet));
        for (const cw::Bytes& frame : frames)
            writer.Write(1000000, frame.data(), frame.size());
        EXPECT_TRUE(writer.Close());
        if (cutBytes)
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - cutBytes);
        return "file:" + path;
    }

    ScratchDir m_dir;
    int m_files = 0;
};

// Only SAP datagrams come, each with the entries it cuts short cleared; then
// the end of the capture, for good, with a descriptor that lets the caller sleep.
TEST_F(SapReceiverTest, HandsOutEachSapDatagramThenSaysTheCaptureEnded) {
    cw::Bytes cut = SapResponseNaming({"WHOLE", "CUT"});
    cut.resize(2 + 64 + 30);  // the second entry ends half way
    const TransportSetting setting(Capture(
        {Frame(SapResponseNaming({"FIRST"})), Frame(SapResponseNaming({"RIP"}), 0x0453), Frame(cut)}));
    SapReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_EQ(receiver.Next(), Received::Datagram);
    EXPECT_EQ(NameIn(receiver.Datagram(), 0), "FIRST");
    EXPECT_EQ(receiver.DatagramTimeNs(), 1000000000);  // the frame's own stamp, 1 s after the epoch
    ASSERT_EQ(receiver.Next(), Received::Datagram);
    EXPECT_EQ(NameIn(receiver.Datagram(), 0), "WHOLE");
    for (std::size_t i = 2 + 64; i < sap::kReceiveBufferSize; ++i)
        ASSERT_EQ(receiver.Datagram()[i], 0) << "offset " << i;
    EXPECT_EQ(receiver.Next(), Received::Ended);
    ASSERT_GE(receiver.Descriptor(), 0);
    EXPECT_FALSE(Wakes(receiver));
    EXPECT_EQ(receiver.Next(), Received::Ended);
}

// The query goes to the library for the receiver's own socket: a capture
// cannot send it, and a receiver that is not open has no socket to send on.
TEST_F(SapReceiverTest, ServiceQueryIsSentOnTheOpenSocketOnly) {
    const TransportSetting setting(Capture({Frame(SapResponseNaming({"ONE"}))}));
    SapReceiver receiver;
    EXPECT_EQ(receiver.SendServiceQuery(), TOLVSIPX_STATUS_NO_SUCH_SOCKET);
    ASSERT_TRUE(receiver.Open());
    EXPECT_EQ(receiver.SendServiceQuery(), TOLVSIPX_STATUS_CANNOT_SEND);
    ASSERT_EQ(receiver.Next(), Received::Datagram);
}

// A FIFO with no writer yet: nothing to hand out, and nothing to wake for.
TEST_F(SapReceiverTest, QuietSourceIsPendingWithAQuietDescriptor) {
    const std::string fifo = m_dir.Path("quiet.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const TransportSetting setting("file:" + fifo);
    SapReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    EXPECT_EQ(receiver.Next(), Received::Pending);
    ASSERT_GE(receiver.Descriptor(), 0);
    EXPECT_FALSE(Wakes(receiver));
    EXPECT_EQ(receiver.Next(), Received::Pending);
}

// Every failure names its step and status, with the reader's own words where
// it has some; a failed open leaves nothing open.
TEST_F(SapReceiverTest, FailedOpenSaysWhichStepAndLeavesNothingOpen) {
    const std::string text = m_dir.Path("notes.txt");
    std::ofstream(text) << "not a capture at all, just some words\n";
    const struct {
        const char* what;
        std::string setting;
        TolvSipxOperation inject;  // TolvSipxOpCount: none
        Step step;
        TOLVSIPX_STATUS status;
        bool hasText;
    } cases[] = {
        {"missing file", "file:" + m_dir.Path("missing.pcap"), TolvSipxOpCount, Step::Open,
         TOLVSIPX_STATUS_FILE_UNREADABLE, false},
        {"not a capture", "file:" + text, TolvSipxOpCount, Step::Open, TOLVSIPX_STATUS_NOT_A_CAPTURE, true},
        {"bad setting", "tcp:1.2.3.4", TolvSipxOpCount, Step::Open, TOLVSIPX_STATUS_BAD_CONFIGURATION, false},
        {"allocation", Capture({Frame(SapResponseNaming({"A"}))}), TolvSipxOpAllocControlBlock,
         Step::Allocate, TOLVSIPX_STATUS_OUT_OF_RESOURCES, false},
        {"first post", Capture({Frame(SapResponseNaming({"A"}))}), TolvSipxOpReceiveDatagram, Step::Post,
         TOLVSIPX_STATUS_OUT_OF_RESOURCES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TransportSetting setting(c.setting);
        if (c.inject != TolvSipxOpCount)
            TolvSipxTestFailNext(c.inject, c.status);
        SapReceiver receiver;
        ASSERT_FALSE(receiver.Open());
        EXPECT_EQ(receiver.LastFailure().step, c.step);
        EXPECT_EQ(receiver.LastFailure().status, c.status);
        EXPECT_EQ(!receiver.LastFailure().text.empty(), c.hasText) << receiver.LastFailure().text;
        EXPECT_EQ(receiver.Descriptor(), -1);
        EXPECT_TRUE(SocketIsFree());
    }
}

// A capture damaged part way: the datagram before the damage, then the
// failure with libpcap's words, again on every later call.
TEST_F(SapReceiverTest, DamagedCaptureFailsAfterTheDatagramsBeforeIt) {
    const TransportSetting setting(
        Capture({Frame(SapResponseNaming({"BEFORE"})), Frame(SapResponseNaming({"AFTER"}))}, 20));
    SapReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_EQ(receiver.Next(), Received::Datagram);
    EXPECT_EQ(NameIn(receiver.Datagram(), 0), "BEFORE");
    for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(receiver.Next(), Received::Failed);
        EXPECT_EQ(receiver.LastFailure().step, Step::Check);
        EXPECT_EQ(receiver.LastFailure().status, TOLVSIPX_STATUS_CAPTURE_DAMAGED);
        EXPECT_NE(receiver.LastFailure().text.find("truncated"), std::string::npos)
            << receiver.LastFailure().text;
    }
}

// A repost that fails is answered once; the datagram is still there, and the
// run can go on to the next one.
TEST_F(SapReceiverTest, FailedRepostIsAnsweredAndTheNextCallGoesOn) {
    const TransportSetting setting(
        Capture({Frame(SapResponseNaming({"ONE"})), Frame(SapResponseNaming({"TWO"}))}));
    SapReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_EQ(receiver.Next(), Received::Datagram);
    TolvSipxTestFailNext(TolvSipxOpReceiveDatagram, TOLVSIPX_STATUS_OUT_OF_RESOURCES);
    ASSERT_EQ(receiver.Next(), Received::Failed);
    EXPECT_EQ(receiver.LastFailure().step, Step::Repost);
    EXPECT_EQ(receiver.LastFailure().status, TOLVSIPX_STATUS_OUT_OF_RESOURCES);
    ASSERT_EQ(receiver.Next(), Received::Datagram);
    EXPECT_EQ(NameIn(receiver.Datagram(), 0), "ONE");
    ASSERT_EQ(receiver.Next(), Received::Datagram);
    EXPECT_EQ(NameIn(receiver.Datagram(), 0), "TWO");
    EXPECT_EQ(receiver.Next(), Received::Ended);
}

// The socket is held while the receiver lives and closed when it goes, also
// when an exception unwinds past it in the middle of a run.
TEST_F(SapReceiverTest, ClosesTheSocketWhenItGoesAlsoOnAnException) {
    const TransportSetting setting(
        Capture({Frame(SapResponseNaming({"A"})), Frame(SapResponseNaming({"B"}))}));
    {
        SapReceiver receiver;
        ASSERT_TRUE(receiver.Open());
        EXPECT_FALSE(SocketIsFree());
        SapReceiver second;
        EXPECT_FALSE(second.Open());
        EXPECT_EQ(second.LastFailure().status, TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN);
    }
    EXPECT_TRUE(SocketIsFree());
    EXPECT_THROW(
        {
            SapReceiver receiver;
            ASSERT_TRUE(receiver.Open());
            ASSERT_EQ(receiver.Next(), Received::Datagram);
            throw std::runtime_error("scan failed");
        },
        std::runtime_error);
    EXPECT_TRUE(SocketIsFree());
}

}  // namespace
