/*
 * Scans a child zorvik-demonet's output for the hub's listening line and returns the port it
 * names.
 */
#include "tests/tools/demonet/HubPort.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

std::uint16_t ListeningPort(ChildProcess& demo) {
    // regex_match must cover the whole line, so extra leading or trailing text fails to match.
    const std::regex listening(R"(^zorvik-demonet: hub listening on 127\.0\.0\.1:(\d+)$)");
    // Each read waits up to 5s and the loop ends at the first read that yields no line, so steady
    // output keeps it going with no overall deadline.
    while (const auto line = demo.ReadLine(5s)) {
        std::smatch match;
        if (std::regex_match(*line, match, listening))
            return static_cast<std::uint16_t>(std::stoi(match[1]));
    }
    ADD_FAILURE() << "no 'hub listening' line";
    return 0;
}
