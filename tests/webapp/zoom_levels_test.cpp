#include "webapp/zoom_levels.h"

#include <gtest/gtest.h>

namespace varno::webapp {
namespace {

TEST(ZoomLevels, StepThroughTheTableAndStopAtItsEnds)
{
    struct Case { double current, in, out; };
    constexpr Case cases[] = {
        { 1.0, 1.1, 0.9 },
        { 1.1, 1.25, 1.0 },
        { 0.5, 0.67, 0.5 },    // the lowest level stays
        { 3.0, 3.0, 2.5 },     // the highest level stays
        { 1.05, 1.1, 1.0 },    // a level between two steps goes to its neighbours
        { 1.0999999, 1.25, 1.0 },  // a level read back with rounding counts as the level itself
        { 0.2, 0.5, 0.5 },     // a level outside the table comes back inside it
        { 7.0, 3.0, 3.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_DOUBLE_EQ(zoom_level_in(c.current), c.in);
        EXPECT_DOUBLE_EQ(zoom_level_out(c.current), c.out);
    }
}

}
}
