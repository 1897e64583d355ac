#pragma once

// Service names chosen to collide in an open-addressing index: what a hostile
// host on the network would advertise against a hash it can compute.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using NameHash = std::function<std::uint64_t(std::string_view)>;

// count distinct printable names, prefix followed by a hex counter, whose
// hash modulo slots (a power of two) lies in [0, run): with linear probing
// they all pile up in one cluster of an index of that many slots or fewer.
std::vector<std::string> CollidingNames(std::size_t count, std::size_t slots, std::size_t run,
                                        const NameHash& hash, const std::string& prefix);

// The list index's former hash: FNV-1a over the text with A-Z folded, its
// upper bits folded into the lower. Needs no secret, so anyone can aim at it.
std::uint64_t FormerFoldedFnv(std::string_view text);
