#include "app/InstanceNetwork.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"

namespace {

// A capture file by its real path; a stream by this process, since nobody
// else can read the same frames from it.
std::string CaptureKey(const std::string& path) {
    struct stat info {};
    if (path == "-" || (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
        return "stream of process " + std::to_string(::getpid()) + ":" + path;
    }
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real != nullptr) {
        return real.get();
    }
    // Not there (yet): the window says so on Start; the same name is the same window.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::string InstanceNetworkKey(const char* setting) {
    const std::size_t size = (setting != nullptr ? std::strlen(setting) : 0) + 8;
    std::vector<char> target(size);
    TolvSipxTransportInfo info{};
    if (TolvSipxDescribeTransport(setting, &info, target.data(), static_cast<std::uint32_t>(size)) !=
        TOLVSIPX_STATUS_SUCCESS) {
        // Names no network: Start will say so; the same text, the same window.
        return std::string("unusable:") + (setting != nullptr ? setting : "");
    }
    const std::string name(target.data());
    switch (info.kind) {
    case TOLVSIPX_TRANSPORT_FILE:
        return "file:" + CaptureKey(name);
    case TOLVSIPX_TRANSPORT_REPLAY:
        return "replay:" + CaptureKey(name);
    case TOLVSIPX_TRANSPORT_DOSBOX:
        return "dosbox:" + LowerAscii(name) + ":" + std::to_string(info.port);
    default:
        return "eth:" + name;
    }
}
