/*
 * Checks how the result of a command becomes the one reply its caller gets. The first tests turn
 * answers into text directly; the later ones register small handlers in a table, seal it, and send
 * calls through it, with an inbox collecting the replies. Together they pin the exact JSON, the
 * rule of one reply for each call, the order in which lane, long and immediate rows run, and the
 * rejections for missing arguments or state.
 */
#include "inbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace varno::main {
namespace {

using testing::call_command;
using testing::make_call;
using testing::make_inbox;

// The envelope keeps success, data, error in that order, while object keys inside data are sorted
// at each depth. Arrays are left alone, so [3,1,2] stays as it is.
TEST(Answers, EnvelopeKeepsItsOrderAndSortsData)
{
    nlohmann::json record = nlohmann::json::object();
    record["title"] = "t";
    record["id"] = 7;
    record["nested"] = { { "z", 1 }, { "a", nlohmann::json::array({ 3, 1, 2 }) } };

    struct Case {
        CommandResponse response;
        char const* json;
    };
    Case const cases[] = {
        { CommandResponse::ok(), R"({"success":true,"data":null,"error":null})" },
        { CommandResponse::ok(record), R"({"success":true,"data":{"id":7,"nested":{"a":[3,1,2],"z":1},"title":"t"},"error":null})" },
        { CommandResponse::failure("فشل إنشاء الفصل"), R"({"success":false,"data":null,"error":"فشل إنشاء الفصل"})" },
        { CommandResponse { .success = false, .data = 3, .error = "quote \" here" },
            R"({"success":false,"data":3,"error":"quote \" here"})" },
        // Invalid UTF-8 is replaced, never thrown.
        { CommandResponse::ok(std::string("a\xff")), "{\"success\":true,\"data\":\"a\xef\xbf\xbd\",\"error\":null}" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(response_to_json(c.response), c.json);
        // A failure envelope is still a resolved reply: the command ran and reports its own
        // outcome, which is a different thing from a rejected call.
        auto answer = resolve_command_result(c.response);
        auto reply = std::move(answer).take_reply();
        EXPECT_TRUE(reply.resolved);
        EXPECT_EQ(reply.text, c.json);
    }
}

TEST(Answers, KindsOtherThanBodyResponse)
{
    struct Case {
        CommandAnswer answer;
        bool resolved;
        char const* text;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // Not const, because take_reply consumes the answer it is called on. A whole double keeps its
    // fraction, 16.0 and not 16, and NaN and the infinities become null, since JSON has no number
    // for them.
    Case cases[] = {
        { resolve_command_flag(false), true, R"({"success":false,"data":false,"error":null})" },
        { resolve_command_flag(true), true, R"({"success":true,"data":true,"error":null})" },
        { resolve_command_unit(), true, "null" },
        { resolve_command_bool(false), true, "false" },
        { resolve_command_value({ { "total", 1929903008 }, { "downloaded", 0 } }), true, R"({"downloaded":0,"total":1929903008})" },
        { respond_f64_result(16.0), true, "16.0" },
        { respond_f64_result(15.5), true, "15.5" },
        { respond_f64_result(std::nan("")), true, "null" },
        { respond_f64_result(-inf), true, "null" },
        { reject_command("unknown action: x"), false, "unknown action: x" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reply = std::move(c.answer).take_reply();
        EXPECT_EQ(reply.resolved, c.resolved);
        EXPECT_EQ(reply.text, c.text);
    }
}

// Three responders, three replies. The first is used up by resolve, so the later reject and the
// move add nothing. The second is destroyed unanswered and rejects with a text naming its command.
// The third is moved from, and its emptied original stays silent when destroyed.
TEST(Answers, ResponderAnswersExactlyOnce)
{
    auto inbox = make_inbox();
    {
        auto responder = inbox->responder("first_command");
        EXPECT_TRUE(responder.pending());
        std::move(responder).resolve("1");
        EXPECT_FALSE(responder.pending());
        std::move(responder).reject("again");  // nothing left to deliver through
        auto moved = std::move(responder);
    }
    { auto dropped = inbox->responder("second_command"); }
    {
        auto original = inbox->responder("third_command");
        auto moved = std::move(original);
        std::move(moved).resolve("3");
    }
    auto replies = inbox->replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].text, "1");
    EXPECT_FALSE(replies[1].resolved);
    EXPECT_EQ(replies[1].text, dropped_call_text("second_command"));
    EXPECT_EQ(replies[2].text, "3");
}

// Atomic because a spawned operation may run on another thread than the test.
std::atomic<int> operations_run { 0 };

TEST(Answers, EveryRouteAnswersOnce)
{
    CommandTable table;
    // An exception thrown by the operation becomes a rejection carrying its message.
    table.add("throws_inside", [](CommandArgs& args) -> CommandAnswer {
        return args.run([]() -> CommandAnswer { throw std::runtime_error("disk on fire"); });
    });
    // Promises a later answer without spawning anything; the caller is still answered, with a
    // rejection.
    table.add("forgets_to_spawn", [](CommandArgs&) { return CommandAnswer::later(); });
    table.add("spawns_its_own", [](CommandArgs& args) {
        return args.spawn([] {
            ++operations_run;
            return resolve_command_unit();
        });
    });
    // The value read here is ignored, yet the missing key alone has to reject the call and keep
    // the spawned operation from running. That is why the counter ends at 1, raised only by
    // spawns_its_own.
    table.add("spawn_after_failure", [](CommandArgs& args) {
        args.i64("needed");
        return args.spawn([] {
            ++operations_run;
            return resolve_command_unit();
        });
    });
    table.add_task("decoded_in_task", [](CommandArgs& args) {
        auto name = args.string("filename");
        // The lambda holds name by reference, so it depends on run finishing before this handler
        // returns.
        return args.run([&] { return resolve_command_value(name); });
    });
    table.seal();
    CommandState state;

    struct Case {
        char const* name;
        char const* args;
        bool resolved;
        std::string text;
    };
    Case const cases[] = {
        { "throws_inside", "{}", false, "disk on fire" },
        { "forgets_to_spawn", "{}", false, "a task answer was requested where none can be deferred" },
        { "spawns_its_own", "{}", true, "null" },
        { "spawn_after_failure", "{}", false,
            "invalid args `needed` for command `spawn_after_failure`: command spawn_after_failure missing required key needed" },
        { "decoded_in_task", R"({"filename":"a.txt"})", true, "\"a.txt\"" },
        { "decoded_in_task", "{}", false,
            "invalid args `filename` for command `decoded_in_task`: command decoded_in_task missing required key filename" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = call_command(table, state, c.name, c.args);
        EXPECT_EQ(reply.resolved, c.resolved);
        EXPECT_EQ(reply.text, c.text);
    }
    EXPECT_EQ(operations_run.load(), 1);
}

// Guards marks, which rows on different threads append to.
std::mutex marks_mutex;
std::vector<std::int64_t> marks;

// Shared by the lane, long and immediate rows, so only the way it was added to the table differs
// between them.
CommandAnswer mark(CommandArgs& args)
{
    auto n = args.i64("n");
    return args.run([&] {
        std::lock_guard lock(marks_mutex);
        marks.push_back(n);
        return resolve_command_unit();
    });
}

// Lane rows run one after the other in call order, away from the caller; a long row starts after
// the lane rows called before it; a row that answers at once does; and a call read on the lane
// itself keeps its place there instead of going to the back of the queue.
TEST(Answers, RoutesKeepTheCallOrder)
{
    CommandTable table;
    table.add("mark_in_lane", mark);
    table.add_long("mark_on_long_pool", mark);
    table.add_now("mark_at_once", mark);
    table.seal();
    CommandState state;
    auto inbox = make_inbox();
    auto dispatch = [&](char const* name, int n) {
        ASSERT_TRUE(dispatch_command(make_call(name, "{\"n\":" + std::to_string(n) + "}", inbox), state, table));
    };

    std::promise<void> release;
    // Occupies the lane until release is set, so everything dispatched below queues up first and
    // the order is not left to timing. The wait is bounded to keep a failing test from hanging.
    // Sharing the future makes the closure copyable.
    command_lane().submit([held = release.get_future().share()] { held.wait_for(std::chrono::seconds(30)); });
    dispatch("mark_in_lane", 1);
    dispatch("mark_on_long_pool", 2);
    // This dispatch happens on the lane, after 4 has already been queued from the test's thread.
    // Run in place, 3 still comes before 4; sent to the back of the queue, it would come after.
    command_lane().submit([&] { dispatch("mark_in_lane", 3); });
    dispatch("mark_in_lane", 4);
    dispatch("mark_at_once", 0);
    EXPECT_EQ(inbox->replies().size(), 1u);   // only the row that answers at once
    release.set_value();
    // Also keeps the locals alive that the queued closure refers to until it has dispatched its
    // call.
    ASSERT_TRUE(inbox->wait_for(5));

    std::lock_guard lock(marks_mutex);
    // Position of n in the order of execution. Row 2 is only held to come after 1; it may run
    // before, between or after 3 and 4.
    auto at = [&](std::int64_t n) { return std::find(marks.begin(), marks.end(), n) - marks.begin(); };
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(at(0), 0);
    EXPECT_LT(at(1), at(3));
    EXPECT_LT(at(3), at(4));
    EXPECT_LT(at(1), at(2));
}

// Stands in for the application: events are dropped and calls to app_ready are counted.
class RecordingApp : public AppHandle {
public:
    void emit(std::string_view, std::string) override { }
    void app_ready() override { ++ready_calls; }
    std::atomic<int> ready_calls { 0 };
};

// Has no content because state is looked up by type; the handler only checks that a pointer
// arrives.
struct SomeDb { };

TEST(Answers, ValuesThePageDoesNotSend)
{
    CommandTable table;
    table.add("needs_some_db", [](CommandArgs& args) {
        auto id = args.i64("id");
        auto* db = args.state<SomeDb>();
        return args.run([&] { return resolve_command_bool(db != nullptr && id == 1); });
    });
    table.seal();

    // With nothing managed, the handler's valid id does not help: the missing state rejects the
    // call before the operation could see a null pointer.
    CommandState empty;
    EXPECT_EQ(call_command(table, empty, "needs_some_db", R"({"id":1})").text,
        "state not managed for field `db` on command `needs_some_db`. You must call `.manage()` before using this command");
    EXPECT_EQ(call_command(command_table(), empty, "app_ready", "{}").text,
        "state not managed for field `app` on command `app_ready`. You must call `.manage()` before using this command");

    CommandState state;
    auto app = std::make_shared<RecordingApp>();
    // The application has its own setter, while other state goes through manage; both must be in
    // place before a call needs them.
    state.set_app(app);
    state.manage(std::make_shared<SomeDb>());
    EXPECT_EQ(call_command(table, state, "needs_some_db", R"({"id":1})").text, "true");
    // A command that reads no arguments accepts an array where the others get an object.
    auto ready = call_command(command_table(), state, "app_ready", "[]");
    EXPECT_TRUE(ready.resolved);
    EXPECT_EQ(ready.text, "null");
    EXPECT_EQ(app->ready_calls.load(), 1);
}

}
}
