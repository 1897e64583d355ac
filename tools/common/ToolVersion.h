#pragma once

#include <string>

namespace tools {

// The build's version, set once in the top-level project().
const char* ZorvikVersion();

// What --version prints for a companion program: its name and version, the
// copyright and the license, as GNU tools print theirs.
std::string VersionText(const char* program);

}  // namespace tools
