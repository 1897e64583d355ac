#include "framework/InlineText.h"

#include <cstring>

namespace afx {

namespace {
// memcpy that also takes the null data of an empty view.
void CopyBytes(char* to, const char* from, std::size_t n) {
    if (n > 0) {
        std::memcpy(to, from, n);
    }
}
}  // namespace

bool InlineText::Replace(std::size_t begin, std::size_t end, std::string_view text) {
    const std::string_view old = View();
    if (begin > end || end > old.size()) {
        return false;
    }
    const std::size_t size = old.size() - (end - begin) + text.size();
    if (size > kMaxBytes) {
        return false;
    }
    // Built aside first: text may be a view into this very text.
    std::unique_ptr<char[]> heap;
    char aside[kInlineBytes];
    char* out = size <= kInlineBytes ? aside : (heap = std::make_unique<char[]>(size)).get();
    CopyBytes(out, old.data(), begin);
    CopyBytes(out + begin, text.data(), text.size());
    CopyBytes(out + begin + text.size(), old.data() + end, old.size() - end);
    if (heap) {
        m_heap = std::move(heap);
    } else {
        CopyBytes(m_inline, aside, size);
        m_heap.reset();
    }
    m_size = static_cast<std::uint16_t>(size);
    return true;
}

}  // namespace afx
