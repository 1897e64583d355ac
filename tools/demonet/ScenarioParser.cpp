/*
 * Reads a line-based scenario text. Each non-blank line is either a server line or a service line
 * belonging to the last server above it: a keyword, a name, then key=value settings. ParseFile
 * streams a file under size, line-length and NUL checks and hands the whole text to Parse. Parse
 * walks the text line by line, with a LineReader for each line that tokenizes it, validates every
 * value and throws a ScenarioError naming that line. A server without services is reported at its
 * own line once the next server starts or the text ends, and a text with no server at all is
 * refused.
 */
#include "tools/demonet/ScenarioParser.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "tools/demonet/ScenarioError.h"

namespace demonet {

namespace {

// A SAP name field holds 47 characters and the terminating NUL.
constexpr std::size_t kMaxNameLength = 47;
// Delays longer than this are almost certainly typos (about eleven days).
constexpr double kMaxSeconds = 1'000'000.0;
// Far beyond any real scenario; a device such as /dev/zero or a binary file
// is refused at the line where it crosses a limit instead of filling memory.
constexpr std::size_t kMaxLineBytes = 4096;
// 1 << 20 is 1,048,576 bytes for the whole file.
constexpr std::size_t kMaxScenarioBytes = 1 << 20;

std::string LineTooLong() { return "line is longer than " + std::to_string(kMaxLineBytes) + " bytes"; }

// quoted marks a "quoted name", which never counts as a keyword or as a key=value setting.
struct Token {
    std::string text;
    bool quoted = false;
};

// Binds the file name and one line number, so that every check can fail with a ScenarioError
// pointing at that line.
class LineReader {
public:
    LineReader(const std::string& fileName, int line) : m_fileName(fileName), m_line(line) {}

    [[noreturn]] void Fail(const std::string& message) const {
        throw ScenarioError(m_fileName, m_line, message);
    }

