#include "tools/report/DistinctNameCount.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace report {

DistinctNameCount::DistinctNameCount() : m_key(util::RandomHashKey()) { m_hashes.reserve(kExactNames); }

void DistinctNameCount::Add(std::string_view name) {
    const std::uint64_t hash = util::FoldedSipHash(m_key, name);
    const std::size_t index = hash >> (64 - kIndexBits);
    // The position of the first 1 bit in the rest; all zero counts as the longest run.
    const std::uint64_t rest = hash << kIndexBits;
    const int rank = rest == 0 ? 64 - kIndexBits + 1 : std::countl_zero(rest) + 1;
    if (m_registers[index] < rank)
        m_registers[index] = static_cast<std::uint8_t>(rank);

    if (m_overflowed)
        return;
    const auto at = std::lower_bound(m_hashes.begin(), m_hashes.end(), hash);
    if (at != m_hashes.end() && *at == hash)
        return;
    if (m_hashes.size() == kExactNames) {
        m_overflowed = true;
        std::vector<std::uint64_t>().swap(m_hashes);
        return;
    }
    m_hashes.insert(at, hash);  // within the room reserved: cannot throw
}

std::uint64_t DistinctNameCount::Count() const { return m_overflowed ? Estimate() : m_hashes.size(); }

std::uint64_t DistinctNameCount::Estimate() const {
    const double m = static_cast<double>(kRegisters);
    double sum = 0;
    std::size_t zeros = 0;
    for (std::uint8_t value : m_registers) {
        sum += std::ldexp(1.0, -value);
        zeros += value == 0;
    }
    const double alpha = 0.7213 / (1 + 1.079 / m);
    double estimate = alpha * m * m / sum;
    // Below 2.5 m the raw estimate is biased; counting the empty registers is not.
    if (estimate <= 2.5 * m && zeros > 0)
        estimate = m * std::log(m / static_cast<double>(zeros));
    // More than were counted exactly, whatever the sketch says.
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(estimate)), kExactNames + 1);
}

}  // namespace report
