#include "tools/report/TransportTarget.h"

#include <cstring>
#include <vector>

#include "ipx/TolvSipxStatus.h"

namespace report {

bool DescribeTransport(const char* setting, TransportTarget& transport) {
    // The target is a part of the setting, so this much room always holds it.
    std::vector<char> target((setting ? std::strlen(setting) : 0) + sizeof "any");
    TolvSipxTransportInfo info{};
    if (TolvSipxDescribeTransport(setting, &info, target.data(), static_cast<std::uint32_t>(target.size())) !=
        TOLVSIPX_STATUS_SUCCESS)
        return false;
    transport.kind = info.kind;
    transport.endsByItself = info.endsByItself != 0;
    transport.target = target.data();
    transport.port = info.port;
    return true;
}

}  // namespace report
