#include "CaptureSource.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CaptureFileTransport.h"
#include "StreamTransport.h"
#include "TolvSipxStatus.h"
#include "UniqueFd.h"

namespace zorvik::ipx {

namespace {

TOLVSIPX_STATUS openFailure(int error)
{
    return error == ENOMEM || error == EMFILE || error == ENFILE ? TOLVSIPX_STATUS_OUT_OF_RESOURCES
                                                                 : TOLVSIPX_STATUS_FILE_UNREADABLE;
}

}  // namespace

TOLVSIPX_STATUS openCaptureSource(const std::string& path, bool paced, std::unique_ptr<Transport>& transport)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                            : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return openFailure(errno);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return TOLVSIPX_STATUS_FILE_UNREADABLE;
    if (S_ISREG(info.st_mode))
        return CaptureFileTransport::open(std::move(fd), paced, transport);
    // A stream shows frames when its writer sends them: that is its pace.
    std::unique_ptr<StreamTransport> stream;
    const TOLVSIPX_STATUS status = StreamTransport::open(std::move(fd), stream);
    if (status == TOLVSIPX_STATUS_SUCCESS)
        transport = std::move(stream);
    return status;
}

}  // namespace zorvik::ipx
