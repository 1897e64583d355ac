#include "sap/ReportFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "util/UniqueFd.h"

namespace sap {

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's ELOOP limit
constexpr char kForeignLink[] =
    "Refused: a symbolic link owned by another user in a shared (sticky, world-writable) folder";
constexpr char kForeignFile[] =
    "Refused: the file belongs to another user and lies in a shared (sticky, world-writable) folder";
constexpr char kNotRegular[] = "Not a regular file";
constexpr char kNoReader[] = "No process is reading from the pipe";
constexpr char kChanged[] = "The file was replaced by another while saving";

bool Fail(std::string& error, int errorNumber) {
    error = std::strerror(errorNumber);
    return false;
}

bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// A folder where anyone may add names but only remove their own, such as /tmp.
bool IsSharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The kernel's rule for links, files and FIFOs in shared folders: another
// user may have planted them there.
bool TrustedInFolder(const struct stat& entry, const struct stat& folder) {
    const uid_t caller = geteuid();
    return !IsSharedFolder(folder) || entry.st_uid == caller || entry.st_uid == folder.st_uid;
}

// What a name resolved to. The folder is held open, so that every later step
// acts in the same folder even when a component of its path is swapped.
struct Target {
    util::UniqueFd folder;
    std::string name;
    bool exists = false;
    struct stat info {};
    // Set when the kernel had to open the target itself: a descriptor link
    // such as /proc/self/fd/1 names an open file, not a path.
    util::UniqueFd opened;
};

// Appends the components of path (a link's text) before those still to walk.
void PushComponents(std::string_view path, std::deque<std::string>& components) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    components.insert(components.begin(), parts.begin(), parts.end());
}