    // Splits a line into words and "quoted names"; '#' outside quotes starts a comment.
    std::vector<Token> Tokenize(std::string_view line) const {
        std::vector<Token> tokens;
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            // '\r' counts as a space, so CRLF line endings leave no stray character on the last
            // token.
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                // The name runs to the next quote, keeping spaces and '#', so "File #1" is one
                // token; "" gives an empty token.
                const std::size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos)
                    Fail("unterminated quoted name");
                tokens.push_back({std::string(line.substr(i + 1, close - i - 1)), true});
                i = close + 1;
                // A quote glued to a following word, as in "a"b, is refused rather than split.
                if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                    Fail("expected a space after the quoted name");
            } else {
                std::size_t end = i;
                while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                    ++end;
                tokens.push_back({std::string(line.substr(i, end - i)), false});
                i = end;
            }
        }
        return tokens;
    }

    std::string Name(const std::vector<Token>& tokens, const char* what) const {
        // An unquoted second token containing '=' is a setting, which means the name was left out,
        // as in server network=00000001. A quoted name may hold '='.
        if (tokens.size() < 2 || (!tokens[1].quoted && tokens[1].text.find('=') != std::string::npos))
            Fail(std::string(what) + " needs a name");
        const std::string& text = tokens[1].text;
        if (text.empty())
            Fail("name must not be empty");
        if (text.size() > kMaxNameLength)
            Fail("name '" + text + "' is " + std::to_string(text.size()) + " characters long; at most " +
                 std::to_string(kMaxNameLength) + " fit");
        for (const char c : text) {
            // Only bytes 0x20 to 0x7E pass. The cast keeps bytes above 0x7F from reading as
            // negative and slipping under 0x20.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                Fail("name '" + text + "' may hold printable ASCII characters only");
        }
        return text;
    }

    // key=value settings after the name; each key at most once, only known keys.
    std::map<std::string, std::string> Settings(const std::vector<Token>& tokens,
                                                std::initializer_list<const char*> known,
                                                const char* what) const {
        std::map<std::string, std::string> result;
        for (std::size_t k = 2; k < tokens.size(); ++k) {
            const Token& token = tokens[k];
            const std::size_t eq = token.text.find('=');
            // A quoted token, a word without '=', and one starting with '=' are refused. An empty
            // value such as hops= passes here and is judged later by the value parser.
            if (token.quoted || eq == std::string::npos || eq == 0)
                Fail("expected key=value, got '" + token.text + "'");
            std::string key = token.text.substr(0, eq);
            bool isKnown = false;
            for (const char* candidate : known)
                isKnown = isKnown || key == candidate;
            if (!isKnown)
                Fail("unknown setting '" + key + "' for a " + what);
            if (result.count(key))
                Fail("'" + key + "' given twice");
            result.emplace(std::move(key), token.text.substr(eq + 1));
        }
        return result;
    }

    template <std::size_t N>
    std::array<std::uint8_t, N> HexBytes(const std::string& value, const char* key) const {
        std::array<std::uint8_t, N> bytes{};
        // The value must be exactly 2N digits: 8 for a network, 12 for a node. Each pair becomes
        // one byte, the first pair in bytes[0].
        bool ok = value.size() == 2 * N;
        for (std::size_t k = 0; ok && k < N; ++k) {
            const auto [ptr, ec] =
                std::from_chars(value.data() + 2 * k, value.data() + 2 * k + 2, bytes[k], 16);
            // from_chars must consume both digits of the pair and takes no sign or 0x prefix, so
            // "+1" or "0x" fails here.
            ok = ec == std::errc() && ptr == value.data() + 2 * k + 2;
        }
        if (!ok)
            Fail(std::string(key) + " must be " + std::to_string(2 * N) + " hex digits, got '" + value + "'");
        return bytes;
    }

    std::uint16_t HexWord(const std::string& value, const char* key) const {
        unsigned number = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number, 16);
        // At most four digits, so "0004" passes but "00004" fails even though its value fits; five
        // significant digits could not fit 16 bits anyway.
        if (value.empty() || value.size() > 4 || ec != std::errc() || ptr != value.data() + value.size())
            Fail(std::string(key) + " must be 1 to 4 hex digits, got '" + value + "'");
        return static_cast<std::uint16_t>(number);
    }

    std::uint16_t DecimalWord(const std::string& value, const char* key) const {
        unsigned number = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number, 10);
        // An overflow of unsigned shows up in ec. The range check catches values that fit unsigned
        // but not 16 bits, such as "70000".
        if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || number > 0xFFFF)
            Fail(std::string(key) + " must be a whole number from 0 to 65535, got '" + value + "'");
        return static_cast<std::uint16_t>(number);
    }

    double Seconds(const std::string& value, const char* key) const {
        double number = 0.0;
        // The fixed format accepts decimals like "2.5" but no exponent, so "1e3" stops at 'e' and
        // fails the end-pointer check.
        const auto [ptr, ec] =
            std::from_chars(value.data(), value.data() + value.size(), number, std::chars_format::fixed);
        // isfinite refuses "inf" and "nan", which from_chars can produce.
        if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() ||
            !std::isfinite(number) || number < 0.0 || number > kMaxSeconds)
            Fail(std::string(key) + " must be a number of seconds from 0 to 1000000, got '" + value + "'");
        return number;
    }

    // Returns a reference into settings, so the map must outlive its use.
    const std::string& Required(const std::map<std::string, std::string>& settings, const char* key,
                                const std::string& owner) const {
        const auto it = settings.find(key);
        if (it == settings.end())
            Fail(owner + " needs " + key + "=");
        return it->second;
    }

private:
    // Refers to the parser's own file name, so a LineReader must not outlive the ScenarioParser
    // that made it.
    const std::string& m_fileName;
    int m_line;
};

}  // namespace

ScenarioParser::ScenarioParser(std::string fileName) : m_fileName(std::move(fileName)) {}

