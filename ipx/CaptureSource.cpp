#include "ipx/CaptureSource.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ipx/CaptureFileTransport.h"
#include "ipx/StreamTransport.h"
#include "ipx/TolvSipxStatus.h"
#include "util/UniqueFd.h"

namespace ipx {

namespace {

TOLVSIPX_STATUS OpenFailure(int error) {
    return error == ENOMEM || error == EMFILE || error == ENFILE ? TOLVSIPX_STATUS_OUT_OF_RESOURCES
                                                                 : TOLVSIPX_STATUS_FILE_UNREADABLE;
}

}  // namespace

TOLVSIPX_STATUS OpenCaptureSource(const std::string& path, bool paced,
                                  std::unique_ptr<Transport>& transport) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    util::UniqueFd fd(path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                  : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return OpenFailure(errno);
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        return TOLVSIPX_STATUS_FILE_UNREADABLE;
    if (S_ISREG(info.st_mode))
        return CaptureFileTransport::Open(std::move(fd), paced, transport);
    // A stream shows frames when its writer sends them: that is its pace.
    std::unique_ptr<StreamTransport> stream;
    const TOLVSIPX_STATUS status = StreamTransport::Open(std::move(fd), stream);
    if (status == TOLVSIPX_STATUS_SUCCESS)
        transport = std::move(stream);
    return status;
}

}  // namespace ipx
