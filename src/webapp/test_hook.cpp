#include "webapp/test_hook.h"

#include "common/command_texts.h"
#include "common/json_text.h"
#include "webapp/app.h"
#include "webapp/find_bar.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varno::webapp {

namespace {

// Where `widget` is drawn in its window: [x, y, width, height].
nlohmann::json placement(GtkWidget* widget)
{
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    return { x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget) };
}

std::string shell_state(Window& window)
{
    auto& bar = window.find_bar();
    nlohmann::json find { { "count", nullptr }, { "open", bar.is_open() },
        { "rtl", bar.is_right_to_left() }, { "text", bar.text() }, { "css", bar.theme_css() }, { "strip", placement(bar.strip()) } };
    if (auto count = bar.match_count())
        find["count"] = *count;
    nlohmann::json state { { "find", find }, { "view", placement(GTK_WIDGET(window.web_view())) },
        { "zoom", webkit_web_view_get_zoom_level(window.web_view()) } };
    return compact_json(state);
}

// Hands `event` to GTK as if it came from the display, then frees it.
void deliver(GdkEvent* event, GdkWindow* target, GdkDevice* device)
{
    event->any.window = GDK_WINDOW(g_object_ref(target));
    event->any.send_event = TRUE;
    if (device)
        gdk_event_set_device(event, device);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

GdkSeat* default_seat()
{
    return gdk_display_get_default_seat(gdk_display_get_default());
}

// The key that types `keyval` in the display's layouts: its keycode, or 0 when none does.
guint16 keycode_of(guint keyval)
{
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
            keyval, &keys, &count) && count > 0)
        keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    return keycode;
}

// `place`, when given, names the key pressed by what it types in the display's layout: the
// accelerator's key then arrives from that place, as from a layout of another script.
bool press_key(GdkWindow* target, std::string const& accelerator, std::string const& place)
{
    guint keyval = 0;
    GdkModifierType modifiers {};
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
    if (keyval == 0)
        return false;
    guint16 keycode = keycode_of(keyval);
    if (!place.empty()) {
        guint place_keyval = gdk_keyval_from_name(place.c_str());
        keycode = place_keyval == GDK_KEY_VoidSymbol ? 0 : keycode_of(place_keyval);
        if (keycode == 0)
            return false;
    }
    // The press only: a release sent straight after would reach the find entry before the
    // opening bar has realized it, which a real key's later release never does.
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    deliver(event, target, gdk_seat_get_keyboard(default_seat()));
    return true;
}

void scroll_with_control(WebKitWebView* view, GdkScrollDirection direction)
{
    GtkWidget* widget = GTK_WIDGET(view);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.x = gtk_widget_get_allocated_width(widget) / 2.0;
    event->scroll.y = gtk_widget_get_allocated_height(widget) / 2.0;
    event->scroll.state = GDK_CONTROL_MASK;
    event->scroll.direction = direction;
    deliver(event, gtk_widget_get_window(widget), gdk_seat_get_pointer(default_seat()));
}

// The window's frames while a measurement runs: the frame clock ticks once a frame while a tick
// callback is attached, so a long time between two ticks is a time the window's thread was busy.
struct FrameMeter {
    guint tick = 0;
    gint64 last_us = 0;
    gint64 last_cpu_us = 0;
    gint64 longest_us = 0;
    gint64 longest_cpu_us = 0;   // the thread's processor time in the longest frame
    gint64 busiest_cpu_us = 0;   // the most processor time the thread used in one frame
    std::int64_t frames = 0;
    std::int64_t over_50_ms = 0;
};

// Processor time of the calling thread: on a busy machine a long frame may be a wait for a
// processor, which this tells from work.
gint64 thread_cpu_us()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<gint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

constexpr char const* frame_meter_key = "varno-frame-meter";

// Counts the time since the last frame as one frame's.
void note_frame_end(FrameMeter& meter)
{
    gint64 now = g_get_monotonic_time();
    gint64 cpu = thread_cpu_us();
    if (meter.last_us != 0) {
        gint64 gap = now - meter.last_us;
        gint64 used = cpu - meter.last_cpu_us;
        if (gap > meter.longest_us) {
            meter.longest_us = gap;
            meter.longest_cpu_us = used;
        }
        meter.busiest_cpu_us = std::max(meter.busiest_cpu_us, used);
        meter.over_50_ms += gap > 50000 ? 1 : 0;
    }
    meter.last_us = now;
    meter.last_cpu_us = cpu;
}

gboolean on_frame(GtkWidget*, GdkFrameClock*, gpointer data) noexcept
{
    auto* meter = static_cast<FrameMeter*>(data);
    note_frame_end(*meter);
    ++meter->frames;
    return G_SOURCE_CONTINUE;
}

