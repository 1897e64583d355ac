#pragma once

// A row's text kept inside the row when it is short, as every row of a
// report-mode list usually is, and on the heap only when it is not: no heap
// block per row to allocate on insert and to free on Clear. With one
// std::string per row instead, clearing the storm's 50,000 sorted rows took
// 22 to 70 ms instead of 3 to 10 (clear.final_rows.ms).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace afx {

class InlineText {
public:
    static constexpr std::size_t kInlineBytes = 102;  // a 128-byte row in all
    static constexpr std::size_t kMaxBytes = 0xFFFF;

    InlineText() = default;
    InlineText(InlineText&&) noexcept = default;
    InlineText& operator=(InlineText&&) noexcept = default;

    // The size alone tells where the text is, so that a short text is read
    // without touching the heap pointer at the far end of the object.
    std::string_view View() const { return {m_size <= kInlineBytes ? m_inline : m_heap.get(), m_size}; }
    std::size_t Size() const { return m_size; }
    // Replaces bytes [begin, end) with text. False, unchanged, when the result
    // would exceed kMaxBytes or the range lies outside the text.
    bool Replace(std::size_t begin, std::size_t end, std::string_view text);

private:
    std::uint16_t m_size = 0;
    char m_inline[kInlineBytes] = {};
    std::unique_ptr<char[]> m_heap;  // set exactly when m_size > kInlineBytes
};

}  // namespace afx
