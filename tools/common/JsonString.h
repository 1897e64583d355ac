#pragma once

// JSON string literals for what the companion programs write (RFC 8259): the
// output always parses, whatever bytes a service name holds.

#include <string>
#include <string_view>

namespace tools {

// Appends text (8-bit, read as Windows-1252 as the window shows it) as a JSON
// string, quotes included: " and \ escaped, every control character (C0, DEL
// and C1) as \n, \r, \t or \u00XX, everything else as UTF-8. The name's bytes
// can be told apart exactly: two different names never give the same string.
void AppendJsonString(std::string& out, std::string_view windows1252);

// The same for text that should be UTF-8 (a path, an interface, a message):
// valid characters are kept, control characters escaped, and each byte that
// is not part of a valid UTF-8 sequence becomes U+FFFD.
void AppendJsonUtf8String(std::string& out, std::string_view utf8);

// AppendJsonString into a string of its own.
std::string JsonString(std::string_view windows1252);

}  // namespace tools
