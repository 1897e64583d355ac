/*
 * Checks ScenarioParser's text format and its error reports. Each line is either a server or a
 * service under it: a name, then key=value settings, with hex network, node, type and socket,
 * decimal hops, and seconds for start, stop and down. A valid text is checked field by field, and
 * a parameterised table checks that each malformed input throws ScenarioError with the right line,
 * a fragment of the message and a "file:line: " prefix. Further tests cover ParseFile on missing,
 * directory, endless and oversized sources, and check that the built-in default scenario parses
 * with a realistic mix of features.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tools/demonet/DefaultScenario.h"
#include "tools/demonet/ScenarioError.h"
#include "tools/demonet/ScenarioParser.h"

using demonet::Scenario;
using demonet::ScenarioError;
using demonet::ScenarioParser;

namespace {

TEST(ScenarioParserTest, ReadsServersServicesAndEverySetting) {
    // Mixes CRLF and LF endings, blank and comment lines, trailing comments, leading spaces and
    // tabs, a quoted name holding a space and '#', settings in either order, and hex in both
    // cases.
    const Scenario scenario =
        ScenarioParser("site.scenario")
            .Parse(
                "# a comment line\r\n"
                "\n"
                "server HQ-FS1 network=0000C0DE node=0080c7a41b02   # trailing comment\r\n"
                "  service HQ-FS1 type=0004 socket=0451\r\n"
                "  service \"MAIN OFFICE #2\" type=3 socket=8060 hops=2 down=90.5\n"
                "server LATE node=000000000001 network=00000001 start=1.25 stop=30\n"
                "\tservice L type=FFFF socket=ffff hops=65535");

    ASSERT_EQ(scenario.servers.size(), 2u);
    const auto& hq = scenario.servers[0];
    EXPECT_EQ(hq.name, "HQ-FS1");
    EXPECT_EQ(hq.network, (std::array<std::uint8_t, 4>{0x00, 0x00, 0xC0, 0xDE}));
    EXPECT_EQ(hq.node, (std::array<std::uint8_t, 6>{0x00, 0x80, 0xC7, 0xA4, 0x1B, 0x02}));
    EXPECT_EQ(hq.startSeconds, 0.0);
    EXPECT_FALSE(hq.stopSeconds.has_value());
    EXPECT_EQ(hq.line, 3);
    ASSERT_EQ(hq.services.size(), 2u);
    EXPECT_EQ(hq.services[0].name, "HQ-FS1");
    EXPECT_EQ(hq.services[0].type, 0x0004);
    EXPECT_EQ(hq.services[0].socket, 0x0451);
    EXPECT_EQ(hq.services[0].hops, 0);
    EXPECT_FALSE(hq.services[0].downAfterSeconds.has_value());
    EXPECT_EQ(hq.services[1].name, "MAIN OFFICE #2");
    EXPECT_EQ(hq.services[1].type, 0x0003);
    EXPECT_EQ(hq.services[1].hops, 2);
    EXPECT_EQ(hq.services[1].downAfterSeconds, 90.5);

    const auto& late = scenario.servers[1];
    EXPECT_EQ(late.startSeconds, 1.25);
    EXPECT_EQ(late.stopSeconds, 30.0);
    ASSERT_EQ(late.services.size(), 1u);
    // FFFF and hops 65535 are the largest values the 16-bit fields take, and they parse without
    // error.
    EXPECT_EQ(late.services[0].type, 0xFFFF);
    EXPECT_EQ(late.services[0].socket, 0xFFFF);
    EXPECT_EQ(late.services[0].hops, 65535);
}

// 47 characters is the longest name accepted; the "name of 48" case below is rejected.
TEST(ScenarioParserTest, NameOfExactly47CharactersFits) {
    const std::string name(47, 'N');
    const Scenario scenario = ScenarioParser("s").Parse("server " + name +
                                                        " network=00000001 node=000000000001\n"
                                                        "service " +
                                                        name + " type=4 socket=451\n");
    EXPECT_EQ(scenario.servers[0].services[0].name, name);
}

// line is 0 for errors that belong to no single line, such as an empty file.
struct BadScenario {
    const char* what;
    std::string text;
    int line;
    const char* message;  // a part of the message that must be there
};

// Test lists name the case, not its bytes.
void PrintTo(const BadScenario& c, std::ostream* out) { *out << c.what; }

class ScenarioParserErrorTest : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioParserErrorTest, ReportsFileLineAndCause) {
    const BadScenario& bad = GetParam();
    try {
        ScenarioParser("bad.scenario").Parse(bad.text);
        // Reached only if Parse returns instead of throwing.
        FAIL() << "accepted: " << bad.what;
    } catch (const ScenarioError& error) {
        EXPECT_EQ(error.Line(), bad.line) << error.what();
        EXPECT_NE(error.Message().find(bad.message), std::string::npos) << error.what();
        const std::string prefix =
            bad.line > 0 ? "bad.scenario:" + std::to_string(bad.line) + ": " : std::string("bad.scenario: ");
        EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
    }
}

// A minimal valid server and service, which the cases append to or break.
const std::string kServer = "server FS network=00000001 node=000000000001\n";
const std::string kService = "service SVC type=4 socket=451\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioParserErrorTest,
    ::testing::Values(
        BadScenario{"empty file", "# nothing here\n\n", 0, "no servers"},
        BadScenario{"unknown keyword", kServer + kService + "router R1\n", 3, "unknown keyword 'router'"},
        BadScenario{"service first", "\n" + kService + kServer, 2, "before any server"},
        BadScenario{"server without services",
                    kServer + "server B network=00000002 node=000000000002\n" + kService, 1,
                    "has no services"},
        BadScenario{"last server without services",
                    kServer + kService + "\nserver B network=00000002 node=000000000002\n", 4,
                    "has no services"},
        BadScenario{"no name", "server network=00000001 node=000000000001\n", 1, "needs a name"},
        BadScenario{"empty quoted name", kServer + "service \"\" type=4 socket=451\n", 2,
                    "must not be empty"},
        BadScenario{"unterminated quote", kServer + "service \"FS type=4 socket=451\n", 2, "unterminated"},
        BadScenario{"name of 48", kServer + "service " + std::string(48, 'X') + " type=4 socket=451\n", 2,
                    "at most 47"},
        BadScenario{"control character in name",
                    kServer + "service A\x01"
                              "B type=4 socket=451\n",
                    2, "printable ASCII"},
        BadScenario{"short network", "server FS network=0001 node=000000000001\n" + kService, 1,
                    "network must be 8 hex digits"},
        BadScenario{"non-hex node", "server FS network=00000001 node=00000000000G\n" + kService, 1,
                    "node must be 12 hex digits"},
        BadScenario{"missing node", "server FS network=00000001\n" + kService, 1, "needs node="},
        BadScenario{"missing type", kServer + "service SVC socket=451\n", 2, "needs type="},
        BadScenario{"missing socket", kServer + "service SVC type=4\n", 2, "needs socket="},
        BadScenario{"type too wide", kServer + "service SVC type=10004 socket=451\n", 2,
                    "type must be 1 to 4 hex"},
        BadScenario{"socket with 0x", kServer + "service SVC type=4 socket=0x451\n", 2,
                    "socket must be 1 to 4 hex"},
        BadScenario{"hops too big", kServer + "service SVC type=4 socket=451 hops=65536\n", 2,
                    "hops must be"},
        BadScenario{"negative hops", kServer + "service SVC type=4 socket=451 hops=-1\n", 2, "hops must be"},
        BadScenario{"negative start", "server FS network=00000001 node=000000000001 start=-5\n" + kService, 1,
                    "start must be"},
        BadScenario{"start not a number",
                    "server FS network=00000001 node=000000000001 start=soon\n" + kService, 1,
                    "start must be"},
        BadScenario{"stop before start",
                    "server FS network=00000001 node=000000000001 start=10 stop=5\n" + kService, 1,
                    "stop=5 must come after the server's start (start=10)"},
        BadScenario{"stop at the start", "server FS network=00000001 node=000000000001 stop=0\n" + kService,
                    1, "must come after the server's start (start=0)"},
        BadScenario{"stop not a number",
                    "server FS network=00000001 node=000000000001 stop=never\n" + kService, 1,
                    "stop must be"},
        BadScenario{"stop on a service", kServer + "service SVC type=4 socket=451 stop=3\n", 2,
                    "unknown setting 'stop'"},
        BadScenario{"bad down", kServer + "service SVC type=4 socket=451 down=1e3\n", 2, "down must be"},
        BadScenario{"unknown setting", kServer + "service SVC type=4 socket=451 colour=red\n", 2,
                    "unknown setting 'colour'"},
        BadScenario{"start on a service", kServer + "service SVC type=4 socket=451 start=3\n", 2,
                    "unknown setting 'start'"},
        BadScenario{"setting twice", kServer + "service SVC type=4 type=7 socket=451\n", 2,
                    "'type' given twice"},
        BadScenario{"stray word", kServer + "service SVC type=4 socket=451 extra\n", 2, "expected key=value"},
        BadScenario{"line of 4097 bytes", kServer + kService + "# " + std::string(4095, 'x') + "\n", 3,
                    "longer than 4096 bytes"}),
    [](const ::testing::TestParamInfo<BadScenario>& info) {
        // Same renaming as the SAP test: non-alphanumeric characters become '_' so gtest accepts
        // the name.
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
            '_');
        return name;
    });

TEST(ScenarioParserTest, UnreadableFilesAreErrorsNamingTheFile) {
    const std::string missing = ::testing::TempDir() + "no-such.scenario";
    // Removing the path first ensures the file does not exist whatever an earlier run left behind.
    std::remove(missing.c_str());
    try {
        ScenarioParser::ParseFile(missing);
        FAIL() << "a missing file was accepted";
    } catch (const ScenarioError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(missing + ": cannot open", 0), 0u) << error.what();
    }
    // TempDir names a directory, which ParseFile must also reject with a ScenarioError.
    EXPECT_THROW(ScenarioParser::ParseFile(::testing::TempDir()), ScenarioError);

    const std::string path = ::testing::TempDir() + "demonet-good.scenario";
    std::ofstream(path) << kServer << kService;
    EXPECT_EQ(ScenarioParser::ParseFile(path).servers.size(), 1u);
    std::remove(path.c_str());
}

// Endless or huge sources stop at a limit with the line where they crossed it,
// instead of reading until memory runs out.
TEST(ScenarioParserTest, EndlessAndOversizedFilesAreRefusedAtTheirLine) {
    // Returns the error text, or "accepted" when ParseFile does not throw.
    const auto errorOf = [](const std::string& path) -> std::string {
        try {
            ScenarioParser::ParseFile(path);
        } catch (const ScenarioError& error) {
            return error.what();
        }
        return "accepted";
    };
    EXPECT_EQ(errorOf("/dev/zero"), "/dev/zero:1: the line holds a NUL byte");
    // Random bytes fail in no fixed way, so only the file-name prefix of the error is checked.
    EXPECT_EQ(errorOf("/dev/urandom").rfind("/dev/urandom:", 0), 0u);

    const std::string longLine = ::testing::TempDir() + "demonet-long-line.scenario";
    std::ofstream(longLine) << kServer << std::string(100000, ' ');
    EXPECT_EQ(errorOf(longLine), longLine + ":2: line is longer than 4096 bytes");
    std::remove(longLine.c_str());

    // Comment lines are valid one by one; it is the total that is too much.
    const std::string huge = ::testing::TempDir() + "demonet-huge.scenario";
    {
        std::ofstream out(huge);
        out << kServer << kService;
        // Each line is "# ", 60 characters and a newline, 63 bytes, so 20000 lines come to about
        // 1,260,000 bytes, over the 1048576-byte total limit.
        for (int k = 0; k < 20000; ++k)
            out << "# " << std::string(60, 'c') << "\n";
    }
    EXPECT_NE(errorOf(huge).find("the scenario is larger than 1048576 bytes"), std::string::npos)
        << errorOf(huge);
    std::remove(huge.c_str());
}

// The built-in scenario is what users see first: it must parse and show every kind of site feature.
TEST(ScenarioParserTest, DefaultScenarioLooksLikeARealSite) {
    const Scenario scenario =
        ScenarioParser(demonet::kDefaultScenarioName).Parse(demonet::DefaultScenarioText());
    std::set<std::uint16_t> types;
    std::set<std::string> names;
    bool remote = false, down = false, late = false, manyServices = false, caseTwin = false;
    for (const auto& server : scenario.servers) {
        // "Late" means a server that starts at 60 s or more.
        late = late || server.startSeconds >= 60.0;
        // More than seven services means one server's round spans more than one datagram.
        manyServices = manyServices || server.services.size() > 7;
        for (const auto& service : server.services) {
            types.insert(service.type);
            remote = remote || service.hops > 0;
            down = down || (service.downAfterSeconds && *service.downAfterSeconds > 0.0);
            std::string folded = service.name;
            // Names are compared upper-cased. caseTwin becomes true only for two distinct names
            // that differ just in letter case.
            std::transform(folded.begin(), folded.end(), folded.begin(), ::toupper);
            for (const auto& seen : names) {
                std::string other = seen;
                std::transform(other.begin(), other.end(), other.begin(), ::toupper);
                caseTwin = caseTwin || (other == folded && seen != service.name);
            }
            names.insert(service.name);
        }
    }
    // Service types the default scenario must include, printed in hex if one is missing.
    for (const std::uint16_t type : {0x0004, 0x0007, 0x0003, 0x0278, 0x026B})
        EXPECT_TRUE(types.count(type)) << std::hex << type;
    EXPECT_TRUE(remote);
    EXPECT_TRUE(down);
    EXPECT_TRUE(late);
    EXPECT_TRUE(manyServices);
    EXPECT_TRUE(caseTwin);
}

}  // namespace
