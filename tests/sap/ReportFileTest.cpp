// The report file writer against what a user, another local user and the
// system can do to the place where a report goes: links, modes and owners,
// folders the user may not write, full and read-only file systems, pipes.
// Cases that need a second user or a mount run as root and skip elsewhere.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sap/ReportFile.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr char kRefusedLink[] =
    "Refused: a symbolic link owned by another user in a shared (sticky, world-writable) folder";
constexpr char kRefusedFolder[] =
    "Refused: a folder owned by another user in a shared (sticky, world-writable) folder";

bool Save(const fs::path& path, std::string_view bytes, std::string& error) {
    return sap::SaveReportFile(path.string(), bytes, error);
}

// What saving returned: "ok" or the reason it gave.
std::string Outcome(const fs::path& path, std::string_view bytes) {
    std::string error;
    return Save(path, bytes, error) ? "ok" : error;
}

class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir, ignored))
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void WriteFile(const fs::path& path, const std::string& text, mode_t mode) {
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    static struct stat Stat(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info;
    }
    static std::size_t FilesIn(const fs::path& folder) {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    // Runs save as the user nobody in a child process (the caller is root)
    // and returns what it answered.
    static std::string AsNobody(const std::function<std::string()>& save) {
        int fds[2];
        if (pipe(fds) != 0)
            return "pipe failed";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string answer = "could not become nobody";
            if (setgroups(0, nullptr) == 0 && setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                setresuid(kNobody, kNobody, kNobody) == 0)
                answer = save();
            (void)!write(fds[1], answer.data(), answer.size());
            _exit(0);
        }
        close(fds[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return answer;
    }

    fs::path m_dir;
};

#define REQUIRE_ROOT()  \
    if (geteuid() != 0) \
    GTEST_SKIP() << "needs root, to act as a second user (nobody) and to set owners"

TEST_F(ReportFileTest, NewFileGetsTheUmaskAndAReplacedOneKeepsItsMode) {
    const fs::path path = m_dir / "report.log";
    const mode_t old = umask(027);
    EXPECT_EQ(Outcome(path, "first\r\n"), "ok");
    umask(old);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);

    // A private report stays private; whatever the mode was, it is kept.
    for (const mode_t mode : {0600u, 0620u, 0664u, 0602u}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const ino_t before = Stat(path).st_ino;
        EXPECT_EQ(Outcome(path, "second"), "ok");
        EXPECT_EQ(Stat(path).st_mode & 07777, mode);
        EXPECT_NE(Stat(path).st_ino, before) << "replaced by a rename, not rewritten";
    }
    EXPECT_EQ(Read(path), "second");
    EXPECT_EQ(FilesIn(m_dir), 1u) << "no temporary file is left behind";
}

TEST_F(ReportFileTest, ReplacingKeepsOwnerAndGroup) {
    REQUIRE_ROOT();
    const fs::path path = m_dir / "shared.log";
    WriteFile(path, "old", 0640);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
    EXPECT_EQ(Outcome(path, "new"), "ok");
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(Stat(path).st_uid, kNobody);
    EXPECT_EQ(Stat(path).st_gid, kNogroup);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
}

TEST_F(ReportFileTest, FailuresSayWhyAndKeepTheExistingReport) {
    const fs::path path = m_dir / "report.log";
    WriteFile(path, "precious", 0644);
    fs::create_directory(m_dir / "folder.log");
    const struct {
        fs::path target;
        const char* reason;
    } cases[] = {
        {m_dir / "missing" / "r.log", "No such file or directory"},
        {m_dir / "folder.log", "Is a directory"},
        {m_dir / "report.log" / "x.log", "Not a directory"},
        {m_dir.string() + "/", "Is a directory"},
        {"/dev/null", "Not a regular file"},
        {"", "No such file or directory"},
        {m_dir / std::string(256, 'n'), "File name too long"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.target, "lost?"), c.reason) << c.target;
    EXPECT_EQ(Read(path), "precious");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(FilesIn(m_dir), 2u);
}

TEST_F(ReportFileTest, LongestNamesStillSave) {
    // The temporary name beside the target must fit the file-name limit too.
    for (const std::size_t length : {250u, 255u}) {
        const fs::path path = m_dir / std::string(length, 'r');
        EXPECT_EQ(Outcome(path, "long"), "ok") << length;
        EXPECT_EQ(Outcome(path, "longer"), "ok") << length;
        EXPECT_EQ(Read(path), "longer");
    }
    // A name of multi-byte characters is cut for the temporary name, not split.
    std::string accented;
    while (accented.size() + 2 <= 254)
        accented += "\xC3\xA9";
    EXPECT_EQ(Outcome(m_dir / accented, "accents"), "ok");
    EXPECT_EQ(FilesIn(m_dir), 3u);
}

TEST_F(ReportFileTest, SavingThroughOwnLinksUpdatesTheirTargetAndKeepsTheLinks) {
    const fs::path real = m_dir / "real.log";
    WriteFile(real, "old", 0600);
    fs::create_symlink(real, m_dir / "absolute.log");
    fs::create_symlink("real.log", m_dir / "relative.log");
    fs::create_symlink("relative.log", m_dir / "chain.log");
    fs::create_symlink("new.log", m_dir / "dangling.log");
    for (const char* link : {"absolute.log", "relative.log", "chain.log"}) {
        EXPECT_EQ(Outcome(m_dir / link, link), "ok");
        EXPECT_TRUE(fs::is_symlink(m_dir / link));
        EXPECT_EQ(Read(real), link);
        EXPECT_EQ(Stat(real).st_mode & 07777, 0600u);
    }
    EXPECT_EQ(Outcome(m_dir / "dangling.log", "created"), "ok");
    EXPECT_EQ(Read(m_dir / "new.log"), "created");

    // Links as folders of the path, and .. after them, go where the system
    // would take them.
    fs::create_directory(m_dir / "sub");
    fs::create_symlink(m_dir / "sub", m_dir / "sub-link");
    EXPECT_EQ(Outcome(m_dir / "sub-link" / ".." / "sub-link" / "." / "in-sub.log", "sub"), "ok");
    EXPECT_EQ(Read(m_dir / "sub" / "in-sub.log"), "sub");

    fs::create_symlink("loop-b", m_dir / "loop-a");
    fs::create_symlink("loop-a", m_dir / "loop-b");
    EXPECT_EQ(Outcome(m_dir / "loop-a", "x"), "Too many levels of symbolic links");
}

// Another user plants a link in /tmp-like folder to a file only root may
// write, and waits for root's report job.
TEST_F(ReportFileTest, LinksInSharedFoldersAreFollowedOnlyAsTheProtectedSymlinksRuleAllows) {
    REQUIRE_ROOT();
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const fs::path victim = m_dir / "victim";
    const fs::path shared = m_dir / "shared";
    const fs::path sharedByNobody = m_dir / "shared-by-nobody";
    const fs::path plain = m_dir / "plain";
    for (const fs::path& folder : {shared, sharedByNobody, plain})
        fs::create_directory(folder);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(sharedByNobody.c_str(), 01777), 0);
    ASSERT_EQ(chown(sharedByNobody.c_str(), kNobody, kNogroup), 0);

    const struct {
        fs::path link;
        uid_t owner;
        const char* outcome;
    } cases[] = {
        {shared / "by-nobody.log", kNobody, kRefusedLink},
        {shared / "by-root.log", 0, "ok"},
        // nobody's shared folder is itself a folder of theirs beneath /tmp.
        {sharedByNobody / "by-folder-owner.log", kNobody, kRefusedFolder},
        {plain / "by-nobody.log", kNobody, "ok"},  // only root could have put it there
    };
    for (const auto& c : cases) {
        WriteFile(victim, "secret", 0600);
        fs::create_symlink(victim, c.link);
        ASSERT_EQ(lchown(c.link.c_str(), c.owner, c.owner), 0);
        const std::string outcome = Outcome(c.link, "planted names");
        EXPECT_EQ(outcome, c.outcome) << c.link;
        if (outcome == "ok") {
            EXPECT_EQ(Read(victim), "planted names") << c.link;
        } else {
            EXPECT_EQ(Read(victim), "secret") << c.link;
            EXPECT_EQ(Stat(victim).st_mode & 07777, 0600u);
            EXPECT_TRUE(fs::is_symlink(c.link)) << "the link itself is not touched either";
        }
    }

    // The folder owner's link is followed for another user too.
    WriteFile(victim, "", 0666);
    EXPECT_EQ(AsNobody([&] { return Outcome(shared / "by-root.log", "nobody's"); }), "ok");
    EXPECT_EQ(Read(victim), "nobody's");

    // The rule holds for every link of a chain, not only the first.
    WriteFile(victim, "secret", 0600);
    fs::create_symlink(shared / "by-nobody.log", plain / "to-planted.log");
    EXPECT_EQ(Outcome(plain / "to-planted.log", "x"), kRefusedLink);
    EXPECT_EQ(Read(victim), "secret");

    // And for a link that stands for a folder of the path.
    fs::create_directory(m_dir / "private");
    WriteFile(m_dir / "private" / "report.log", "secret", 0600);
    fs::create_symlink(m_dir / "private", shared / "reports");
    ASSERT_EQ(lchown((shared / "reports").c_str(), kNobody, kNogroup), 0);
    EXPECT_EQ(Outcome(shared / "reports" / "report.log", "x"), kRefusedLink);
    EXPECT_EQ(Outcome(shared / "reports" / "new.log", "x"), kRefusedLink);
    EXPECT_EQ(Read(m_dir / "private" / "report.log"), "secret");
    EXPECT_FALSE(fs::exists(m_dir / "private" / "new.log"));

    // A file another user planted there is refused as well, not filled with
    // root's report for that user to read.
    WriteFile(shared / "planted.log", "", 0666);
    ASSERT_EQ(chown((shared / "planted.log").c_str(), kNobody, kNogroup), 0);
    EXPECT_EQ(
        Outcome(shared / "planted.log", "x"),
        "Refused: the file belongs to another user and lies in a shared (sticky, world-writable) folder");
    EXPECT_EQ(Read(shared / "planted.log"), "");
}

