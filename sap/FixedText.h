#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace sap {

// Text of at most N bytes kept inside the object that holds it: the address
// text of a record is always 26 characters, and sorting 100,000 rows by it
// should not chase a heap block from every record it compares. Assigning a
// longer text keeps its first N bytes.
template <std::size_t N>
class FixedText {
    static_assert(N < 256);

public:
    FixedText() = default;
    // Any text stands for it: a string, a view, a literal.
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    FixedText(const Text& text) {  // NOLINT(google-explicit-constructor)
        Assign(text);
    }
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    FixedText& operator=(const Text& text) {
        Assign(text);
        return *this;
    }

    operator std::string_view() const { return {m_text.data(), m_size}; }  // NOLINT
    std::string_view view() const { return *this; }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const FixedText& text) { return out << text.view(); }

private:
    void Assign(std::string_view text) {
        m_size = static_cast<unsigned char>(text.size() < N ? text.size() : N);
        if (m_size > 0) std::memcpy(m_text.data(), text.data(), m_size);
    }

    unsigned char m_size = 0;
    std::array<char, N> m_text{};
};

}  // namespace sap
