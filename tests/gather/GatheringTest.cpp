// The gathering run through the real main window (offscreen): captures written
// here, commands posted while the run waits, questions answered for real.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/MonitorApp.h"
#include "framework/MessageQueue.h"
#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "sap/ServiceItemStore.h"
#include "tests/gather/FailingAllocation.h"
#include "tests/support/MainWindowHarness.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/capwrite/PcapWriter.h"
#include "tools/capwrite/PcapngBuilder.h"
#include "ui/ServiceListDialog.h"
#include "ui/WindowGathering.h"
#include "ui/res/resource.h"

CMonitorApp theApp;

namespace fs = std::filesystem;
namespace cw = capwrite;

namespace {

cw::ServiceEntry Service(const std::string& name, std::uint16_t type = 4, std::uint8_t net = 1,
                         std::uint16_t hops = 1) {
    cw::ServiceEntry entry;
    entry.name = name;
    entry.type = type;
    entry.network[3] = net;
    entry.node[5] = 1;
    entry.socket = 0x0451;
    entry.hops = hops;
    return entry;
}

cw::Bytes SapFrame(const std::vector<cw::ServiceEntry>& entries,
                   cw::Framing framing = cw::Framing::EthernetII) {
    cw::IpxEndpoint source;
    source.socket = cw::kSapSocket;
    return cw::EthernetFrame(framing,
                             cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, cw::SapResponse(entries)));
}

void WriteCapture(const fs::path& path, const std::vector<cw::Bytes>& frames) {
    cw::PcapWriter writer;
    ASSERT_TRUE(writer.Open(path.string(), cw::kLinkEthernet));
    std::uint64_t time = 0;
    for (const cw::Bytes& frame : frames)
        ASSERT_TRUE(writer.Write(time += 1000, frame.data(), frame.size()));
    ASSERT_TRUE(writer.Close());
}

// Runs action once cond holds; checked by a Qt timer, which keeps running
// while the gathering run waits for datagrams.
// Watchers still waiting when a test ends are dropped, so that none of them
// acts on the next test's window.
QObject* g_watchers = nullptr;

void When(std::function<bool()> cond, std::function<void()> action) {
    auto* timer = new QTimer(g_watchers);
    QObject::connect(timer, &QTimer::timeout, [timer, cond, action] {
        if (!cond())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(1);
}

QMessageBox* OpenMessageBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Answers the next message box with button, recording its text.
void Answer(QMessageBox::StandardButton button, std::vector<std::string>* texts) {
    When([] { return OpenMessageBox() != nullptr; },
         [button, texts] {
             QMessageBox* box = OpenMessageBox();
             if (texts)
                 texts->push_back(box->text().toStdString());
             box->button(button)->click();
         });
}

bool SocketIsClosed() {
    const std::uint8_t bytes[2] = {0x04, 0x52};
    std::uint16_t number;
    std::memcpy(&number, bytes, 2);
    std::uint32_t handle = 0;
    const char* configured = std::getenv("TOLVSIPX");
    const std::string saved = configured ? configured : "";
    setenv("TOLVSIPX", "file:/dev/null", 1);  // any transport; the socket check comes first
    const TOLVSIPX_STATUS status = TolvSipxOpenSocket(0, -1, &number, &handle);
    if (status >= 0)
        TolvSipxCloseSocket(handle);
    setenv("TOLVSIPX", saved.c_str(), 1);
    return status != TOLVSIPX_STATUS_SOCKET_ALREADY_OPEN;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Probe {
    static CDialogStatusBar& Status(CServiceListDialog* d) { return d->StatusBar(); }
};

class Gathering : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-gather-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        TolvSipxTestReset();
        g_watchers = new QObject;
        m_main = NewMainWindow();
        ASSERT_NE(m_main, nullptr);
        m_hMain = m_main->GetSafeHwnd();
    }
    void TearDown() override {
        delete g_watchers;
        g_watchers = nullptr;
        CloseMainWindow(m_main, m_hMain);
        fs::remove_all(m_dir);
    }
    static void Drain() { DrainMessages(); }
    void UseCapture(const std::vector<cw::Bytes>& frames) {
        const fs::path path = m_dir / "sap.pcap";
        WriteCapture(path, frames);
        setenv("TOLVSIPX", ("file:" + path.string()).c_str(), 1);
    }
    // Start, wait until rows are in (the capture is then quiet), Stop.
    void GatherUntil(int rows) {
        When([this, rows] { return m_main->m_listServices.GetItemCount() >= rows; },
             [this] { m_main->PostMessage(WM_COMMAND, ID_STOP_GATHERING); });
        m_main->OnStartGathering();
    }
    void PostWhenRows(int rows, UINT message, WPARAM wParam) {
        When([this, rows] { return m_main->m_listServices.GetItemCount() >= rows; },
             [this, message, wParam] { m_main->PostMessage(message, wParam); });
    }
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int i = 0; i < m_main->m_listServices.GetItemCount(); ++i)
            texts.push_back(m_main->m_listServices.GetItemText(i, column));
        return texts;
    }
    std::string CountPane() {
        for (LONG n = 0; theApp.OnIdle(n); ++n) {
        }
        return Probe::Status(m_main).GetPaneText(1);
    }
    void ClickHeader(int column) {
        auto* view = static_cast<QTreeView*>(m_main->m_listServices.GetWidget());
        QHeaderView* header = view->header();
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    fs::path m_dir;
    CServiceListDialog* m_main = nullptr;
    HWND m_hMain = 0;
};

