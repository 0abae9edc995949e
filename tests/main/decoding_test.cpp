/*
 * Checks how JSON command arguments become typed values, and which exact reply text comes back
 * when they can't. Most cases go through a table whose rows decode their arguments and echo them
 * back. A test sends a call to that table and compares the reply collected by an inbox, which may
 * be filled from another thread. Other tests feed whole page messages to the reader, or build
 * small tables of their own to check name matching and calls that must not run. The tables are
 * sealed after their last row and before the first dispatch.
 */
#include "inbox.h"

#include <gtest/gtest.h>

namespace varno::main {
namespace {

using testing::call_command;
using testing::make_call;
using testing::make_inbox;

// Rows that echo what their decoders produced, so each case shows the decoded value or the text.
CommandTable const& echo_table()
{
    // Built once, on first use, and then shared by the tests that echo. The rows keep no state
    // between calls, so the order of the tests doesn't matter.
    static CommandTable const table = [] {
        CommandTable t;
        // Decoding happens before run, in the order of these statements, and that order decides
        // which argument an error names. With both values wrong, "first" is reported even if
        // "second" comes earlier in the JSON. The lambda captures the locals by reference, so run
        // must call it before the row returns.
        t.add("take_two_integers", [](CommandArgs& args) {
            auto first = args.i64("first");
            auto second = args.i64("second");
            return args.run([&] { return resolve_command_value({ first, second }); });
        });
        t.add("take_optional_integer", [](CommandArgs& args) {
            auto limit = args.opt_i64("limit");
            // Both branches have to be json for the conditional to compile. A default json is
            // null, so an absent limit echoes as null while a limit of 0 echoes as 0.
            return args.run([&] { return resolve_command_value(limit ? nlohmann::json(*limit) : nlohmann::json()); });
        });
        t.add("take_text_and_flag", [](CommandArgs& args) {
            auto text = args.string("text");
            auto flag = args.boolean("flag");
            auto label = args.opt_string("label");
            return args.run([&] {
                // The mixed list becomes a JSON array of three, with null in the last place when
                // no label came. Text "a" and flag true without a label would echo as
                // ["a",true,null].
                return resolve_command_value({ text, flag, label ? nlohmann::json(*label) : nlohmann::json() });
            });
        });
        t.add("take_order_updates", [](CommandArgs& args) {
            auto updates = args.order_updates("updates");
            return args.run([&] { return resolve_command_value(updates); });
        });
        t.add("take_any_request", [](CommandArgs& args) {
            auto request = args.json_value("request");
            return args.run([&] { return resolve_command_value(request); });
        });
        t.seal();
        return t;
    }();
    return table;
}

// One call and its expected reply. When resolved is true, text is the echoed JSON; otherwise it is
// the full rejection message. The pointers refer to string literals, so a case can be copied
// freely.
struct Case {
    char const* name;
    char const* args;
    bool resolved;
    char const* text;
};

void check(Case const& c)
{
    // The checks below sit on the same lines for all cases, so the trace is what tells a failing
    // case from its neighbours.
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    CommandState state;
    // A call that isn't handled, or isn't answered exactly once, comes back as a rejection with a
    // text such as "<not handled>", so it fails the text comparison instead of passing unnoticed.
    auto reply = call_command(echo_table(), state, c.name, c.args);
    EXPECT_EQ(reply.resolved, c.resolved);
    EXPECT_EQ(reply.text, c.text);
}

TEST(Decoding, Integers)
{
    // The limits are the exact i64 range: 9223372036854775807 is accepted and one more is an
    // invalid value, not an invalid type. A number written as a float is refused even when whole,
    // so 5.0 fails, and 1e3 is reported as 1000.0. Null is an error for a required integer but
    // equals a missing key for an optional one. Unknown keys are ignored.
    Case const cases[] = {
        { "take_two_integers", R"({"first":5,"second":-6,"unused":"x"})", true, "[5,-6]" },
        { "take_two_integers", R"({"first":9223372036854775807,"second":-9223372036854775808})", true,
            "[9223372036854775807,-9223372036854775808]" },
        { "take_two_integers", R"({"second":6})", false,
            "invalid args `first` for command `take_two_integers`: command take_two_integers missing required key first" },
        { "take_two_integers", R"({"first":5.0,"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: floating point `5.0`, expected i64" },
        { "take_two_integers", R"({"first":1e3,"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: floating point `1000.0`, expected i64" },
        { "take_two_integers", R"({"first":"5","second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: string \"5\", expected i64" },
        { "take_two_integers", R"({"first":null,"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: null, expected i64" },
        { "take_two_integers", R"({"first":true,"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: boolean `true`, expected i64" },
        { "take_two_integers", R"({"first":[1],"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: sequence, expected i64" },
        { "take_two_integers", R"({"first":1,"second":9223372036854775808})", false,
            "invalid args `second` for command `take_two_integers`: invalid value: integer `9223372036854775808`, expected i64" },
        // Beyond 64 bits nlohmann would read a float; decoding must still see an integer.
        { "take_two_integers", R"({"first":123456789012345678901234,"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid value: integer `123456789012345678901234`, expected i64" },
        { "take_two_integers", R"({"first":-9223372036854775809,"second":6})", false,
            "invalid args `first` for command `take_two_integers`: invalid value: integer `-9223372036854775809`, expected i64" },
        // Two wrong arguments: only the first in decoding order is named.
        { "take_two_integers", R"({"second":"y","first":"x"})", false,
            "invalid args `first` for command `take_two_integers`: invalid type: string \"x\", expected i64" },
        { "take_optional_integer", R"({"limit":null})", true, "null" },
        { "take_optional_integer", R"({})", true, "null" },
        { "take_optional_integer", R"({"limit":0})", true, "0" },
        { "take_optional_integer", R"({"limit":2.5})", false,
            "invalid args `limit` for command `take_optional_integer`: invalid type: floating point `2.5`, expected i64" },
    };
    for (auto const& c : cases)
        check(c);
}

TEST(Decoding, TextBooleanListAndAny)
{
    // Text is kept as sent: padding stays and an empty string counts as present. The inner lists
    // of updates may have differing lengths, even zero, but a wrong element is reported by its own
    // type. The free-form value echoes with sorted keys, because nlohmann's default object is an
    // ordered map, and 100000000000000000000 comes back as the float 1e+20.
    Case const cases[] = {
        { "take_text_and_flag", R"({"text":"  padded ","flag":false})", true, R"(["  padded ",false,null])" },
        { "take_text_and_flag", R"({"text":"","flag":true,"label":"x"})", true, R"(["",true,"x"])" },
        { "take_text_and_flag", R"({"text":"a","flag":1})", false,
            "invalid args `flag` for command `take_text_and_flag`: invalid type: integer `1`, expected a boolean" },
        { "take_text_and_flag", R"({"text":5,"flag":true})", false,
            "invalid args `text` for command `take_text_and_flag`: invalid type: integer `5`, expected a string" },
        { "take_text_and_flag", R"({"text":"a","flag":true,"label":{}})", false,
            "invalid args `label` for command `take_text_and_flag`: invalid type: map, expected a string" },
        { "take_order_updates", R"({"updates":[[1,10],[2],[]]})", true, "[[1,10],[2],[]]" },
        { "take_order_updates", R"({"updates":[1]})", false,
            "invalid args `updates` for command `take_order_updates`: invalid type: integer `1`, expected a sequence" },
        { "take_order_updates", R"({"updates":[[1,"10"]]})", false,
            "invalid args `updates` for command `take_order_updates`: invalid type: string \"10\", expected i64" },
        { "take_any_request", R"({"request":{"z":1,"a":[null,1.5e300]}})", true, R"({"a":[null,1.5e+300],"z":1})" },
        { "take_any_request", R"({"request":null})", true, "null" },
        { "take_any_request", R"({"request":[100000000000000000000]})", true, "[1e+20]" },
        { "take_any_request", R"({})", false,
            "invalid args `request` for command `take_any_request`: command take_any_request missing required key request" },
    };
    for (auto const& c : cases)
        check(c);
}

TEST(Decoding, ArgumentsThatAreNoObject)
{
    // Empty text, an array or a bare string acts like an object without keys: a required argument
    // is missing and an optional one is null. Text that breaks off, like the third case, is blamed
    // on `args` as a whole, before a single argument is looked at.
    Case const cases[] = {
        { "take_two_integers", "", false,
            "invalid args `first` for command `take_two_integers`: command take_two_integers missing required key first" },
        { "take_two_integers", "[1,2]", false,
            "invalid args `first` for command `take_two_integers`: command take_two_integers missing required key first" },
        { "take_two_integers", R"({"first":1,)", false,
            "invalid args `args` for command `take_two_integers`: the arguments are not valid JSON" },
        { "take_optional_integer", "\"text\"", true, "null" },
    };
    for (auto const& c : cases)
        check(c);

    // Nesting is bounded, so nothing that walks a value later can run out of stack.
    auto nested = [](int depth) {
        // The enclosing object adds one level, so a depth of 127 makes 128 levels in total, which
        // must still be accepted.
        return R"({"request":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    CommandState state;
    EXPECT_TRUE(call_command(echo_table(), state, "take_any_request", nested(127)).resolved);
    EXPECT_EQ(call_command(echo_table(), state, "take_any_request", nested(100000)).text,
        "invalid args `args` for command `take_any_request`: the arguments are not valid JSON");

    auto inbox = make_inbox();
    auto call = make_call("take_two_integers", "{}", inbox);
    // make_call sets this to false. With it set, the missing key gets a different explanation,
    // even though the JSON arguments are the same empty object.
    call.bytes_payload = true;
    ASSERT_TRUE(dispatch_command(std::move(call), state, echo_table()));
    // The reply may arrive from another thread, so wait before reading. The size check that
    // follows guards the index and catches a second answer that is already there.
    ASSERT_TRUE(inbox->wait_for(1));
    auto replies = inbox->replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].resolved);
    EXPECT_EQ(replies[0].text,
        "invalid args `first` for command `take_two_integers`: command take_two_integers expected a value for key "
        "first but the IPC call used a bytes payload");
}

TEST(Decoding, NameMatchingIsExact)
{
    CommandTable table;
    table.add("ai_infer", [](CommandArgs&) { return resolve_command_unit(); });
    table.add("update_last_assistant_message", [](CommandArgs&) { return resolve_command_bool(true); });
    table.seal();
    CommandState state;

    // Inside this namespace, testing means varno::testing, which name lookup finds before the
    // global namespace of GoogleTest.
    EXPECT_EQ(testing::call_command(table, state, "ai_infer", "{}").text, "null");
    EXPECT_EQ(testing::call_command(table, state, "update_last_assistant_message", "{}").text, "true");
    // Near misses: other case, a space at either end, one character too few or too many, and the
    // empty name. A lookup that trimmed, folded case or compared only a prefix would accept one of
    // them.
    for (char const* name : { "AI_INFER", "ai_infer ", " ai_infer", "ai_infe", "",
             "update_last_assistant_messages", "update_last_assistant_messag" }) {
        SCOPED_TRACE(name);
        auto inbox = make_inbox();
        auto call = make_call(name, "{}", inbox);
        // std::move is only a cast here. A dispatch that returns false must not have moved from
        // the call, because its responder is still used below.
        EXPECT_FALSE(dispatch_command(std::move(call), state, table));
        // Not handled: the call stays with the caller, unanswered.
        EXPECT_TRUE(call.responder.pending());
        EXPECT_TRUE(inbox->replies().empty());
    }

    // Through the application's table, an unknown name is rejected with the framework's text.
    auto inbox = make_inbox();
    dispatch_or_reject(make_call("AI_INFER", "{}", inbox), state);
    // Read without waiting, so the rejection of an unknown name has to be delivered before
    // dispatch_or_reject returns.
    auto replies = inbox->replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].resolved);
    EXPECT_EQ(replies[0].text, "Command AI_INFER not found");
}

TEST(Decoding, ReadsThePageMessageExactly)
{
    // The number exceeds even the unsigned 64-bit maximum, 18446744073709551615. Its digits must
    // survive reading, so that a later error can quote them exactly instead of a rounded float.
    auto message = read_command_message(R"({"cmd":"get_chapters","args":{"novelId":99999999999999999999}})");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->name, "get_chapters");
    ASSERT_TRUE(is_oversized_integer(message->args["novelId"]));
    EXPECT_EQ(oversized_integer_digits(message->args["novelId"]), "99999999999999999999");

    // Missing args are no fault: the message is still read, with null in their place.
    auto without_args = read_command_message(R"({"cmd":"app_ready"})");
    ASSERT_TRUE(without_args);
    EXPECT_TRUE(without_args->args.is_null());

    // None of these yields a usable command name, so there is nothing to address a rejection to
    // and no message is returned. Broken arguments beside a readable name are treated differently,
    // as a later test shows.
    for (char const* bad : { "", "[]", R"({"cmd":5})", "null", R"({"cmd":"\x"})", R"({"cmd":"x)", "{NaN}" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_command_message(bad));
    }
}

// Pasted text can hold a surrogate without its partner; the page's JSON.stringify writes it as
// an escape that the JSON reader refuses. It reads as U+FFFD, wherever it stands.
TEST(Decoding, LoneSurrogatesReadAsReplacementCharacters)
{
    struct TextCase {
        char const* json;     // the text argument as the page writes it
        char const* expected; // what the command receives, UTF-8
    };
    TextCase const cases[] = {
        { R"("a\ud800b")", "a\uFFFDb" },
        { R"("\uDC00")", "\uFFFD" },                     // a low one alone, capital hex digits
        { R"("end\ud800")", "end\uFFFD" },               // a high one at the end of the text
        { R"("\ud800\u0041")", "\uFFFDA" },              // followed by another escape
        { R"("\udc00\ud800")", "\uFFFD\uFFFD" },         // the partners in the wrong order
        { R"("\ud800\ud83d\ude00")", "\uFFFD\U0001F600" }, // a lone one, then a pair
        { R"("\ud83d\ude00")", "\U0001F600" },            // a pair stays as it is
        { R"("\\ud800")", "\\ud800" },                    // an escaped backslash, then letters
        { R"("\\\ud800\n")", "\\\uFFFD\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        CommandState state;
        // The json field brings its own quotes, so it is pasted in as it stands. The flag is there
        // because the row requires it.
        auto reply = testing::call_command(echo_table(), state, "take_text_and_flag",
            std::string(R"({"flag":true,"text":)") + c.json + "}");
        ASSERT_TRUE(reply.resolved) << reply.text;
        // The reply is an array with the text first. Parsing it compares the decoded characters,
        // however the reply chose to escape them.
        EXPECT_EQ(nlohmann::json::parse(reply.text)[0], c.expected);
    }

    // In a key, in the command's name, and beside a fault that still refuses the call.
    auto message = read_command_message(R"({"cmd":"take\udc00","args":{"\ud800":"x"}})");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->name, "take\uFFFD");
    // The extra parentheses keep the macro from splitting the braces at their comma. The inner
    // pair starts with a string, so nlohmann builds an object with one key, not an array.
    EXPECT_EQ(message->args, (nlohmann::json { { "\uFFFD", "x" } }));
    // Replacing the surrogate must not hide the trailing comma, which still makes the whole text
    // invalid.
    EXPECT_TRUE(parse_command_args(R"({"a":"\ud800",})").is_discarded());
}

TEST(Decoding, AMessageThatNamesItsCommandButIsNoJsonIsRejectedAsSuch)
{
    static int runs = 0; // rows are plain functions
    CommandTable table;
    table.add("take_nothing", [](CommandArgs& args) {
        return args.run([&] {
            ++runs;
            return resolve_command_unit();
        });
    });
    table.seal();
    CommandState const state;
    // The arguments are well formed here and fail only by depth: 200 arrays inside the message
    // object.
    std::string const deep = R"({"cmd":"take_nothing","args":)" + std::string(200, '[') + std::string(200, ']') + "}";
    // The name must be found although the whole text doesn't parse: after the broken args, after a
    // broken key, or before a cut-off end. The fourth case puts brackets and an escaped quote
    // inside a string, where they must not count as structure. 1e400 is valid grammar but
    // overflows a double.
    for (std::string text : { std::string(R"({"cmd":"take_nothing","args":{"a":NaN}})"),
             std::string(R"({"args":{"a":1e400},"cmd":"take_nothing"})"),
             std::string(R"({"cmd":"take_nothing","args":{"a":"\ud800\x"}})"),
             std::string(R"({"cmd":"take_nothing","args":{"a":"}]\"", "b":[{"c":-Infinity}]}})"),
             std::string(R"({"cmd":"take_nothing","args":{)"),
             std::string(R"({"\udc00\q":1,"cmd":"take_nothing","args":{}})"), deep }) {
        SCOPED_TRACE(text);
        auto message = read_command_message(text);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->name, "take_nothing");
        EXPECT_TRUE(message->args.is_discarded());

