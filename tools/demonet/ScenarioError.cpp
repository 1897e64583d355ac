/*
 * Builds the what() text from file, line and message, and keeps the three parts apart for callers
 * that want them separately.
 */
#include "tools/demonet/ScenarioError.h"

namespace demonet {

namespace {

std::string Compose(const std::string& fileName, int line, const std::string& message) {
    // A line of 0 marks a fault of the whole file, which gives "FILE: message".
    if (line > 0)
        return fileName + ":" + std::to_string(line) + ": " + message;
    return fileName + ": " + message;
}

}  // namespace

ScenarioError::ScenarioError(const std::string& fileName, int line, const std::string& message)
    : std::runtime_error(Compose(fileName, line, message)),
      m_fileName(fileName),
      m_line(line),
      m_message(message) {}

}  // namespace demonet
