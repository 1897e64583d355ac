// The service types named in words: the common ones by their usual names,
// every other type without a name.

#include <cstdint>

#include <gtest/gtest.h>

#include "sap/ServiceTypeNames.h"

namespace {

TEST(ServiceTypeNames, CommonTypesHaveTheirNamesAndOthersNone) {
    const struct {
        std::uint32_t type;
        const char* name;
    } cases[] = {
        {0x0003, "Print Queue"},
        {0x0004, "File Server"},
        {0x0007, "Print Server"},
        {0x0047, "Advertising Print Server"},
        {0x0278, "Directory Tree"},
        {0x026B, "Time Synchronisation Server"},
        {0x0000, ""},
        {0x0618, ""},
        {0xFFFE, ""},
        {0x10004, ""},  // only the 16 bits of the wire are a type
    };
    for (const auto& c : cases)
        EXPECT_EQ(sap::ServiceTypeName(c.type), c.name) << std::hex << c.type;

    // Every name fits a CSV field unquoted and a terminal as it is.
    for (std::uint32_t type = 0; type <= 0xFFFF; ++type)
        for (char c : sap::ServiceTypeName(type))
            ASSERT_TRUE(c >= 0x20 && c < 0x7F && c != ',' && c != '"') << std::hex << type;
}

}  // namespace
