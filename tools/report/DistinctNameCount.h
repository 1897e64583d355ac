#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "util/KeyedHash.h"

namespace report {

// How many distinct names (ignoring the case of A-Z) were offered, in a fixed
// 24 KiB whatever comes: for the services beyond --max-services, which are
// counted but not stored. Names are told apart by a keyed 64-bit hash drawn
// for each run, so that a stranger on the network cannot choose names that
// count as one. The first kExactNames distinct hashes are kept, so a count up
// to there is exact; beyond it, a HyperLogLog sketch estimates the count
// within about 1 % (one standard error).
class DistinctNameCount {
public:
    static constexpr std::size_t kExactNames = 1024;

    DistinctNameCount();

    void Add(std::string_view name);
    std::uint64_t Count() const;
    // Whether Count is exact rather than an estimate.
    bool Exact() const { return !m_overflowed; }

private:
    static constexpr int kIndexBits = 14;
    static constexpr std::size_t kRegisters = std::size_t{1} << kIndexBits;

    std::uint64_t Estimate() const;

    util::HashKey m_key;
    std::vector<std::uint64_t> m_hashes;  // sorted, while not overflowed
    bool m_overflowed = false;
    std::array<std::uint8_t, kRegisters> m_registers{};
};

}  // namespace report
