// The network a start listens to, as the single-instance rule sees it: the
// same network however it is written gives the same key, another network (or
// a stream only this start can read) another key.

#include <filesystem>
#include <fstream>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/InstanceNetwork.h"

namespace {

// Each test runs in a fresh temporary folder that holds two capture files, a subfolder and a
// symbolic link in it to one of them. The working directory moves into that subfolder, so relative
// settings such as "../office.pcap" and "link.pcap" resolve against it.
class InstanceNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = std::filesystem::path(m_dir.path().toStdString());
        std::ofstream(m_root / "office.pcap") << "x";
        std::ofstream(m_root / "lab.pcap") << "x";
        std::filesystem::create_directory(m_root / "sub");
        std::filesystem::create_symlink(m_root / "office.pcap", m_root / "sub" / "link.pcap");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_root / "sub");
    }
    // The working directory is shared by the whole process, so it is put back here; otherwise
    // later tests would resolve paths inside a folder that QTemporaryDir has already removed.
    void TearDown() override { std::filesystem::current_path(m_previous); }

    std::string Key(const std::string& setting) const { return InstanceNetworkKey(setting.c_str()); }
    // The name is joined as given, so it may contain ".." or name a file that does not exist.
    std::string Path(const char* name) const { return (m_root / name).string(); }

    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    std::filesystem::path m_previous;
};

TEST_F(InstanceNetwork, TheSameNetworkHoweverWrittenIsOneKey) {
    // Each row holds four spellings that must all give the key of the row's first entry. They
    // differ by absolute or relative path, a link, "..", letter case or an explicit port 213. An
    // empty setting keys like "eth:any". The last row shows that a file which does not exist still
    // collapses by its path alone.
    const std::string groups[][4] = {
        {"file:" + Path("office.pcap"), "file:../office.pcap", "file:link.pcap",
         "file:" + Path("sub/../office.pcap")},
        {"dosbox:lanparty.example.org", "dosbox:LANParty.example.org:213", "dosbox:lanparty.EXAMPLE.org",
         "dosbox:lanparty.example.org:213"},
        {"", "eth:any", "eth:any", ""},
        {"file:" + Path("missing.pcap"), "file:../missing.pcap", "file:../sub/../missing.pcap",
         "file:" + Path("missing.pcap")},
    };
    for (const auto& group : groups) {
        for (const std::string& setting : group) {
            EXPECT_EQ(Key(setting), Key(group[0])) << setting << " and " << group[0];
        }
    }
    // A null setting is expected to give the same key as "eth:any".
    EXPECT_EQ(InstanceNetworkKey(nullptr), Key("eth:any"));
}

TEST_F(InstanceNetwork, AnotherNetworkIsAnotherKey) {
    const std::string settings[] = {"file:" + Path("office.pcap"),
                                    "file:" + Path("lab.pcap"),
                                    "replay:" + Path("office.pcap"),
                                    "eth:any",
                                    "eth:eth0",
                                    "eth:ETH0",
                                    "dosbox:127.0.0.1",
                                    "dosbox:127.0.0.1:21300",
                                    "dosbox:127.0.0.2",
                                    "file:-",
                                    "nonsense",
                                    "nonsense:x"};
    // Every ordered pair of distinct entries is compared, so the twelve settings make 132 checks.
    // Entries are told apart by address, not by value.
    for (const std::string& a : settings) {
        for (const std::string& b : settings) {
            if (&a != &b) {
                EXPECT_NE(Key(a), Key(b)) << a << " and " << b;
            }
        }
    }
}

TEST_F(InstanceNetwork, AStreamIsThisStartsOwn) {
    // Standard input or a pipe: another start reads other frames, even by the same name.
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    // Standard input, a named pipe made just above and /dev/null must each give a key that
    // contains this process's id, so no other start can share it.
    for (const std::string& setting :
         {std::string("file:-"), "file:" + Path("pipe"), std::string("file:/dev/null")}) {
        EXPECT_NE(Key(setting).find("process " + std::to_string(::getpid())), std::string::npos) << setting;
    }
}

}  // namespace