TEST_F(Gathering, RowsNewestFirstWithTextsDuplicatesIgnoredAcrossFramings) {
    std::vector<cw::ServiceEntry> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(Service("SRV" + std::to_string(i), 4, 1, 1));
    cw::IpxEndpoint source;
    source.socket = cw::kSapSocket;
    cw::Bytes truncated = SapFrame({Service("CUT")});
    truncated.resize(40);  // shorter than the IPX header claims
    UseCapture({
        SapFrame(seven, cw::Framing::Raw8023),
        SapFrame({Service("srv3", 0x0278, 9, 5)}, cw::Framing::Llc8022),  // same name, other case
        cw::EthernetFrame(cw::Framing::Snap,
                          cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, cw::SapQuery(4))),
        truncated,
        SapFrame({Service("PRINT-Q", 0x0003, 0x22, 3)}, cw::Framing::Snap),
        SapFrame({Service("TIME", 0x026B, 0x10, 16)}, cw::Framing::EthernetII),
    });
    EXPECT_EQ(CountPane(), "0");
    GatherUntil(9);
    EXPECT_EQ(m_main->m_bGathering, 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"TIME", "PRINT-Q", "SRV6", "SRV5", "SRV4", "SRV3", "SRV2",
                                                   "SRV1", "SRV0"}));
    EXPECT_EQ(Column(1)[0], "026B");
    EXPECT_EQ(Column(2)[0], "00000010:000000000001:0451");
    EXPECT_EQ(Column(3)[0], "16");
    EXPECT_EQ(Column(1)[5], "0004");  // SRV3 keeps its first advertisement
    EXPECT_EQ(m_main->m_nServiceCount, 9);
    EXPECT_EQ(CountPane(), "9");
    EXPECT_TRUE(SocketIsClosed());
}

// The window lists only entries that the datagram holds whole: one that its
// IPX length ends inside gives no row with a made-up zero address.
TEST_F(Gathering, EntriesTheDatagramCutsShortGiveNoRow) {
    cw::Bytes payload = cw::SapResponse({Service("WHOLE"), Service("CUT")});
    payload.resize(2 + 64 + 50);  // the second entry ends after its name
    cw::IpxEndpoint source;
    source.socket = cw::kSapSocket;
    UseCapture({cw::EthernetFrame(cw::Framing::EthernetII,
                                  cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, payload)),
                SapFrame({Service("NEXT")})});
    GatherUntil(2);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"NEXT", "WHOLE"}));
}