// Another user makes a folder of their own in a shared folder (or is given one
// deeper down) and fills it with links to root's files and folders: root's
// report job does not enter it, at any depth, so nothing in it can steer the
// write. The user's own folders and the shared folder's owner's are entered.
TEST_F(ReportFileTest, FoldersOfAnotherUserBeneathASharedFolderAreNotEntered) {
    REQUIRE_ROOT();
    constexpr uid_t kStranger = 54321;  // a user id nobody has: owners need no account
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const fs::path shared = m_dir / "shared";
    const fs::path secret = m_dir / "private";
    fs::create_directories(secret);
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const auto strangers = [&](const fs::path& folder) {
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), kStranger, kStranger), 0);
    };
    const auto plant = [&](const fs::path& target, const fs::path& link) {
        fs::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), kStranger, kStranger), 0);
    };
    strangers(shared / "reports");
    plant(secret / "victim.txt", shared / "reports" / "sap.log");
    strangers(shared / "r2");
    strangers(shared / "r2" / "sub");
    plant(secret / "victim.txt", shared / "r2" / "sub" / "sap.log");
    strangers(shared / "r3");
    plant(secret, shared / "r3" / "sub");
    fs::create_directories(shared / "mine" / "given");
    ASSERT_EQ(chown((shared / "mine" / "given").c_str(), kStranger, kStranger), 0);
    plant(secret / "victim.txt", shared / "mine" / "given" / "sap.log");
    fs::create_symlink(shared / "reports", m_dir / "my-link");

    const fs::path paths[] = {
        shared / "reports" / "sap.log",         // a planted link in a planted folder
        shared / "reports" / "new.log",         // no link at all: the folder is still theirs
        shared / "r2" / "sub" / "sap.log",      // deeper
        shared / "r3" / "sub" / "victim.txt",   // a link to root's folder inside theirs
        shared / "r3" / "sub" / "new.log",      //
        shared / "mine" / "given" / "sap.log",  // theirs beneath root's folder beneath the shared one
        m_dir / "my-link" / "sap.log",          // reached through root's own link
        shared / "reports" / ".." / "reports" / "sap.log",
    };
    for (const fs::path& path : paths) {
        WriteFile(secret / "victim.txt", "secret", 0600);
        EXPECT_EQ(Outcome(path, "planted"), kRefusedFolder) << path;
        EXPECT_EQ(Read(secret / "victim.txt"), "secret") << path;
        EXPECT_EQ(FilesIn(secret), 1u) << path;
    }

    // A relative name from inside their folder is judged by where it starts.
    const fs::path before = fs::current_path();
    fs::current_path(shared / "r2" / "sub");
    EXPECT_EQ(Outcome("sap.log", "planted"), kRefusedFolder);
    fs::current_path(before);
    EXPECT_EQ(Read(secret / "victim.txt"), "secret");

    // Root's own folders there, and the stranger's own saves into their folder, go ahead.
    fs::create_directories(shared / "mine" / "deeper");
    EXPECT_EQ(Outcome(shared / "mine" / "deeper" / "sap.log", "root's"), "ok");
    EXPECT_EQ(Read(shared / "mine" / "deeper" / "sap.log"), "root's");
    fs::create_directories(shared / "nobodys");
    ASSERT_EQ(chown((shared / "nobodys").c_str(), kNobody, kNogroup), 0);
    EXPECT_EQ(AsNobody([&] { return Outcome(shared / "nobodys" / "sap.log", "nobody's"); }), "ok");
    EXPECT_EQ(Read(shared / "nobodys" / "sap.log"), "nobody's");
}

