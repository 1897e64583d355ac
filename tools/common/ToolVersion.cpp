#include "tools/common/ToolVersion.h"

namespace tools {

const char* ZorvikVersion() { return ZORVIK_VERSION; }

std::string VersionText(const char* program) {
    return std::string(program) + " " + ZORVIK_VERSION +
           "\n"
           "Copyright (c) The Zorvik developers\n"
           "License: MIT <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace tools