TEST_F(Gathering, SharedCaptureListsItsNineServicesAndSavesThem) {
    const fs::path shared = fs::path(ZORVIK_SHARED_CAPTURES) / "mixed-framings-sap.pcap";
    if (!fs::exists(shared))
        GTEST_SKIP() << "no shared capture at " << shared;
    setenv("TOLVSIPX", ("file:" + shared.string()).c_str(), 1);
    GatherUntil(9);
    std::vector<std::string> names = Column(0);
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names.back(), "GIZMO!!!!!!!!!!A5569B20ABE511CE9CA400004C762832");  // first seen, at the bottom
    EXPECT_NE(std::find(names.begin(), names.end(), "ROOM-518F"), names.end());
}

// Types name into the save dialog's file name field and presses Enter.
void SaveAs(const std::string& name) {
    When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [name] {
             auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
             auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
             edit->setText(QString::fromStdString(name));
             QTest::keyClick(edit, Qt::Key_Return);
         });
}

TEST_F(Gathering, SaveWritesTheReportAndAsksBeforeReplacingIt) {
    UseCapture({SapFrame({Service("FS1", 4, 1, 1)})});
    GatherUntil(1);
    const std::string expected =
        "Service SAP Name                                   Type    Service SAP Address           Hops\r\n"
        "------------------------------------------------   ----    -------------------------    ----\r\n"
        "FS1                                                0004    00000001:000000000001:0451    01\r\n"
        "\r\n\r\nObject Count: 1";
    SaveAs((m_dir / "inventory").string());  // the dialog adds .log
    m_main->OnSaveList();
    EXPECT_EQ(ReadFile(m_dir / "inventory.log"), expected);

    std::vector<std::string> texts;
    SaveAs((m_dir / "inventory.log").string());
    Answer(QMessageBox::Yes, &texts);  // the overwrite prompt
    m_main->OnSaveList();
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(ReadFile(m_dir / "inventory.log"), expected);
}

TEST_F(Gathering, SaveThatCannotWriteSaysWhereAndWhy) {
    UseCapture({SapFrame({Service("FS1")})});
    GatherUntil(1);
    const fs::path target = m_dir / "pipe.log";
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    std::vector<std::string> texts;
    SaveAs(target.string());
    Answer(QMessageBox::Yes, &texts);  // replace it?
    When([&texts] { return texts.size() == 1 && !OpenMessageBox(); },
         [&texts] { Answer(QMessageBox::Ok, &texts); });
    m_main->OnSaveList();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find(target.string()), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("Not a regular file"), std::string::npos) << texts[1];
    EXPECT_TRUE(fs::is_fifo(target));
}

TEST_F(Gathering, StopBeforeAnyDatagramClosesTheSocket) {
    cw::IpxEndpoint rip;
    rip.socket = 0x0453;
    UseCapture(
        {cw::EthernetFrame(cw::Framing::EthernetII, cw::IpxPacketBytes(rip, rip, 1, cw::Bytes(40, 0)))});
    When([] { return true; }, [this] { m_main->PostMessage(WM_COMMAND, ID_STOP_GATHERING); });
    m_main->OnStartGathering();
    EXPECT_EQ(m_main->m_listServices.GetItemCount(), 0);
    EXPECT_EQ(m_main->m_bGathering, 0);
    EXPECT_TRUE(SocketIsClosed());
    m_main->OnStopGathering();  // no run: nothing happens
    EXPECT_EQ(m_main->m_bGathering, 0);
}

// A FIFO without a writer holds up nothing: the window keeps handling its
// messages while the run waits, the rows come when a writer sends a capture,
// and Stop ends the run and closes the socket.
TEST_F(Gathering, StartOnAFifoKeepsTheWindowWorkingUntilTheWriterComes) {
    const fs::path capture = m_dir / "sap.pcap";
    WriteCapture(capture, {SapFrame({Service("LATE-1")}), SapFrame({Service("LATE-2")})});
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("TOLVSIPX", ("file:" + fifo.string()).c_str(), 1);
    std::thread writer;
    // Runs inside the run, from the window's own message loop.
    When([] { return true; },
         [&] {
             writer = std::thread([&] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 std::ofstream(fifo, std::ios::binary) << ReadFile(capture);
             });
         });
    PostWhenRows(2, WM_COMMAND, ID_STOP_GATHERING);
    m_main->OnStartGathering();
    if (writer.joinable())
        writer.join();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"LATE-2", "LATE-1"}));
    EXPECT_EQ(m_main->m_bGathering, 0);
    EXPECT_TRUE(SocketIsClosed());
}