// Replacing goes as writing the file with fopen(..., "w") would, where that is
// sound: refused where the user may not write the file, written in place where
// the folder takes no new file or the owner could not be kept.
TEST_F(ReportFileTest, ReplacingObeysTheFilesOwnPermissionsAsAPlainWriteWould) {
    REQUIRE_ROOT();
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    const fs::path closed = m_dir / "closed";  // nobody may not add files here
    const fs::path open = m_dir / "open";      // everybody may
    fs::create_directory(closed);
    fs::create_directory(open);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);

    WriteFile(closed / "readonly.log", "kept", 0644);
    EXPECT_EQ(AsNobody([&] { return Outcome(closed / "readonly.log", "x"); }), "Permission denied");
    EXPECT_EQ(Read(closed / "readonly.log"), "kept");
    EXPECT_EQ(AsNobody([&] { return Outcome(closed / "new.log", "x"); }), "Permission denied");

    // Root may write any file, but not one that nobody at all may write.
    WriteFile(closed / "nobody-may-write.log", "kept", 0444);
    EXPECT_EQ(Outcome(closed / "nobody-may-write.log", "x"), "Permission denied");
    EXPECT_EQ(Read(closed / "nobody-may-write.log"), "kept");

    // Writable file, folder without write access: rewritten in place.
    WriteFile(closed / "writable.log", std::string(500, 'o'), 0666);
    const ino_t inode = Stat(closed / "writable.log").st_ino;
    EXPECT_EQ(AsNobody([&] { return Outcome(closed / "writable.log", "in place"); }), "ok");
    EXPECT_EQ(Read(closed / "writable.log"), "in place");
    EXPECT_EQ(Stat(closed / "writable.log").st_ino, inode);
    EXPECT_EQ(Stat(closed / "writable.log").st_uid, 0u);

    // Writable folder, but root's file: nobody cannot give a new file root's
    // ownership, so the file is rewritten in place and stays root's.
    WriteFile(open / "roots.log", "old", 0666);
    EXPECT_EQ(AsNobody([&] { return Outcome(open / "roots.log", "by nobody"); }), "ok");
    EXPECT_EQ(Read(open / "roots.log"), "by nobody");
    EXPECT_EQ(Stat(open / "roots.log").st_uid, 0u);
    EXPECT_EQ(FilesIn(open), 1u);
    EXPECT_EQ(FilesIn(closed), 3u);
}

