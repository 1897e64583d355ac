#include "util/AtomicWrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

namespace {

constexpr char kChanged[] = "The file was replaced by another while saving";

bool Fail(std::string& error, int errorNumber) {
    error = std::strerror(errorNumber);
    return false;
}

// A new file's name beside the target: hidden, unique, and within the file
// system's limit for a name however long the target's own name is.
UniqueFd CreateTemporary(int folder, const std::string& name, mode_t mode, std::string& temporary,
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
            return UniqueFd();
        }
        char suffix[kSuffix + 1] = ".";
        for (std::size_t i = 0; i < sizeof random; ++i)
            suffix[i + 1] = kLetters[random[i] % (sizeof kLetters - 1)];
        temporary.clear();
        temporary.reserve(1 + stem + kSuffix);
        temporary.push_back('.');
        temporary.append(name.data(), stem);
        temporary.append(suffix, kSuffix);
        UniqueFd fd(
            openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd)
            return fd;
        if (errno != EEXIST) {
            failure = errno;
            return UniqueFd();
        }
    }
    failure = EEXIST;
    return UniqueFd();
}

// Gathers small pieces into whole blocks before each write.
class DescriptorSink final : public ByteSink {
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

class CountingSink final : public ByteSink {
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
bool Produce(const SinkContent& content, DescriptorSink& sink, std::string& error) {
    if (!content(sink) || !sink.Flush())
        return Fail(error, sink.Error() ? sink.Error() : EIO);
    return true;
}

// Rewrites a regular file through fd: the space for the whole report is
// reserved before the first byte changes, so a full disk leaves it intact.
bool WriteInPlace(int fd, const SinkContent& content, std::string& error) {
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
    UniqueFd readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable)
        fsync(readable.Get());
}

enum class Replaced { Done, Failed, NotHere };

// Writes the report to a new file beside the target and renames it over the
// target. NotHere when the folder takes no new file or the old file's owner
// cannot be kept: the caller then writes in place.
Replaced Replace(WalkedPath& target, const SinkContent& content, std::string& error) {
    const int folder = target.folder.Get();
    std::string temporary;
    int failure = 0;
    UniqueFd fd = CreateTemporary(folder, target.name, target.exists ? 0600 : 0666, temporary, failure);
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

}  // namespace

// A pipe whose reader has gone makes the write fail with "Broken pipe"
// rather than end the process by SIGPIPE: the signal is held back during the
// write and taken if it came, and the caller reports the failure.
bool WriteStream(int fd, const SinkContent& content, std::string& error) {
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

bool WriteRegularFile(WalkedPath& target, const SinkContent& content, std::string& error) {
    if (target.opened)
        return WriteInPlace(target.opened.Get(), content, error);
    const Replaced replaced = Replace(target, content, error);
    if (replaced != Replaced::NotHere)
        return replaced == Replaced::Done;

    UniqueFd fd(openat(target.folder.Get(), target.name.c_str(),
                       O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return Fail(error, errno);
    struct stat now {};
    if (fstat(fd.Get(), &now) != 0)
        return Fail(error, errno);
    if (now.st_dev != target.info.st_dev || now.st_ino != target.info.st_ino) {
        error = kChanged;
        return false;
    }
    return WriteInPlace(fd.Get(), content, error);
}

}  // namespace util