// The status bar's count follows the rows during a run, not only once the
// network is quiet: every datagram is followed by the idle processing, so the
// count seen from inside the run is at most one datagram behind the rows.
TEST_F(Gathering, CountPaneFollowsTheRowsDuringARun) {
    constexpr int kDatagrams = 40000;  // one new service each
    std::vector<cw::Bytes> frames;
    for (int i = 0; i < kDatagrams; ++i)
        frames.push_back(SapFrame({Service(std::to_string(i))}));
    UseCapture(frames);
    int rowsSeen = 0;
    std::string paneSeen;
    When([this] { return m_main->m_listServices.GetItemCount() >= 2000; },
         [&, this] {
             rowsSeen = m_main->m_listServices.GetItemCount();
             paneSeen = Probe::Status(m_main).GetPaneText(1);
             m_main->PostMessage(WM_COMMAND, ID_STOP_GATHERING);
         });
    m_main->OnStartGathering();
    ASSERT_GE(rowsSeen, 2000);
    // Seen from inside the run; the capture is far from its end then.
    ASSERT_LT(rowsSeen, kDatagrams);
    const int count = std::stoi(paneSeen);
    EXPECT_GE(count, rowsSeen - 1);
    EXPECT_LE(count, rowsSeen);
}

TEST_F(Gathering, StartDuringARunDoesNothing) {
    UseCapture({SapFrame({Service("A")})});
    std::vector<std::string> texts;
    Answer(QMessageBox::Ok, &texts);  // would catch "IPXOpenSocket: failed" from a second run
    PostWhenRows(1, WM_COMMAND, ID_START_GATHERING);
    When([this] { return m_main->m_listServices.GetItemCount() >= 1 && !AfxIsMessagePending(); },
         [this] { m_main->PostMessage(WM_COMMAND, ID_STOP_GATHERING); });
    m_main->OnStartGathering();
    EXPECT_TRUE(texts.empty()) << texts[0];
    EXPECT_EQ(m_main->m_nServiceCount, 1);
    if (OpenMessageBox())
        OpenMessageBox()->close();
}

struct QuestionCase {
    const char* what;
    UINT command;  // 0: a click on the Hops header
    const char* question;
};

TEST_F(Gathering, QuestionsDuringARunNoKeepsGatheringYesStopsAndActs) {
    const QuestionCase cases[] = {
        {"clear", ID_CLEAR_LIST,
         "The list cannot be cleared while gathering SAP data. Do you wish to stop gathing SAP data and "
         "clear the list?"},
        {"sort", 0,
         "The column cannot be sorted while gathering SAP data. Do you wish to stop gathing SAP data and "
         "sort the list?"},
    };
    UseCapture({SapFrame({Service("B", 4, 1, 10), Service("A", 4, 1, 2)})});
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_main->OnClearList();
        std::vector<std::string> texts;
        auto ask = [this, &c] {
            if (c.command)
                m_main->PostMessage(WM_COMMAND, c.command);
            else
                ClickHeader(3);
        };
        // No: everything stays and the run goes on; then Yes: the run ends, the action is done.
        When([this] { return m_main->m_listServices.GetItemCount() >= 2; },
             [&] {
                 Answer(QMessageBox::No, &texts);
                 ask();
                 When([&texts] { return texts.size() == 1 && !OpenMessageBox(); },
                      [&] {
                          EXPECT_EQ(m_main->m_bGathering, 1);
                          EXPECT_EQ(m_main->m_listServices.GetItemCount(), 2);
                          Answer(QMessageBox::Yes, &texts);
                          ask();
                      });
             });
        m_main->OnStartGathering();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], c.question);
        EXPECT_EQ(m_main->m_bGathering, 0);
        EXPECT_TRUE(SocketIsClosed());
        if (c.command == ID_CLEAR_LIST) {
            EXPECT_EQ(m_main->m_listServices.GetItemCount(), 0);
            EXPECT_EQ(CountPane(), "0");
        } else {
            EXPECT_EQ(Column(0), (std::vector<std::string>{"A", "B"}));  // hops 2 before 10
        }
    }
}

