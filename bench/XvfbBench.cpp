/*
 * Reruns the whole-program measurement in a child copy of this benchmark under xvfb-run, reads the
 * child's figures back from its standard output, and prints them again under xvfb-prefixed names.
 * Control first checks that xvfb-run exists, then builds a shell command and reads the output
 * lines through popen. The result is judged by the exit status, the platform the child reports and
 * whether the rate is positive.
 */
#include "bench/XvfbBench.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchReport.h"

namespace {

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

void MeasureProgramUnderXvfb(const std::string& self, const std::string& capture) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        std::printf("xvfb: skipped (xvfb-run is not installed)\n");
        return;
    }
    // The child gathers the same capture, with its own floor reads between runs.
    const std::string command = "xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb " +
                                ShellQuoted(self) + " --only program " + ShellQuoted(capture) +
                                " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        std::printf("xvfb: skipped (cannot start xvfb-run)\n");
        return;
    }
    double program = 0, ratio = 0;
    std::string platform;
    char line[512];
    // Later matches overwrite earlier ones, and a figure the child never prints stays 0.
    while (std::fgets(line, sizeof line, child) != nullptr) {
        double value = 0;
        char name[64] = {};
        if (std::sscanf(line, "platform: %63s", name) == 1)
            platform = name;
        if (std::sscanf(line, "program.datagrams_per_s: %lf", &value) == 1)
            program = value;
        if (std::sscanf(line, "program.floor_ratio: %lf", &value) == 1)
            ratio = value;
    }
    const int status = pclose(child);
    // A missing rate, a nonzero exit or any platform other than xcb (such as the offscreen
    // default) counts as failure, so figures from a run without an X server are never printed.
    if (program <= 0 || status != 0 || platform != "xcb") {
        std::printf("xvfb: failed (status %d, platform '%s')\n", status, platform.c_str());
        return;
    }
    PrintFigure("xvfb.program.datagrams_per_s", program, "datagrams/s");
    PrintFigure("xvfb.program.floor_ratio", ratio, "");
}
