// The time field of the events: RFC 3339 in UTC with milliseconds, cut (not
// rounded) so that an event never shows a time later than it happened, also
// before 1970 where a capture may put its stamps.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tools/monitor/EventFormat.h"

namespace {

TEST(EventTime, IsRfc3339InUtcWithMilliseconds) {
    const struct {
        std::int64_t ns;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1700000000123999999, "2023-11-14T22:13:20.123Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {-1000000000, "1969-12-31T23:59:59.000Z"},
        {951782400000000000, "2000-02-29T00:00:00.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitor::TimeText(c.ns), c.text) << c.ns;
}

}  // namespace
