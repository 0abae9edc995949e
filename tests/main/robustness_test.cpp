/*
 * Sends random arguments to the commands of the table, except the download, and requires one reply
 * to each call: JSON when resolved, some text when rejected. random_args builds an object mostly
 * from typed_value, which gets past argument decoding often enough to reach the databases, and now
 * and then from random_value, which tests the decoding itself. All commands share one state and
 * one generator, so rows changed by an early call are seen by later ones, and adding a draw
 * anywhere changes all that follow.
 */
#include "inbox.h"

#include "common/temp_data_home.h"
#include "db/connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace varno::main {
namespace {

using nlohmann::json;

// Drops events, so the replies in the inbox are the only output the test looks at.
class QuietApp : public AppHandle {
public:
    void emit(std::string_view, std::string) override { }
    void app_ready() override { }
};

// Every argument key the commands read, so that random objects often hit real keys.
constexpr char const* known_keys[] = { "novelId", "chapterId", "paragraphId", "versionId", "critiqueId", "entryId",
    "convId", "id", "title", "language", "newTitle", "newNumber", "chapterNumber", "paragraphNumber", "text",
    "newText", "updates", "ctype", "paraId", "label", "limit", "offset", "q", "skipped", "lang", "section",
    "content", "phrase", "fromDate", "toDate", "user", "assistant", "query", "request", "novelName", "name",
    "novelType", "filename", "unusedKey" };

// JSON text of a random value: right and wrong types, integer edges, fractions, exponents,
// numbers beyond 64 bits and nesting.
std::string random_value(std::mt19937_64& random, int depth = 0)
{
    // Kept as JSON text, not as json values, so that spellings such as 5.0, 1e3 or -0 reach the
    // command's parser as written.
    static constexpr char const* atoms[] = { "null", "true", "false", "0", "1", "-1", "5.0", "1e3", "2.5", "-0",
        "9223372036854775807", "-9223372036854775808", "9223372036854775808", "18446744073709551616",
        "-99999999999999999999", "1E-7", "\"\"", "\"5\"", "\"  نص \"", "\"ar\"", "\"en\"", "\"\\u0000\"",
        "\"../x\"", "\"a/b\"", "\"2026-01-01\"", "{}", "[]", "[[1,2],[3]]", "[[1]]", "[[\"1\",2]]", "[1,2]" };
    // Kinds 0 to 8 take an atom, 9 any 64-bit integer, 10 a small number, 11 an array and 12 an
    // object. At depth 3 the range ends at 10, which rules out both containers and so bounds the
    // recursion.
    std::uniform_int_distribution<int> pick(0, depth < 3 ? 12 : 10);
    int kind = pick(random);
    if (kind <= 8)
        return atoms[std::uniform_int_distribution<std::size_t>(0, std::size(atoms) - 1)(random)];
    if (kind == 9)
        return std::to_string(static_cast<std::int64_t>(random()));
    if (kind == 10)
        return std::to_string(std::uniform_int_distribution<int>(0, 60)(random));
    std::string text = kind == 11 ? "[" : "{";
    int count = std::uniform_int_distribution<int>(0, 3)(random);
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        // Keys are drawn independently, so one object may hold the same key twice.
        if (kind == 12)
            text += json(known_keys[random() % std::size(known_keys)]).dump() + ':';
        text += random_value(random, depth + 1);
    }
    return text + (kind == 11 ? "]" : "}");
}

// A value of the type the key usually takes: integers near the ids that exist, texts, a flag,
// an order list.
std::string typed_value(std::string_view key, std::mt19937_64& random)
{
    static constexpr char const* texts[] = { "\"\"", "\"n\"", "\"ar\"", "\"en\"", "\"novel\"", "\"فصل\"", "\" \"",
        "\"2026-12-17\"", "\"###NOVEL x\\n###CHAPTER y\\n###PARAG z\"", "\"%_\"" };
    if (key == "skipped")
        return random() % 2 ? "true" : "false";
    // The second entry is one number short of a pair, as in [[3,1],[2]].
    if (key == "updates")
        return "[[" + std::to_string(random() % 4) + "," + std::to_string(random() % 4) + "],[2]]";
    if (key == "request")
        return random_value(random);
    // "id" needs its own test because the suffix is the capitalised "Id". The range -1 to 4 holds
    // the first ids of a new table as well as -1 and 0.
    bool integer = key.ends_with("Id") || key == "id" || key.ends_with("Number") || key == "limit" || key == "offset";
    if (integer)
        return std::to_string(std::uniform_int_distribution<int>(-1, 4)(random));
    return texts[random() % std::size(texts)];
}