// Walks path one component at a time, as the kernel would, but follows each
// symbolic link on the way (folders and the file alike) only as the
// protected-symlinks rule allows, whatever the system's setting: a link that
// another user planted in /tmp, even as a folder of the path, leads nowhere.
// Every step acts on the folder held open before, so nothing can be swapped
// under the walk.
bool Resolve(const std::string& path, Target& target, std::string& error) {
    if (path.empty())
        return Fail(error, ENOENT);
    std::deque<std::string> components;
    util::UniqueFd folder(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return Fail(error, errno);
    PushComponents(path[0] == '/' ? std::string_view(path).substr(1) : std::string_view(path), components);
    int hops = 0;
    while (!components.empty()) {
        const std::string name = std::move(components.front());
        components.pop_front();
        const bool last = components.empty();
        if (!last && (name.empty() || name == "."))
            continue;
        if (last && (name.empty() || name == "." || name == ".."))
            return Fail(error, EISDIR);

        struct stat entry {};
        if (fstatat(folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last)
                return Fail(error, errno);
            target.folder = std::move(folder);
            target.name = name;
            target.exists = false;
            return true;
        }
        struct stat folderInfo {};
        if (fstat(folder.Get(), &folderInfo) != 0)
            return Fail(error, errno);
        const bool plantable =
            S_ISLNK(entry.st_mode) || (last && (S_ISREG(entry.st_mode) || S_ISFIFO(entry.st_mode)));
        if (plantable && !TrustedInFolder(entry, folderInfo))
            return Fail(error, S_ISLNK(entry.st_mode) ? kForeignLink : kForeignFile);

        if (S_ISLNK(entry.st_mode)) {
            if (++hops > kMaxLinkHops)
                return Fail(error, ELOOP);
            struct statfs fileSystem {};
            if (fstatfs(folder.Get(), &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC) {
                // /proc/self/fd/1 and the like name an open file or folder,
                // not a path: only the kernel can follow them.
                if (!last) {
                    util::UniqueFd next(openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (!next)
                        return Fail(error, errno);
                    folder = std::move(next);
                    continue;
                }
                util::UniqueFd opened(
                    openat(folder.Get(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                if (!opened)
                    return Fail(error, errno);
                if (fstat(opened.Get(), &target.info) != 0)
                    return Fail(error, errno);
                target.folder = std::move(folder);
                target.name = name;
                target.exists = true;
                target.opened = std::move(opened);
                return true;
            }
            std::array<char, PATH_MAX> link{};
            const ssize_t length = readlinkat(folder.Get(), name.c_str(), link.data(), link.size());
            if (length < 0)
                return Fail(error, errno);
            if (static_cast<std::size_t>(length) >= link.size())
                return Fail(error, ENAMETOOLONG);
            std::string_view text(link.data(), static_cast<std::size_t>(length));
            if (text.empty())
                return Fail(error, ENOENT);
            if (text[0] == '/') {
                folder = util::UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder)
                    return Fail(error, errno);
                text.remove_prefix(1);
            }
            PushComponents(text, components);
            continue;
        }
        if (last) {
            target.folder = std::move(folder);
            target.name = name;
            target.exists = true;
            target.info = entry;
            return true;
        }
        if (!S_ISDIR(entry.st_mode))
            return Fail(error, ENOTDIR);
        util::UniqueFd next(
            openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return Fail(error, errno);
        folder = std::move(next);
    }
    return Fail(error, EISDIR);  // the path ended in a folder
}

// Opens a device or pipe for writing without waiting for a reader, then
// makes later writes wait as usual.
bool OpenStream(Target& target, std::string& error) {
    if (!target.opened) {
        target.opened = util::UniqueFd(openat(target.folder.Get(), target.name.c_str(),
                                              O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!target.opened)
            return Fail(error, errno == ENXIO && S_ISFIFO(target.info.st_mode) ? kNoReader : strerror(errno));
        if (fstat(target.opened.Get(), &target.info) != 0)
            return Fail(error, errno);
    }
    const int flags = fcntl(target.opened.Get(), F_GETFL);
    if (flags < 0 || fcntl(target.opened.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Fail(error, errno);
    return true;
}

bool IsStream(const struct stat& info) { return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode); }

// Resolves path and decides whether the report may go there.
bool Examine(const std::string& path, ReportFile::Accept accept, Target& target, std::string& error) {
    if (!Resolve(path, target, error))
        return false;
    if (!target.exists)
        return true;
    const mode_t mode = target.info.st_mode;
    if (S_ISDIR(mode))
        return Fail(error, EISDIR);
    if (S_ISREG(mode)) {
        if (target.opened)
            return true;  // the kernel opened it for writing already
        if (faccessat(target.folder.Get(), target.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return Fail(error, errno);
        // Root may write anything; a file that nobody may write is still left alone.
        if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Fail(error, EACCES);
        return true;
    }
    if (accept != ReportFile::Accept::FilesAndStreams || !IsStream(target.info))
        return Fail(error, kNotRegular);
    return true;
}

// A new file's name beside the target: hidden, unique, and within the file
// system's limit for a name however long the target's own name is.
util::UniqueFd CreateTemporary(int folder, const std::string& name, mode_t mode, std::string& temporary,
                               int& failure) {
    long nameMax = fpathconf(folder, _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    constexpr std::size_t kSuffix = 7;  // '.' and six random characters
    std::size_t stem =
        std::min(name.size(), static_cast<std::size_t>(std::max(nameMax - 1 - long{kSuffix}, 1L)));
    // Cut at a character boundary, not inside a UTF-8 sequence.
    while (stem > 0 && stem < name.size() && (static_cast<unsigned char>(name[stem]) & 0xC0) == 0x80)
        --stem;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kSuffix - 1];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            failure = errno ? errno : EIO;
            return util::UniqueFd();
        }
        char suffix[kSuffix + 1] = ".";
        for (std::size_t i = 0; i < sizeof random; ++i)
            suffix[i + 1] = kLetters[random[i] % (sizeof kLetters - 1)];
        temporary.clear();
        temporary.reserve(1 + stem + kSuffix);
        temporary.push_back('.');
        temporary.append(name.data(), stem);
        temporary.append(suffix, kSuffix);
        util::UniqueFd fd(
            openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd)
            return fd;
        if (errno != EEXIST) {
            failure = errno;
            return util::UniqueFd();
        }
    }
    failure = EEXIST;
    return util::UniqueFd();
}

// Gathers small pieces into whole blocks before each write.
class DescriptorSink final : public ReportSink {
public:
    // offset < 0: write where the descriptor stands (a pipe or device).
    DescriptorSink(int fd, off_t offset) : m_fd(fd), m_offset(offset) {}

    bool Put(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (m_used == m_buffer.size() && !Flush())
                return false;
            const std::size_t n = std::min(bytes.size(), m_buffer.size() - m_used);
            std::memcpy(m_buffer.data() + m_used, bytes.data(), n);
            m_used += n;
            bytes.remove_prefix(n);
        }
        return true;
    }

    bool Flush() {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = m_offset < 0 ? write(m_fd, m_buffer.data() + done, m_used - done)
                                           : pwrite(m_fd, m_buffer.data() + done, m_used - done, m_offset);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                m_error = errno;
                return false;
            }
            if (n == 0) {
                m_error = EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
            m_written += n;
            if (m_offset >= 0)
                m_offset += n;
        }
        m_used = 0;
        return true;
    }

    int Error() const { return m_error; }
    off_t Written() const { return m_written; }

private:
    int m_fd;
    off_t m_offset;
    std::array<char, 16384> m_buffer{};
    std::size_t m_used = 0;
    off_t m_written = 0;
    int m_error = 0;
};

class CountingSink final : public ReportSink {
public:
    bool Put(std::string_view bytes) override {
        m_size += static_cast<off_t>(bytes.size());
        return true;
    }
    off_t Size() const { return m_size; }

private:
    off_t m_size = 0;
};

// Runs content into fd; on failure sets error. The failure that the sink saw
// wins over the generic one.
bool Produce(const ReportContent& content, DescriptorSink& sink, std::string& error) {
    if (!content(sink) || !sink.Flush())
        return Fail(error, sink.Error() ? sink.Error() : EIO);
    return true;
}

// A pipe whose reader has gone makes the write fail with "Broken pipe"
// rather than end the process by SIGPIPE: the signal is held back during the
// write and taken if it came, and the caller reports the failure.
bool WriteStream(int fd, const ReportContent& content, std::string& error) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    DescriptorSink sink(fd, -1);
    const bool written = Produce(content, sink, error);
    if (!written && sink.Error() == EPIPE && !wasPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// Rewrites a regular file through fd: the space for the whole report is
// reserved before the first byte changes, so a full disk leaves it intact.
bool WriteInPlace(int fd, const ReportContent& content, std::string& error) {
    CountingSink counter;
    content(counter);
    const off_t size = counter.Size();
    if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL)
        return Fail(error, errno);
    DescriptorSink sink(fd, 0);
    if (!Produce(content, sink, error))
        return false;
    if (ftruncate(fd, sink.Written()) != 0 || fsync(fd) != 0)
        return Fail(error, errno);
    return true;
}

// Makes the rename durable; a folder that cannot be opened for reading is
// left to the file system's own schedule.
void SyncFolder(int folder) {
    util::UniqueFd readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable)
        fsync(readable.Get());
}

enum class Replaced { Done, Failed, NotHere };

// Writes the report to a new file beside the target and renames it over the
// target. NotHere when the folder takes no new file or the old file's owner
// cannot be kept: the caller then writes in place.
Replaced Replace(Target& target, const ReportContent& content, std::string& error) {
    const int folder = target.folder.Get();
    std::string temporary;
    int failure = 0;
    util::UniqueFd fd = CreateTemporary(folder, target.name, target.exists ? 0600 : 0666, temporary, failure);
    if (!fd) {
        if (target.exists && (failure == EACCES || failure == EPERM))
            return Replaced::NotHere;
        Fail(error, failure);
        return Replaced::Failed;
    }
    auto discard = [&](Replaced outcome) {
        unlinkat(folder, temporary.c_str(), 0);
        return outcome;
    };
    auto failed = [&](int errorNumber) {
        Fail(error, errorNumber);
        return discard(Replaced::Failed);
    };
    if (target.exists) {
        struct stat mine {};
        if (fstat(fd.Get(), &mine) != 0)
            return failed(errno);
        if ((mine.st_uid != target.info.st_uid || mine.st_gid != target.info.st_gid) &&
            fchown(fd.Get(), target.info.st_uid, target.info.st_gid) != 0)
            return errno == EPERM ? discard(Replaced::NotHere) : failed(errno);
        if (fchmod(fd.Get(), target.info.st_mode & 07777) != 0)
            return failed(errno);
    }
    DescriptorSink sink(fd.Get(), 0);
    if (!Produce(content, sink, error))
        return discard(Replaced::Failed);
    if (fsync(fd.Get()) != 0 || close(fd.Release()) != 0)
        return failed(errno);

    // A name that appeared since the check is not replaced unseen.
    int renamed = target.exists
                      ? renameat(folder, temporary.c_str(), folder, target.name.c_str())
                      : renameat2(folder, temporary.c_str(), folder, target.name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !target.exists && errno == EINVAL)  // a file system without RENAME_NOREPLACE
        renamed = renameat(folder, temporary.c_str(), folder, target.name.c_str());
    if (renamed != 0)
        return failed(errno);
    SyncFolder(folder);
    return Replaced::Done;
}

bool WriteFile(Target& target, const ReportContent& content, std::string& error) {
    if (target.opened) {
        if (S_ISREG(target.info.st_mode))
            return WriteInPlace(target.opened.Get(), content, error);
        return WriteStream(target.opened.Get(), content, error);
    }
    const Replaced replaced = Replace(target, content, error);
    if (replaced != Replaced::NotHere)
        return replaced == Replaced::Done;

    util::UniqueFd fd(openat(target.folder.Get(), target.name.c_str(),
                             O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return Fail(error, errno);
    struct stat now {};
    if (fstat(fd.Get(), &now) != 0)
        return Fail(error, errno);
    if (now.st_dev != target.info.st_dev || now.st_ino != target.info.st_ino)
        return Fail(error, kChanged);
    return WriteInPlace(fd.Get(), content, error);
}

ReportContent BytesContent(std::string_view bytes) {
    return [bytes](ReportSink& sink) { return sink.Put(bytes); };
}

}  // namespace

ReportFile::ReportFile(std::string path, Accept accept) : m_path(std::move(path)), m_accept(accept) {}

ReportFile::~ReportFile() {
    if (m_stream >= 0)
        close(m_stream);
}

bool ReportFile::Check(std::string& error) {
    Target target;
    if (!Examine(m_path, m_accept, target, error))
        return false;
    if (target.exists && IsStream(target.info)) {
        if (!OpenStream(target, error))
            return false;
        if (m_stream >= 0)
            close(m_stream);
        m_stream = target.opened.Release();
        return true;
    }
    if (!target.exists && faccessat(target.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return Fail(error, errno);
    return true;
}

bool ReportFile::Write(const ReportContent& content, std::string& error) {
    if (m_stream >= 0) {
        util::UniqueFd stream(std::exchange(m_stream, -1));
        if (!WriteStream(stream.Get(), content, error))
            return false;
        if (close(stream.Release()) != 0)
            return Fail(error, errno);
        return true;
    }
    Target target;
    if (!Examine(m_path, m_accept, target, error))
        return false;
    if (target.exists && IsStream(target.info)) {
        if (!OpenStream(target, error))
            return false;
        return WriteStream(target.opened.Get(), content, error);
    }
    return WriteFile(target, content, error);
}

bool ReportFile::Write(std::string_view bytes, std::string& error) {
    return Write(BytesContent(bytes), error);
}

bool SaveReportFile(const std::string& path, const ReportContent& content, std::string& error) {
    return ReportFile(path, ReportFile::Accept::RegularFiles).Write(content, error);
}

bool SaveReportFile(const std::string& path, std::string_view bytes, std::string& error) {
    return SaveReportFile(path, BytesContent(bytes), error);
}

}  // namespace sap