TEST_F(ReportFileTest, HardLinkedNameGetsAFileOfItsOwn) {
    const fs::path path = m_dir / "report.log";
    WriteFile(path, "old", 0640);
    fs::create_hard_link(path, m_dir / "other-name.log");
    EXPECT_EQ(Outcome(path, "new"), "ok");
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(Read(m_dir / "other-name.log"), "old");
    EXPECT_EQ(Stat(path).st_nlink, 1u);
}

TEST_F(ReportFileTest, DescriptorLinksWriteTheOpenFile) {
    // /dev/stdout redirected to a file is such a link: the file is truncated
    // and written, as the shell's own redirection would have it.
    const fs::path path = m_dir / "redirected.log";
    WriteFile(path, std::string(300, 'x'), 0644);
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Outcome("/proc/self/fd/" + std::to_string(fd), "through fd"), "ok");
    close(fd);
    EXPECT_EQ(Read(path), "through fd");
}

TEST_F(ReportFileTest, PipesAndDevicesAreStreamsWrittenOnlyWhenAccepted) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The window takes regular files only, and must not wait for a reader.
    EXPECT_EQ(Outcome(fifo, "x"), "Not a regular file");

    using sap::ReportFile;
    std::string error;
    ReportFile noReader(fifo.string(), ReportFile::Accept::FilesAndStreams);
    EXPECT_FALSE(noReader.Check(error));
    EXPECT_EQ(error, "No process is reading from the pipe");

    std::string received;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    ReportFile withReader(fifo.string(), ReportFile::Accept::FilesAndStreams);
    bool checked = false;
    for (int i = 0; i < 500 && !checked; ++i) {  // until the reader has opened its end
        checked = withReader.Check(error);
        if (!checked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(checked) << error;
    EXPECT_TRUE(withReader.Write(std::string(200000, 'p'), error)) << error;
    reader.join();
    EXPECT_EQ(received, std::string(200000, 'p'));

    // A reader that goes away: the write fails with a reason, the process lives on.
    std::thread quitter([&] { std::ifstream in(fifo, std::ios::binary); });
    ReportFile readerGone(fifo.string(), ReportFile::Accept::FilesAndStreams);
    checked = false;
    for (int i = 0; i < 500 && !checked; ++i) {
        checked = readerGone.Check(error);
        if (!checked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    quitter.join();
    EXPECT_TRUE(checked) << error;
    EXPECT_FALSE(readerGone.Write("nobody listens", error));
    EXPECT_EQ(error, "Broken pipe");

    ReportFile full("/dev/full", ReportFile::Accept::FilesAndStreams);
    EXPECT_TRUE(full.Check(error)) << error;
    EXPECT_FALSE(full.Write("x", error));
    EXPECT_EQ(error, "No space left on device");
    ReportFile null("/dev/null", ReportFile::Accept::FilesAndStreams);
    EXPECT_TRUE(null.Check(error) && null.Write("x", error)) << error;
    ReportFile disk("/dev/loop0", ReportFile::Accept::FilesAndStreams);
    if (fs::is_block_file("/dev/loop0")) {
        EXPECT_FALSE(disk.Check(error));
        EXPECT_EQ(error, "Not a regular file");
    }
}

// A small tmpfs of our own, in a private mount namespace so that nothing
// outside this test process sees it. Needs root; each test runs in its own
// process, so the namespace ends with it.
class SmallFileSystem : public ReportFileTest {
protected:
    void SetUp() override {
        ReportFileTest::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        ASSERT_EQ(mount("zorvik-test", m_dir.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
            << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted)
            umount2(m_dir.c_str(), MNT_DETACH);
        ReportFileTest::TearDown();
    }

    bool m_mounted = false;
};

TEST_F(SmallFileSystem, DiskFullSaysSoAndKeepsTheExistingReport) {
    const fs::path path = m_dir / "report.log";
    EXPECT_EQ(Outcome(path, "precious"), "ok");

    // Larger than the whole file system: the new copy cannot fit beside the old.
    const std::string huge(128 * 1024, 'x');
    EXPECT_EQ(Outcome(path, huge), "No space left on device");
    EXPECT_EQ(Read(path), "precious");
    EXPECT_EQ(FilesIn(m_dir), 1u);  // the partial copy is gone again
    EXPECT_EQ(Outcome(m_dir / "new.log", huge), "No space left on device");
    EXPECT_FALSE(fs::exists(m_dir / "new.log"));

    // Written in place (nobody may not add files here): the space is reserved
    // before the first byte changes.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(AsNobody([&] { return Outcome(path, huge); }), "No space left on device");
    EXPECT_EQ(Read(path), "precious");

    // Space freed, the same save succeeds.
    const std::string fits(16 * 1024, 'y');
    EXPECT_EQ(Outcome(path, fits), "ok");
    EXPECT_EQ(Read(path), fits);
}

TEST_F(SmallFileSystem, ReadOnlyFileSystemSaysSoAndKeepsTheExistingReport) {
    const fs::path path = m_dir / "report.log";
    EXPECT_EQ(Outcome(path, "precious"), "ok");
    ASSERT_EQ(mount(nullptr, m_dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    EXPECT_EQ(Outcome(path, "lost?"), "Read-only file system");
    EXPECT_EQ(Outcome(m_dir / "new.log", "lost?"), "Read-only file system");
    std::string error;
    sap::ReportFile later((m_dir / "new.log").string(), sap::ReportFile::Accept::FilesAndStreams);
    EXPECT_FALSE(later.Check(error));
    EXPECT_EQ(error, "Read-only file system");
    EXPECT_EQ(Read(path), "precious");
    EXPECT_EQ(FilesIn(m_dir), 1u);
}

}  // namespace
