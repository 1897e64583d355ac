/*
 * Gives a readable name for a SAP service type from a fixed table sorted by type. The table is
 * searched by halves, and a compile-time check refuses a table that is out of order or holds a
 * type twice, which the search would otherwise miss or match arbitrarily. A type not in the table
 * gets an empty name.
 */
#include "sap/ServiceTypeNames.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sap {

namespace {

// One table entry. The names are string literals, so the views never dangle.
struct TypeName {
    std::uint16_t type;
    std::string_view name;
};

// The types that public SAP references agree on and that networks commonly
// advertise, ascending by type. A type that one vendor used for several
// products, or that references name differently, is left out: no name is
// better than a wrong one.
constexpr std::array kTypeNames = {
    TypeName{0x0001, "User"},
    TypeName{0x0002, "User Group"},
    TypeName{0x0003, "Print Queue"},
    TypeName{0x0004, "File Server"},
    TypeName{0x0005, "Job Server"},
    TypeName{0x0006, "Gateway"},
    TypeName{0x0007, "Print Server"},
    TypeName{0x0008, "Archive Queue"},
    TypeName{0x0009, "Archive Server"},
    TypeName{0x000A, "Job Queue"},
    TypeName{0x000B, "Administration"},
    TypeName{0x0017, "Diagnostics"},
    TypeName{0x0020, "NetBIOS"},
    TypeName{0x0021, "SNA Gateway"},
    TypeName{0x0023, "Asynchronous Gateway"},
    TypeName{0x0024, "Remote Bridge Server"},
    TypeName{0x0026, "Bridge Server"},
    TypeName{0x0027, "TCP/IP Gateway"},
    TypeName{0x002D, "Time Server"},
    TypeName{0x0047, "Advertising Print Server"},
    TypeName{0x004B, "Btrieve Server"},
    TypeName{0x004C, "SQL Server"},
    TypeName{0x0053, "Print Queue User"},
    TypeName{0x0098, "Access Server"},
    TypeName{0x0107, "Remote Console"},
    TypeName{0x0111, "Test Server"},
    TypeName{0x0133, "Naming Services Domain"},
    TypeName{0x0154, "Named Pipe Server"},
    TypeName{0x0166, "Network Management"},
    TypeName{0x0233, "Management Agent"},
    TypeName{0x024E, "Remote Access Server"},
    TypeName{0x026A, "Management Console"},
    TypeName{0x026B, "Time Synchronisation Server"},
    TypeName{0x0278, "Directory Tree"},
    TypeName{0x027B, "Management Agent"},
    TypeName{0x030C, "Network Printer Interface"},
    TypeName{0x0640, "Windows RPC and Gateway Services"},
    TypeName{0x064E, "Internet Information Server"},
    TypeName{0x067B, "Windows File and Print Sharing"},
    TypeName{0x067C, "Windows File and Print Sharing"},
    TypeName{0xFFFF, "Any Service"},
};

constexpr bool Ascending() {
    // The comparison is strict: two equal neighbours fail the check just as a descending pair
    // does.
    for (std::size_t i = 1; i < kTypeNames.size(); ++i)
        if (kTypeNames[i - 1].type >= kTypeNames[i].type)
            return false;
    return true;
}
static_assert(Ascending(), "the table is searched by halves: keep it ascending, each type once");

}  // namespace

std::string_view ServiceTypeName(std::uint32_t type) {
    // lower_bound finds the first entry whose type is not below the one asked for; it counts as a
    // match only if the types are equal.
    const auto found =
        std::lower_bound(kTypeNames.begin(), kTypeNames.end(), type,
                         [](const TypeName& entry, std::uint32_t t) { return entry.type < t; });
    // Example: 0x0004 finds "File Server". 0x0010 lands on 0x0017 and so gives an empty view, as
    // does any value above 0xFFFF, which runs off the end.
    return found != kTypeNames.end() && found->type == type ? found->name : std::string_view{};
}

}  // namespace sap