// Starts (replacing a running one) or stops the window's frame meter; the stop's answer is its
// figures, the start's null.
std::optional<std::string> measure_frames(GtkWidget* widget, std::string const& action)
{
    auto* running = static_cast<FrameMeter*>(g_object_get_data(G_OBJECT(widget), frame_meter_key));
    nlohmann::json figures = nullptr;
    if (running) {
        // The frame still open counts too: the call may come before the tick that would end it.
        note_frame_end(*running);
        gtk_widget_remove_tick_callback(widget, running->tick);
        figures = { { "busiest_cpu_ms", running->busiest_cpu_us / 1000.0 }, { "frames", running->frames },
            { "longest_cpu_ms", running->longest_cpu_us / 1000.0 }, { "longest_ms", running->longest_us / 1000.0 },
            { "over_50_ms", running->over_50_ms } };
        g_object_set_data(G_OBJECT(widget), frame_meter_key, nullptr);
    }
    if (action == "start") {
        auto* meter = new FrameMeter;
        g_object_set_data_full(G_OBJECT(widget), frame_meter_key, meter, [](gpointer data) { delete static_cast<FrameMeter*>(data); });
        meter->tick = gtk_widget_add_tick_callback(widget, on_frame, meter, nullptr);
        return "null";
    }
    if (action != "stop")
        return std::nullopt;
    return compact_json(figures);
}

// Arrival times of the calls of one command while "trips" runs.
std::optional<std::vector<gint64>> message_arrivals;
std::string timed_command;

std::string trip_times(std::vector<gint64> const& arrivals)
{
    nlohmann::json times = nlohmann::json::array();
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        times.push_back((arrivals[i] - arrivals[i - 1]) / 1000.0);
    return compact_json(times);
}

// A PNG of the page as WebKit draws it now, answered as base64 text. The driver's own screenshot
// waits for a frame of the GL compositor, which our view (drawn without it) never sends.
void answer_screenshot(WebKitWebView* view, CommandResponder responder)
{
    auto* pending = new CommandResponder(std::move(responder));
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<CommandResponder> responder(static_cast<CommandResponder*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!surface) {
                std::move(*responder).reject(error ? error->message : "no snapshot");
                g_clear_error(&error);
                return;
            }
            std::string png;
            auto status = cairo_surface_write_to_png_stream(surface,
                +[](void* closure, unsigned char const* bytes, unsigned length) noexcept {
                    static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(bytes), length);
                    return CAIRO_STATUS_SUCCESS;
                },
                &png);
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS) {
                std::move(*responder).reject(cairo_status_to_string(status));
                return;
            }
            gchar* text = g_base64_encode(reinterpret_cast<guchar const*>(png.data()), png.size());
            std::move(*responder).resolve(compact_json(nlohmann::json(text)));
            g_free(text);
        },
        pending);
}

std::string string_arg(CommandCall const& call, char const* key)
{
    auto const& args = call.args;
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return {};
    return args[key].get<std::string>();
}

}

void note_message_arrival(std::string_view command)
{
    if (message_arrivals && command == timed_command)
        message_arrivals->push_back(g_get_monotonic_time());
}

void run_test_hook(Window& window, CommandCall& call)
{
    auto name = std::string_view(call.name).substr(test_hook_prefix.size());
    GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    if (!toplevel) {
        std::move(call.responder).reject("the window is not shown");
        return;
    }
    if (name == "key") {
        if (!press_key(toplevel, string_arg(call, "accelerator"), string_arg(call, "place"))) {
            std::move(call.responder).reject("unknown accelerator or place");
            return;
        }
    } else if (name == "scroll") {
        auto direction = string_arg(call, "direction");
        if (direction != "up" && direction != "down") {
            std::move(call.responder).reject("direction must be up or down");
            return;
        }
        scroll_with_control(window.web_view(), direction == "up" ? GDK_SCROLL_UP : GDK_SCROLL_DOWN);
    } else if (name == "close") {
        deliver(gdk_event_new(GDK_DELETE), toplevel, nullptr);
    } else if (name == "frames") {
        auto figures = measure_frames(GTK_WIDGET(window.gtk_window()), string_arg(call, "action"));
        if (!figures) {
            std::move(call.responder).reject("action must be start or stop");
            return;
        }
        std::move(call.responder).resolve(std::move(*figures));
        return;
    } else if (name == "trips") {
        auto action = string_arg(call, "action");
        if (action == "start") {
            message_arrivals.emplace();
            timed_command = string_arg(call, "command");
            std::move(call.responder).resolve("null");
        } else if (action == "stop" && message_arrivals) {
            auto times = trip_times(*message_arrivals);
            message_arrivals.reset();
            std::move(call.responder).resolve(std::move(times));
        } else {
            std::move(call.responder).reject("action must be start, or stop after start");
        }
        return;
    } else if (name == "screenshot") {
        answer_screenshot(window.web_view(), std::move(call.responder));
        return;
    } else if (name == "find_text") {
        window.find_bar().set_text(string_arg(call, "text"));
    } else if (name != "shell_state") {
        std::move(call.responder).reject(command_not_found_text(call.name));
        return;
    }
    std::move(call.responder).resolve(shell_state(window));
}

}