TEST_F(Gathering, SaveDuringARunOnAnEmptyListSaysThereIsNothing) {
    UseCapture({});
    std::vector<std::string> texts;
    When([] { return true; },
         [&] {
             Answer(QMessageBox::Yes, &texts);
             When([&texts] { return texts.size() == 1; }, [&] { Answer(QMessageBox::Ok, &texts); });
             m_main->PostMessage(WM_COMMAND, ID_SAVE_LIST);
         });
    m_main->OnStartGathering();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "The SAP data cannot be saved while gathering SAP data. Do you wish to stop gathing SAP data "
              "and save the list?");
    EXPECT_EQ(texts[1], "No SAP data to save!");
    EXPECT_TRUE(SocketIsClosed());
}

TEST_F(Gathering, ClosingDuringARunEndsTheApplicationAndClosesTheSocket) {
    UseCapture({SapFrame({Service("A")})});
    PostWhenRows(1, WM_CLOSE, 0);
    m_main->OnStartGathering();
    // The run left through the quit message, touching nothing of the window.
    EXPECT_EQ(CWnd::FromHandle(m_hMain), nullptr);
    EXPECT_TRUE(SocketIsClosed());
    bool sawQuit = false;
    for (int i = 0; i < 100 && !sawQuit; ++i) {
        QCoreApplication::processEvents();
        while (AfxIsMessagePending())
            if (!theApp.PumpMessage()) {
                sawQuit = true;
                break;
            }
    }
    EXPECT_TRUE(sawQuit);
    EXPECT_EQ(theApp.m_nExitCode, 0);
}

