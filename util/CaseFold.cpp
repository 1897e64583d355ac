#include "util/CaseFold.h"

#include <algorithm>
#include <cstring>

namespace util {

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common) {
        // Equal bytes are equal after folding too: pass over identical runs
        // eight bytes at a time (sorting compares long common prefixes, such
        // as addresses on one network).
        std::uint64_t wordA = 0, wordB = 0;
        if (common - i >= sizeof wordA) {
            std::memcpy(&wordA, a.data() + i, sizeof wordA);
            std::memcpy(&wordB, b.data() + i, sizeof wordB);
            if (wordA == wordB) {
                i += sizeof wordA;
                continue;
            }
        }
        const int diff =
            static_cast<unsigned char>(FoldAscii(a[i])) - static_cast<unsigned char>(FoldAscii(b[i]));
        if (diff != 0)
            return diff;
        ++i;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace util