        // Even a command that reads nothing from the page does not run.
        auto inbox = make_inbox();
        // Built by hand because make_call would parse a text, while the discarded value from the
        // reader is what has to reach dispatch here. Name and args are copied, so message stays
        // usable.
        CommandCall call { .name = message->name, .args = message->args, .bytes_payload = false,
            .responder = inbox->responder(message->name) };
        ASSERT_TRUE(dispatch_command(std::move(call), state, table));
        ASSERT_TRUE(inbox->wait_for(1));
        auto replies = inbox->replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_FALSE(replies[0].resolved);
        EXPECT_EQ(replies[0].text, "invalid args `args` for command `take_nothing`: the arguments are not valid JSON");
        // The counter is never reset, so a run in an earlier round would show up here as well.
        EXPECT_EQ(runs, 0);
    }
}

TEST(Decoding, ErrorTextsKeepEveryCharacterOfTheName)
{
    struct NameCase {
        std::string name;
        std::string shown;
    };
    NameCase const cases[] = {
        { std::string("get\0novels", 10), "get\\u0000novels" },
        { "tab\there\x7f", "tab\\u0009here\\u007f" },
        { "back\\slash", "back\\\\slash" },
        { "ai_infer ", "ai_infer " },
        { "نموذج", "نموذج" },
    };
    CommandState state;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shown);
        auto inbox = make_inbox();
        dispatch_or_reject(make_call(c.name, "{}", inbox), state);
        auto replies = inbox->replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].text, "Command " + c.shown + " not found");
    }
    auto message = read_command_message(R"({"cmd":"a\u0000b","args":{}})");
    ASSERT_TRUE(message);
    // The escape belongs to error texts only: the name itself holds a real zero byte, three
    // characters in all.
    EXPECT_EQ(message->name, std::string("a\0b", 3));
}

}
}
