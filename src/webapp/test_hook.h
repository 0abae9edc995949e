#pragma once

// Hooks for the end-to-end tests, offered to the page only in an automation session
// (--automation). WebDriver cannot press keys or turn the wheel at the GTK level, so the hooks
// feed the window the same GDK events the user's keys, wheel and close button would:
//   "automation:key" {accelerator, place?}  a key press, e.g. "<Control>f", "Escape",
//                                   "<Shift>Return", "<Control>plus", "<Control>0"; with place
//                                   ("f") the key arrives from where the display's layout
//                                   types that, as Ctrl+ب does from an Arabic layout
//   "automation:scroll" {direction} a Ctrl+wheel notch over the page, "up" or "down"
//   "automation:close"              the window manager's close request
//   "automation:find_text" {text}   the find bar's entry text, as typed
//   "automation:shell_state"        the state below
// Each answers the shell's state: {"find":{"count":n|null,"open":b,"rtl":b,"text":s},"zoom":z}.
//   "automation:frames" {action}    "start" times the window's frames from now on; "stop" ends
//                                   that and answers {"busiest_cpu_ms","frames","longest_cpu_ms",
//                                   "longest_ms","over_50_ms"}: the frames the window's frame
//                                   clock ticked, the longest time between two (how long the
//                                   window went without a frame) with the processor time its
//                                   thread used in it, the most processor time it used in one
//                                   frame, and the frames longer than 50 ms (bench/window).
//   "automation:screenshot"         a PNG of the page as drawn now, as base64 text
//   "automation:trips" {action, command?}  "start" notes when each later call of `command`
//                                   arrives; "stop" ends that and answers the times between
//                                   consecutive arrivals in milliseconds, [x, …]: for calls the
//                                   page sends one after the other, each is one round trip,
//                                   timed finer than the page's own clock (1 ms) can.
#include <string_view>

namespace varno {
struct CommandCall;
}

namespace varno::webapp {

class Window;

inline constexpr std::string_view test_hook_prefix = "automation:";

inline bool is_test_hook(std::string_view command)
{
    return command.starts_with(test_hook_prefix);
}

// Main thread only; answers the call.
void run_test_hook(Window& window, CommandCall& call);

// Main thread only: called for every call of the page in an automation session.
void note_message_arrival(std::string_view command);

}
