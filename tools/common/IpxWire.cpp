#include "tools/common/IpxWire.h"

#include <cstdio>

namespace tools {

std::string NetworkText(const IpxNetwork& network) {
    char text[9] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", network[0], network[1], network[2], network[3]);
    return text;
}

std::string NodeText(const IpxNode& node) {
    char text[13] = {};
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3], node[4],
                  node[5]);
    return text;
}

}  // namespace tools
