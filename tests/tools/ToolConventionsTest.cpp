// What every companion program answers to, as command-line tools on Debian
// do: --version names the build's version and the license, --help says how
// to use it and mentions --version; both succeed and print to standard output.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

struct Output {
    int status = -1;
    std::string text;
};

Output RunTool(const std::string& command) {
    Output output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.text.append(chunk, got);
        const int status = pclose(pipe);
        output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

TEST(ToolConventions, EveryCompanionProgramHasVersionAndHelp) {
    const struct {
        const char* name;
        const char* path;
    } tools[] = {
        {"zorvik-report", ZORVIK_REPORT},     {"zorvik-demonet", ZORVIK_DEMONET},
        {"zorvik-capwrite", ZORVIK_CAPWRITE}, {"zorvik-bench", ZORVIK_BENCH},
        {"zorvik-monitor", ZORVIK_MONITOR},
    };
    for (const auto& tool : tools) {
        const Output version = RunTool(std::string(tool.path) + " --version");
        EXPECT_EQ(version.status, 0) << tool.name;
        EXPECT_EQ(version.text.rfind(std::string(tool.name) + " " + ZORVIK_VERSION + "\n", 0), 0u)
            << version.text;
        EXPECT_NE(version.text.find("License: MIT"), std::string::npos) << version.text;
        EXPECT_NE(version.text.find("The Zorvik developers"), std::string::npos) << version.text;

        const Output help = RunTool(std::string(tool.path) + " --help");
        EXPECT_EQ(help.status, 0) << tool.name;
        EXPECT_NE(help.text.find(tool.name), std::string::npos) << help.text;
        EXPECT_NE(help.text.find("--version"), std::string::npos) << tool.name;
    }
}

}  // namespace