// One call in 20 gets text that is broken JSON or not an object. Otherwise each key is left out
// one time in ten, and one in ten of those kept gets a random value, so about 0.9 * 0.9 = 81% of
// the keys arrive with their usual type.
std::string random_args(std::mt19937_64& random)
{
    static constexpr char const* raw[] = { "", "[1,2]", "nul", "{", "\"x\"", "42", "{\"novelId\":1,}", "\xff\xfe" };
    if (random() % 20 == 0)
        return raw[random() % std::size(raw)];
    std::string text = "{";
    for (auto const* key : known_keys) {
        if (random() % 10 == 0)
            continue;
        // A size above 1 means a member already follows the brace, so the comma is right even when
        // the first keys were skipped.
        if (text.size() > 1)
            text += ',';
        text += json(key).dump() + ':' + (random() % 10 == 0 ? random_value(random) : typed_value(key, random));
    }
    return text + "}";
}

TEST(Robustness, RandomArgumentsGetOneAnswerFromEveryCommand)
{
    // Declared before the state and the databases, so it is destroyed after them.
    testing::TempDataHome home;
    // With "cancel" the save and open commands get their answer without a dialog, and random
    // arguments write no file through them.
    setenv("VARNO_TEST_SAVE_PATH", "cancel", 1);
    setenv("VARNO_TEST_OPEN_PATH", "cancel", 1);
    unsetenv("MODEL_PATH");

    CommandState state;
    auto app = std::make_shared<QuietApp>();
    state.set_app(app);
    auto novels = db::open_novels_db();
    auto chat = db::open_chat_db();
    ASSERT_TRUE(novels && chat);
    state.manage(std::make_shared<db::NovelsDb>(std::move(*novels)));
    state.manage(std::make_shared<db::ChatDb>(std::move(*chat)));
    // Some rows with something to find.
    testing::call_command(command_table(), state, "create_novel", R"({"title":"n"})");
    // The fixed ids rely on new databases numbering their first rows 1.
    testing::call_command(command_table(), state, "create_chapter", R"({"novelId":1,"chapterNumber":1})");
    testing::call_command(command_table(), state, "create_paragraph", R"({"chapterId":1,"paragraphNumber":1,"text":"t"})");

    std::uint64_t const seed = 20261217;
    // The engine's sequence is fixed by the C++ standard but the distributions' results are not,
    // so the seed repeats a run only with the same standard library.
    std::mt19937_64 random(seed);
    for (auto const& row : command_table().rows()) {
        std::string const name(row.name);
        // The download would reach the network; the model life cycle waits for the worker each time.
        if (name == "download_model")
            continue;
        bool slow = name == "unload_model" || name == "reload_model" || name == "start_model_load";
        int const calls = slow ? 2 : 60;
        for (int i = 0; i < calls; ++i) {
            auto args = random_args(random);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + name + " " + args);
            auto inbox = testing::make_inbox();
            auto call = testing::make_call(name, args, inbox);
            // About one call in 50 is marked as carrying bytes while its arguments stay as they
            // are; it must be answered like the others.
            call.bytes_payload = random() % 50 == 0;
            ASSERT_TRUE(dispatch_command(std::move(call), state));
            // Many commands run off this thread, so dispatch can return before the reply is there.
            // The wait ends at the first reply, and the size check below catches a second one that
            // has arrived by then.
            ASSERT_TRUE(inbox->wait_for(1));
            auto replies = inbox->replies();
            ASSERT_EQ(replies.size(), 1u);
            // With exceptions turned off, parse returns a discarded value for malformed text, so
            // the test fails with the reply printed instead of throwing.
            if (replies[0].resolved)
                EXPECT_FALSE(json::parse(replies[0].text, nullptr, false).is_discarded()) << replies[0].text;
            else
                EXPECT_FALSE(replies[0].text.empty());
        }
    }
}

}
}
