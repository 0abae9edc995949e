#pragma once

// The page's zoom levels: Ctrl +, Ctrl - and Ctrl+wheel step through this table and stop at its
// ends; Ctrl 0 returns to 1. Free of GTK, so tests read it without a display.
#include <array>

namespace varno::webapp {

inline constexpr std::array<double, 12> zoom_levels { 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5,
    1.75, 2.0, 2.5, 3.0 };
inline constexpr double zoom_level_default = 1.0;

// The next level above `current`, or the highest level when there is none.
constexpr double zoom_level_in(double current)
{
    for (double level : zoom_levels) {
        if (level > current + 0.001)
            return level;
    }
    return zoom_levels.back();
}

// The next level below `current`, or the lowest level when there is none.
constexpr double zoom_level_out(double current)
{
    for (auto it = zoom_levels.rbegin(); it != zoom_levels.rend(); ++it) {
        if (*it < current - 0.001)
            return *it;
    }
    return zoom_levels.front();
}

}
