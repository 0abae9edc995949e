/*
 * Runs a table of candidate names through is_valid_event_name and compares each verdict with the
 * expected one; the empty name, a space, a dot, an exclamation mark and Arabic letters are
 * refused.
 */
#include "webapp/app.h"

#include <gtest/gtest.h>

TEST(EventNames, AllowLettersDigitsAndFourMarks)
{
    struct Case {
        char const* name;
        bool valid;
    };
    Case const cases[] = {
        { "backend-ready", true },
        { "model-download-progress", true },
        { "app:ns/ev_1", true },
        { "", false },
        { "ai chunk", false },
        { "ai.chunk", false },
        { "ready!", false },
        { "حدث", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(varno::webapp::is_valid_event_name(c.name), c.valid);
    }
}
