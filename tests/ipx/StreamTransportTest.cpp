// file: on a FIFO or a pipe: opening and closing never wait for the writer,
// frames arrive as the writer sends them, the end comes when the writer is
// done, and what is not a capture fails the socket instead of hanging it.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipx/TolvSipxStatus.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tools/capwrite/StormGenerator.h"

namespace {

using namespace ipxtest;
namespace cw = capwrite;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes into the FIFO in pieces with pauses between them, then closes it.
void WritePieces(const std::string& fifo, const std::string& bytes, std::size_t pieces, int pauseMs) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::size_t step = (bytes.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t count = std::min(step, bytes.size() - at);
        for (std::size_t done = 0; done < count;) {
            const ssize_t wrote = ::write(fd, bytes.data() + at + done, count - done);
            if (wrote <= 0) {
                ::close(fd);
                return;
            }
            done += static_cast<std::size_t>(wrote);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    ::close(fd);
}

class StreamTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // A read that blocks would hang the whole test binary: end it instead.
        alarm(20);
        signal(SIGPIPE, SIG_IGN);
        m_fifo = m_dir.Path("fifo");
        ASSERT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
    }
    void TearDown() override { alarm(0); }

    std::string Storm(std::uint64_t datagrams, std::uint64_t services) {
        cw::StormOptions options;
        options.path = m_dir.Path("storm.pcap");
        options.mixFramings = true;
        options.datagrams = datagrams;
        options.services = services;
        cw::StormSummary summary;
        std::string error;
        EXPECT_TRUE(cw::WriteStorm(options, summary, error)) << error;
        return ReadAll(options.path);
    }

    ScratchDir m_dir;
    std::string m_fifo;
};

TEST_F(StreamTransport, FifoWithoutWriterNeitherBlocksNorEndsAndClosesAtOnce) {
    const TransportSetting setting("file:" + m_fifo);
    const auto started = Clock::now();
    {
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_PENDING);
        EXPECT_FALSE(receiver.DescriptorReadable(100));
        EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS);
    }
    // The reader thread, waiting for a writer that never comes, was ended.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

// A burst of thousands of frames in pieces, with pauses: every datagram in
// order, the descriptor wakes the caller for each piece, and the end is
// reported only once the writer has closed and every frame was taken.
TEST_F(StreamTransport, FramesArriveAsWrittenAndTheEndComesAfterTheLast) {
    const std::string bytes = Storm(5000, 35000);
    const TransportSetting setting("file:" + m_fifo);
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::thread writer(WritePieces, m_fifo, bytes, 7, 50);
    std::vector<std::vector<std::uint8_t>> payloads;
    int received = 0;
    const auto atEnd = [&] {
        return TolvSipxCheckCompletion(receiver.Block()) == TOLVSIPX_STATUS_END_OF_CAPTURE;
    };
    while (!atEnd() && received < 6000) {
        const int got = receiver.ReceiveAll(1000, &payloads);
        if (got == 0 && !atEnd())
            break;  // a second without a frame and no end: the test fails below
        received += got;
    }
    writer.join();
    EXPECT_EQ(received, 5000);
    EXPECT_TRUE(atEnd());
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS);
    std::set<std::string> names;
    for (const auto& payload : payloads) {
        for (const SapName& entry : SapNames(payload.data()))
            names.insert(entry.name);
    }
    EXPECT_EQ(names.size(), 35000u);
    EXPECT_EQ(SapNames(payloads.front().data()).front().name, cw::StormService(0).name);
}

// Frames read from a stream keep their capture stamps.
TEST_F(StreamTransport, ReceivedTimeIsTheFramesOwnStamp) {
    const std::string bytes = Storm(3, 3);
    const TransportSetting setting("file:" + m_fifo);
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::thread writer(WritePieces, m_fifo, bytes, 1, 0);
    std::vector<std::int64_t> stamps;
    while (stamps.size() < 3 && receiver.Receive(1000) == TOLVSIPX_STATUS_SUCCESS) {
        std::int64_t ns = 0;
        ASSERT_EQ(TolvSipxGetReceivedTime(receiver.Block(), &ns), TOLVSIPX_STATUS_SUCCESS);
        stamps.push_back(ns);
        ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    }
    writer.join();
    // The storm writer stamps its frames 1 ms apart from a fixed start.
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_GT(stamps[0], 0);
    EXPECT_EQ(stamps[1] - stamps[0], 1000000);
    EXPECT_EQ(stamps[2] - stamps[1], 1000000);
}

// Close while the writer floods and the caller takes nothing: the reader is
// held by its full queue, and is still ended at once.
TEST_F(StreamTransport, CloseDuringAFloodReturnsAtOnce) {
    const std::string bytes = Storm(20000, 140000);
    const TransportSetting setting("file:" + m_fifo);
    auto receiver = std::make_unique<Receiver>();
    ASSERT_EQ(receiver->Start(), TOLVSIPX_STATUS_SUCCESS);
    std::thread writer([&] {
        const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_CLOEXEC);
        // The header once, then the frames again and again until the reader goes.
        std::size_t at = 0;
        while (fd >= 0) {
            const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (wrote <= 0)
                break;
            at += static_cast<std::size_t>(wrote);
            if (at == bytes.size())
                at = 24;
        }
        if (fd >= 0)
            ::close(fd);
    });
    ASSERT_EQ(receiver->Receive(2000), TOLVSIPX_STATUS_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = Clock::now();
    receiver.reset();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    writer.join();  // the writer learns that its reader went away
}

struct BadStream {
    const char* name;
    std::string bytes;
    TOLVSIPX_STATUS status;
};

void PrintTo(const BadStream& c, std::ostream* out) { *out << c.name; }

class BadStreams : public StreamTransport, public ::testing::WithParamInterface<BadStream> {};

// What is not a capture fails the socket with a status, once the writer has
// shown it; the check never hangs and never pretends the capture ended well.
TEST_P(BadStreams, FailTheSocketWithAStatus) {
    const TransportSetting setting("file:" + m_fifo);
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    std::thread writer(WritePieces, m_fifo, GetParam().bytes, 1, 0);
    EXPECT_EQ(receiver.Receive(3000), GetParam().status);
    writer.join();
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), GetParam().status);
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), GetParam().status);
}

std::string PcapHeader(std::uint32_t linkType) {
    std::string header("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8);
    header += std::string(8, '\0');
    header += std::string("\xff\xff\x00\x00", 4);
    for (int i = 0; i < 4; ++i)
        header += static_cast<char>((linkType >> (8 * i)) & 0xff);
    return header;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BadStreams,
    ::testing::Values(BadStream{"Empty", "", TOLVSIPX_STATUS_NOT_A_CAPTURE},
                      BadStream{"Text", std::string(4096, 'x'), TOLVSIPX_STATUS_NOT_A_CAPTURE},
                      BadStream{"HeaderCutShort", PcapHeader(1).substr(0, 20), TOLVSIPX_STATUS_NOT_A_CAPTURE},
                      BadStream{"TokenRingLink", PcapHeader(6), TOLVSIPX_STATUS_UNSUPPORTED_LINK_TYPE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
