/*
 * Decides whether a report may go to a path and writes it there. Check and Write both resolve the
 * path through util::WalkPath and Examine, which refuse folders and files the user may not write,
 * and anything but a regular file unless streams are accepted. A character device or pipe is
 * opened by OpenStream without blocking. Check keeps that descriptor in m_stream, and the next
 * Write takes it, writes to it and closes it, while a Write without one examines the path again.
 * Regular files and new files go to util::WriteRegularFile.
 */
#include "sap/ReportFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/AtomicWrite.h"
#include "util/PathWalk.h"
#include "util/UniqueFd.h"

namespace sap {

namespace {

constexpr char kNotRegular[] = "Not a regular file";
constexpr char kNoReader[] = "No process is reading from the pipe";

// Sets the reason a check or write gives, and answers false.
bool Refuse(std::string& error, const char* reason) {
    error = reason;
    return false;
}

using Target = util::WalkedPath;

// Opens a device or pipe for writing without waiting for a reader, then
// makes later writes wait as usual.
bool OpenStream(Target& target, std::string& error) {
    // WalkPath may already have opened the target. Only when it has not is the name opened here,
    // relative to the resolved folder, and its stat is refreshed from the open descriptor so that
    // later type checks describe the file actually opened.
    if (!target.opened) {
        target.opened = util::UniqueFd(openat(target.folder.Get(), target.name.c_str(),
                                              O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO when no reader has it open,
        // instead of blocking. That case gets the plainer message, and other failures get their
        // system text.
        if (!target.opened)
            return Refuse(error,
                          errno == ENXIO && S_ISFIFO(target.info.st_mode) ? kNoReader : std::strerror(errno));
        if (fstat(target.opened.Get(), &target.info) != 0)
            return Refuse(error, std::strerror(errno));
    }
    // Clearing O_NONBLOCK afterwards makes the report's writes wait while a slow reader drains the
    // pipe, rather than fail with EAGAIN.
    const int flags = fcntl(target.opened.Get(), F_GETFL);
    if (flags < 0 || fcntl(target.opened.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Refuse(error, std::strerror(errno));
    return true;
}

bool IsStream(const struct stat& info) { return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode); }

// Resolves path and decides whether the report may go there.
bool Examine(const std::string& path, ReportFile::Accept accept, Target& target, std::string& error) {
    if (!util::WalkPath(path, target, error))
        return false;
    // A path that does not exist yet passes here; whether its folder can take a new file is
    // checked by Check.
    if (!target.exists)
        return true;
    const mode_t mode = target.info.st_mode;
    if (S_ISDIR(mode))
        return Refuse(error, std::strerror(EISDIR));
    if (S_ISREG(mode)) {
        if (target.opened)
            return true;  // the kernel opened it for writing already
        // Uses the effective IDs and does not follow a final symbolic link, so it tests the same
        // name that WalkPath resolved.
        if (faccessat(target.folder.Get(), target.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return Refuse(error, std::strerror(errno));
        // Root may write anything; a file that nobody may write is still left alone.
        if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Refuse(error, std::strerror(EACCES));
        return true;
    }
    // Example: with Accept::RegularFiles, /dev/null is refused as not a regular file; with
    // FilesAndStreams it passes, while a block device or socket is still refused.
    if (accept != ReportFile::Accept::FilesAndStreams || !IsStream(target.info))
        return Refuse(error, kNotRegular);
    return true;
}

// The content holds only a view of the bytes, so it is usable only while the caller's bytes live;
// both callers use it within the same call.
ReportContent BytesContent(std::string_view bytes) {
    return [bytes](ReportSink& sink) { return sink.Put(bytes); };
}

}  // namespace

ReportFile::ReportFile(std::string path, Accept accept) : m_path(std::move(path)), m_accept(accept) {}

bool ReportFile::Check(std::string& error) {
    Target target;
    if (!Examine(m_path, m_accept, target, error))
        return false;
    // A stream is opened now and kept, so a FIFO with no reader is refused before any report is
    // gathered.
    if (target.exists && IsStream(target.info)) {
        if (!OpenStream(target, error))
            return false;
        m_stream = std::move(target.opened);
        return true;
    }
    // A new file needs write and search permission on the folder it goes in.
    if (!target.exists && faccessat(target.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return Refuse(error, std::strerror(errno));
    return true;
}

bool ReportFile::Write(const ReportContent& content, std::string& error) {
    if (m_stream) {
        // Moving the held descriptor out leaves m_stream empty whatever happens next, so a later
        // Write examines the path again instead of reusing a spent stream.
        util::UniqueFd stream = std::move(m_stream);
        if (!util::WriteStream(stream.Get(), content, error))
            return false;
        // Closing through Release lets a failed close, which can carry a late write error, reach
        // the caller.
        if (close(stream.Release()) != 0)
            return Refuse(error, std::strerror(errno));
        return true;
    }
    Target target;
    if (!Examine(m_path, m_accept, target, error))
        return false;
    if (target.exists && IsStream(target.info)) {
        if (!OpenStream(target, error))
            return false;
        return util::WriteStream(target.opened.Get(), content, error);
    }
    return util::WriteRegularFile(target, content, error);
}

bool ReportFile::Write(std::string_view bytes, std::string& error) {
    return Write(BytesContent(bytes), error);
}

bool SaveReportFile(const std::string& path, const ReportContent& content, std::string& error) {
    // A temporary with Accept::RegularFiles makes no Check, so Write examines the path itself and
    // refuses devices and pipes.
    return ReportFile(path, ReportFile::Accept::RegularFiles).Write(content, error);
}

bool SaveReportFile(const std::string& path, std::string_view bytes, std::string& error) {
    return SaveReportFile(path, BytesContent(bytes), error);
}

}  // namespace sap