// A hub that never answers: the registration waits its full time. The window
// must go on handling messages meanwhile (it froze for the whole wait), Stop
// and Close must end the wait, and without them the failure still comes.
TEST_F(Gathering, WindowKeepsWorkingWhileTheHubsAnswerIsAwaited) {
    const int deaf = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(deaf, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(deaf, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(deaf, reinterpret_cast<sockaddr*>(&address), &length);
    setenv("TOLVSIPX", ("dosbox:127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);

    struct Case {
        const char* what;
        UINT message;  // posted once the window has handled some timer ticks; 0: none
        WPARAM wParam;
        std::vector<std::string> texts;
        bool windowStays;
    };
    const Case cases[] = {
        {"Stop", WM_COMMAND, ID_STOP_GATHERING, {}, true},
        {"no answer in time", 0, 0, {"\nIPXOpenSocket: failed 8000000a"}, true},
        {"Close", WM_CLOSE, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TolvSipxTestSetDosboxTimers(1500, 0);
        // Ticks that the window handled before any message box came up.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks, &c, this] {
            if (OpenMessageBox() != nullptr)
                return;
            if (++ticks == 5 && c.message != 0)
                m_main->PostMessage(c.message, c.wParam);
        });
        ticker.start(10);
        std::vector<std::string> texts;
        Answer(QMessageBox::Ok, &texts);
        m_main->OnStartGathering();
        ticker.stop();
        EXPECT_GE(ticks, 5) << "the window handled nothing while the registration waited";
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(CWnd::FromHandle(m_hMain) != nullptr, c.windowStays);
        EXPECT_TRUE(SocketIsClosed());
        if (c.windowStays) {
            EXPECT_EQ(m_main->m_bGathering, 0);
        }
        if (OpenMessageBox())
            OpenMessageBox()->close();
        delete g_watchers;
        g_watchers = new QObject;
    }
    ::close(deaf);
}

sap::ServiceItem* NoMemory() { return nullptr; }

struct FailureCase {
    const char* what;
    TolvSipxOperation op;
    const char* message;
    bool runGoesOn;
};

TEST_F(Gathering, EachFailureIsReportedWithItsStatus) {
    const FailureCase cases[] = {
        {"open", TolvSipxOpOpenSocket, "\nIPXOpenSocket: failed 8000000a", false},
        {"alloc", TolvSipxOpAllocControlBlock, "TolvSipxAllocControlBlock() returned 8000000A", false},
        {"first receive", TolvSipxOpReceiveDatagram, "TolvSipxReceiveDatagram() returned 8000000A", false},
    };
    UseCapture({SapFrame({Service("A")}), SapFrame({Service("B")})});
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts;
        TolvSipxTestFailNext(c.op, TOLVSIPX_STATUS_HUB_UNREACHABLE);
        Answer(QMessageBox::Ok, &texts);
        m_main->OnStartGathering();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.message);
        EXPECT_EQ(m_main->m_bGathering, 0);
        EXPECT_TRUE(SocketIsClosed());
    }
}

// A capture that cannot be read on past a record ends the run with the
// network-failure message; the rows read before the damage stay.
TEST_F(Gathering, DamagedCaptureEndsTheRunWithTheNetworkFailureAndKeepsTheRows) {
    const fs::path path = m_dir / "mixed.pcapng";
    ASSERT_TRUE(cw::PcapngBuilder()
                    .Interface(cw::kLinkEthernet)
                    .Packet(0, 1, SapFrame({Service("BEFORE")}))
                    .Interface(cw::kLinkLinuxSll)
                    .Packet(1, 2, SapFrame({Service("AFTER")}))
                    .Save(path.string()));
    setenv("TOLVSIPX", ("file:" + path.string()).c_str(), 1);
    std::vector<std::string> texts;
    Answer(QMessageBox::Ok, &texts);
    m_main->OnStartGathering();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Gathering stopped: the network failed with status 80000012");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"BEFORE"}));
    EXPECT_EQ(m_main->m_bGathering, 0);
    EXPECT_TRUE(SocketIsClosed());
}

// Allocates normally, and makes the receive posted right after this scan fail.
sap::ServiceItem* AllocateThenFailRepost() {
    sap::SetServiceItemAllocator(nullptr);
    TolvSipxTestFailNext(TolvSipxOpReceiveDatagram, TOLVSIPX_STATUS_OUT_OF_RESOURCES);
    return sap::CreateServiceItem();
}

TEST_F(Gathering, RepostFailureIsReportedAndTheRunGoesOn) {
    UseCapture({SapFrame({Service("A")}), SapFrame({Service("B")})});
    std::vector<std::string> texts;
    int gatheringAfterMessage = -1;
    sap::SetServiceItemAllocator(&AllocateThenFailRepost);
    Answer(QMessageBox::Ok, &texts);
    When([&texts] { return !texts.empty() && !OpenMessageBox(); },
         [&] {
             gatheringAfterMessage = m_main->m_bGathering;
             m_main->PostMessage(WM_COMMAND, ID_STOP_GATHERING);
         });
    m_main->OnStartGathering();
    sap::SetServiceItemAllocator(nullptr);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Error 8000000F resubmitting\n");
    EXPECT_EQ(gatheringAfterMessage, 1);
    EXPECT_TRUE(SocketIsClosed());
}

// Allocates normally, makes the receive posted right after this scan fail and
// asks the window to stop, as a user pressing Stop at that moment would.
CServiceListDialog* g_window = nullptr;
sap::ServiceItem* AllocateThenFailRepostAndStop() {
    sap::SetServiceItemAllocator(nullptr);
    TolvSipxTestFailNext(TolvSipxOpReceiveDatagram, TOLVSIPX_STATUS_OUT_OF_RESOURCES);
    g_window->PostMessage(WM_COMMAND, ID_STOP_GATHERING);
    return sap::CreateServiceItem();
}

// The loop's order is scan, repost, then the window's messages: the Stop that
// waits among them cannot hide the failed repost.
TEST_F(Gathering, RepostFailureIsReportedBeforeAStopWaitingInTheQueue) {
    UseCapture({SapFrame({Service("A")}), SapFrame({Service("B")})});
    std::vector<std::string> texts;
    g_window = m_main;
    sap::SetServiceItemAllocator(&AllocateThenFailRepostAndStop);
    Answer(QMessageBox::Ok, &texts);
    m_main->OnStartGathering();
    sap::SetServiceItemAllocator(nullptr);
    EXPECT_EQ(texts, std::vector<std::string>{"Error 8000000F resubmitting\n"});
    EXPECT_EQ(m_main->m_listServices.GetItemCount(), 1);
    EXPECT_EQ(m_main->m_bGathering, 0);
    EXPECT_TRUE(SocketIsClosed());
}

// The first record is made; from the second on, memory has run out.
sap::ServiceItem* OneRecordThenNoMemory() {
    sap::SetServiceItemAllocator(&NoMemory);
    return new sap::ServiceItem();
}

TEST_F(Gathering, OutOfMemoryKeepsTheRowsSoFarAndEndsTheRun) {
    UseCapture({SapFrame({Service("KEPT")}), SapFrame({Service("LOST")})});
    std::vector<std::string> texts;
    sap::SetServiceItemAllocator(&OneRecordThenNoMemory);
    Answer(QMessageBox::Ok, &texts);
    m_main->OnStartGathering();
    sap::SetServiceItemAllocator(nullptr);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Out of memory error - attempt to allocate space for item data failed!");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"KEPT"}));
    EXPECT_EQ(m_main->m_nServiceCount, 1);
    EXPECT_EQ(m_main->m_bGathering, 0);
    EXPECT_TRUE(SocketIsClosed());
}

TEST_F(Gathering, ExceptionInsideTheRunStillClosesTheSocketAndEndsIt) {
    UseCapture({SapFrame({Service("A")})});
    int gathering = 0;
    EXPECT_THROW(
        ui::RunWindowGathering(gathering, [](const std::uint8_t*) -> bool { throw std::bad_alloc(); }),
        std::bad_alloc);
    EXPECT_EQ(gathering, 0);
    EXPECT_TRUE(SocketIsClosed());
}

// The records run out after this many.
int g_recordsLeft = 0;
sap::ServiceItem* CountedRecords() { return g_recordsLeft-- > 0 ? new sap::ServiceItem() : nullptr; }

// After the out-of-memory stop, File > Save still writes every row gathered,
// while large allocations keep failing (as a copy of the whole report would).
TEST_F(Gathering, SaveAfterOutOfMemoryWritesTheRowsGathered) {
    std::vector<cw::Bytes> frames;
    std::vector<cw::ServiceEntry> entries;
    for (int i = 0; i < 160; ++i) {
        entries.push_back(Service("SERVICE-" + std::to_string(i)));
        if (entries.size() == 7)
            frames.push_back(SapFrame(std::exchange(entries, {})));
    }
    UseCapture(frames);
    std::vector<std::string> texts;
    g_recordsLeft = 150;
    sap::SetServiceItemAllocator(&CountedRecords);
    Answer(QMessageBox::Ok, &texts);
    m_main->OnStartGathering();
    sap::SetServiceItemAllocator(nullptr);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Out of memory error - attempt to allocate space for item data failed!");
    ASSERT_EQ(m_main->m_listServices.GetItemCount(), 150);

    const fs::path target = m_dir / "kept.log";
    When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
         [&target] {
             auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
             auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
             edit->setText(QString::fromStdString(target.string()));
             FailAllocationsFrom(4096);
             QTest::keyClick(edit, Qt::Key_Return);
         });
    Answer(QMessageBox::Ok, &texts);  // only if something went wrong
    m_main->PostMessage(WM_COMMAND, ID_SAVE_LIST);
    // Large allocations fail only until the report is on disk: the repaints
    // that follow would otherwise meet them in the test's own pump, where
    // the program's exception guard does not stand.
    while (AfxIsMessagePending() && theApp.PumpMessage()) {
        if (fs::exists(target))
            FailAllocationsFrom(0);
    }
    FailAllocationsFrom(0);

    EXPECT_EQ(texts.size(), 1u) << texts.back();
    const std::string report = ReadFile(target);
    EXPECT_EQ(report.substr(report.size() - 17), "Object Count: 150");
    EXPECT_NE(report.find("SERVICE-149"), std::string::npos);
    EXPECT_NE(report.find("SERVICE-0 "), std::string::npos);
    EXPECT_EQ(m_main->m_listServices.GetItemCount(), 150);
}

}  // namespace