Scenario ScenarioParser::Parse(std::string_view text) const {
    Scenario scenario;
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // Skips the '\n'. A last line without one ends at text.size(), and a trailing newline adds
        // no empty line.
        pos = end + 1;
        ++lineNumber;

        const LineReader reader(m_fileName, lineNumber);
        // The same limits as ParseFile, applied again for text that is handed to Parse directly.
        if (line.size() > kMaxLineBytes)
            reader.Fail(LineTooLong());
        if (line.find('\0') != std::string_view::npos)
            reader.Fail("the line holds a NUL byte");
        const std::vector<Token> tokens = reader.Tokenize(line);
        // Blank and comment-only lines still advance lineNumber.
        if (tokens.empty())
            continue;
        const Token& keyword = tokens[0];

        if (!keyword.quoted && keyword.text == "server") {
            // A server's services are complete only when the next server starts. So the
            // empty-server check runs here and again after the loop, each time naming the server's
            // own line.
            if (!scenario.servers.empty() && scenario.servers.back().services.empty()) {
                const ScenarioServer& previous = scenario.servers.back();
                throw ScenarioError(m_fileName, previous.line,
                                    "server '" + previous.name + "' has no services");
            }
            ScenarioServer server;
            server.line = lineNumber;
            server.name = reader.Name(tokens, "a server");
            // network and node are required. start defaults to 0 s, and without stop the server
            // never stops.
            const auto settings = reader.Settings(tokens, {"network", "node", "start", "stop"}, "server");
            const std::string owner = "server '" + server.name + "'";
            server.network = reader.HexBytes<4>(reader.Required(settings, "network", owner), "network");
            server.node = reader.HexBytes<6>(reader.Required(settings, "node", owner), "node");
            if (const auto it = settings.find("start"); it != settings.end())
                server.startSeconds = reader.Seconds(it->second, "start");
            if (const auto it = settings.find("stop"); it != settings.end()) {
                server.stopSeconds = reader.Seconds(it->second, "stop");
                // stop must be strictly later than start. Without start, the message shows 0, so
                // stop=0 always fails.
                if (*server.stopSeconds <= server.startSeconds) {
                    const auto start = settings.find("start");
                    reader.Fail("stop=" + it->second + " must come after the server's start (start=" +
                                (start == settings.end() ? std::string("0") : start->second) + ")");
                }
            }
            scenario.servers.push_back(std::move(server));
        } else if (!keyword.quoted && keyword.text == "service") {
            if (scenario.servers.empty())
                reader.Fail("service before any server: put a 'server' line first");
            ScenarioService service;
            service.line = lineNumber;
            service.name = reader.Name(tokens, "a service");
            const auto settings = reader.Settings(tokens, {"type", "socket", "hops", "down"}, "service");
            const std::string owner = "service '" + service.name + "'";
            service.type = reader.HexWord(reader.Required(settings, "type", owner), "type");
            service.socket = reader.HexWord(reader.Required(settings, "socket", owner), "socket");
            if (const auto it = settings.find("hops"); it != settings.end())
                service.hops = reader.DecimalWord(it->second, "hops");
            if (const auto it = settings.find("down"); it != settings.end())
                service.downAfterSeconds = reader.Seconds(it->second, "down");
            // The service joins the most recent server. down is not compared with start here; the
            // scheduler advertises such a service as down from its first round.
            scenario.servers.back().services.push_back(std::move(service));
        } else {
            reader.Fail("unknown keyword '" + keyword.text + "' (expected 'server' or 'service')");
        }
    }

    if (scenario.servers.empty())
        throw ScenarioError(m_fileName, 0, "no servers in the scenario");
    if (scenario.servers.back().services.empty()) {
        const ScenarioServer& last = scenario.servers.back();
        throw ScenarioError(m_fileName, last.line, "server '" + last.name + "' has no services");
    }
    return scenario;
}

Scenario ScenarioParser::ParseFile(const std::string& path) {
    std::error_code ignored;
    // The error code keeps is_directory from throwing. A missing path is reported by the open
    // below instead.
    if (std::filesystem::is_directory(path, ignored))
        throw ScenarioError(path, 0, "is a directory, not a scenario file");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is copied before the message is built, since the following calls may change it.
        const int error = errno;
        throw ScenarioError(path, 0, std::string("cannot open: ") + std::strerror(error));
    }
    // Read in bounded steps, checking the limits and NUL bytes as the text
    // comes, so that an endless or binary source stops at its first bad line.
    std::string content;
    // Starts at 1 and rises at each '\n', matching the numbering Parse uses.
    int lineNumber = 1;
    std::size_t lineBytes = 0;
    char chunk[16384];
    while (in) {
        in.read(chunk, sizeof chunk);
        // The final read is short and sets eof, which ends the loop after its bytes are checked.
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t k = 0; k < got; ++k) {
            if (chunk[k] == '\n') {
                ++lineNumber;
                lineBytes = 0;
                continue;
            }
            if (chunk[k] == '\0')
                throw ScenarioError(path, lineNumber, "the line holds a NUL byte");
            // '\r' counts toward the limit, as it does in Parse. A line of 4097 bytes fails at its
            // 4097th byte, before the chunk is stored.
            if (++lineBytes > kMaxLineBytes)
                throw ScenarioError(path, lineNumber, LineTooLong());
        }
        // Checked after the byte scan, so a NUL or an overlong line in this chunk is reported
        // first. The line number given is where the chunk ended.
        if (content.size() + got > kMaxScenarioBytes)
            throw ScenarioError(
                path, lineNumber,
                "the scenario is larger than " + std::to_string(kMaxScenarioBytes) + " bytes");
        content.append(chunk, got);
    }
    // bad() marks a real read error, unlike the eof and fail flags set by the final short read.
    if (in.bad())
        throw ScenarioError(path, 0, "cannot read the file");
    // The checked text is parsed in full, with the path as the file name in any error message.
    return ScenarioParser(path).Parse(content);
}

}  // namespace demonet
