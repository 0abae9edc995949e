/*
 * Exercises the chat store: creating, listing, renaming and deleting conversations, and adding,
 * rewriting, listing and searching the exchanges in them. One message row holds both the user's
 * text and the assistant's. Lists are ordered by time stamps with a resolution of one second, so
 * the tests overwrite those stamps with direct SQL wherever rows made in quick succession would
 * otherwise tie. Calls go through the store functions, whose results carry success, data and
 * error.
 */
#include "common/db_fixture.h"

#include "db/chat.h"
#include "db/texts.h"

using namespace varno::db;
using varno::testing::DbTest;
using varno::testing::ids_of;

namespace {

// Helpers that create rows and return their ids. They report a failure with EXPECT and return 0,
// because GoogleTest's ASSERT macros need a function returning void and reading an empty result
// must be avoided.
class ChatStore : public DbTest {
protected:
    std::int64_t conversation(std::optional<std::int64_t> novel_id)
    {
        auto created = insert_conversation(chat(), novel_id);
        EXPECT_TRUE(created);
        return created ? created->id : 0;
    }
    std::int64_t exchange(std::int64_t conversation_id, std::string const& user, std::string const& assistant)
    {
        auto message = insert_exchange(chat(), conversation_id, user, assistant);
        EXPECT_TRUE(message);
        return message ? message->id : 0;
    }
    // Writes last_edited directly, which gives a test full control over the order of
    // conversations. The text must have the form "2024-03-10 23:59:59", since the store compares
    // these stamps as strings.
    void set_edited(std::int64_t conversation_id, char const* when)
    {
        sql(chat(), "UPDATE conversations SET last_edited = ?1 WHERE id = ?2", when, conversation_id);
    }
};

}

TEST_F(ChatStore, NewConversationIsUntitledAndListedByItsNovel)
{
    auto created = create_conversation(chat(), 7);
    ASSERT_TRUE(created.success);
    EXPECT_TRUE(created.data["title"].is_null());
    EXPECT_EQ(created.data["novel_id"], 7);
    EXPECT_EQ(created.data["created_at"], created.data["last_edited"]);
    // 19 characters is the length of "2024-03-10 23:59:59": no fraction and no zone suffix.
    EXPECT_EQ(created.data["created_at"].get<std::string>().size(), 19u);
    auto loose = create_conversation(chat(), std::nullopt);
    EXPECT_TRUE(loose.data["novel_id"].is_null());

    auto of_novel = get_conversations(chat(), 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The conversation without a novel must not show up in the list of novel 7.
    EXPECT_EQ(ids_of(of_novel.data), (std::vector { created.data["id"].get<std::int64_t>() }));
    // Without a novel: every conversation, the dates ignored.
    auto all = get_conversations(chat(), std::nullopt, "2999-01-01", "1999-01-01", std::nullopt, std::nullopt);
    EXPECT_EQ(all.data.size(), 2u);
}

TEST_F(ChatStore, DateBoundsCoverWholeUtcDays)
{
    // The creation order differs from the edit order in both directions, so sorting by id could
    // not give the expected lists.
    auto late = conversation(1);
    auto next_day = conversation(1);
    auto early = conversation(1);
    auto other_novel = conversation(2);
    set_edited(late, "2024-03-10 23:59:59");
    set_edited(next_day, "2024-03-11 00:00:00");
    set_edited(early, "2024-03-10 00:00:00");
    // This stamp lies inside several of the ranges below, so a query that forgot the novel filter
    // would return it.
    set_edited(other_novel, "2024-03-10 12:00:00");

    using Date = std::optional<std::string>;
    struct Case { Date from, to; std::optional<std::int64_t> limit, offset; std::vector<std::int64_t> expected; };
    // The bounds get a time appended: "2024-03-10" as upper bound becomes "2024-03-10 23:59:59",
    // which takes in late but not next_day, one second further on. Limit 1 with offset 1 skips
    // next_day and returns late. A limit of 0 gives an empty page, while -1 means no limit and a
    // negative offset counts as 0.
    Case const cases[] = {
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt, { next_day, late, early } },
        { std::nullopt, "2024-03-10", std::nullopt, std::nullopt, { late, early } },
        { "2024-03-11", std::nullopt, std::nullopt, std::nullopt, { next_day } },
        { "2024-03-10", "2024-03-10", std::nullopt, std::nullopt, { late, early } },
        { "2024-03-10", "2024-03-11", 1, 1, { late } },
        { std::nullopt, "", std::nullopt, std::nullopt, {} },                       // " 23:59:59" sorts below all
        { "", std::nullopt, std::nullopt, std::nullopt, { next_day, late, early } },  // " 00:00:00" excludes none
        { std::nullopt, std::nullopt, 0, std::nullopt, {} },
        { std::nullopt, std::nullopt, -1, -5, { next_day, late, early } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.from.value_or("-") + " .. " + c.to.value_or("-"));
        auto page = get_conversations(chat(), 1, c.from, c.to, c.limit, c.offset);
        ASSERT_TRUE(page.success);
        EXPECT_EQ(ids_of(page.data), c.expected);
    }
    auto recent = get_recent_chats_for_context(chat(), 1, std::nullopt);
    EXPECT_EQ(ids_of(recent.data), (std::vector { next_day, late, early }));
    // The third argument is a limit, so 1 leaves only the most recently edited conversation.
    EXPECT_EQ(ids_of(get_recent_chats_for_context(chat(), 1, 1).data), (std::vector { next_day }));
}

TEST_F(ChatStore, ExchangeMovesItsConversationToTheTop)
{
    auto older = conversation(1);
    auto newer = conversation(1);
    set_edited(older, "2024-01-01 10:00:00");
    set_edited(newer, "2024-01-02 10:00:00");

    // An empty answer is accepted and comes back as "", not as null.
    auto added = add_exchange(chat(), older, "سؤال", "");
    ASSERT_TRUE(added.success);
    EXPECT_EQ(added.data["conversation_id"], older);
    EXPECT_EQ(added.data["user"], "سؤال");
    EXPECT_EQ(added.data["assistant"], "");
    auto listed = get_conversations(chat(), 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Adding the exchange stamped the older conversation with the current time, later than
    // 2024-01-02, so it overtakes the newer one.
    EXPECT_EQ(ids_of(listed.data), (std::vector { older, newer }));

    // Renaming does not move it.
    set_edited(older, "2024-01-01 10:00:00");
    EXPECT_TRUE(update_conversation_title(chat(), older, ""));
    auto renamed = get_conversations(chat(), 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(ids_of(renamed.data), (std::vector { newer, older }));
    // Index 1 because the older conversation is back in second place. An empty title is stored as
    // "", unlike the null of a conversation that was not named yet.
    EXPECT_EQ(renamed.data[1]["title"], "");

    // No conversation has id 999, so nothing can be saved: data is null and the error text is set.
    auto missing = add_exchange(chat(), 999, "u", "a");
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.data.is_null());
    EXPECT_EQ(missing.error, texts::save_conversation_failed);
    EXPECT_FALSE(update_conversation_title(chat(), 999, "t"));
}

TEST_F(ChatStore, UpdateLastAssistantRewritesOnlyTheNewestMessage)
{
    auto id = conversation(1);
    auto empty = conversation(1);
    auto first = exchange(id, "q1", "a1");
    auto second = exchange(id, "q2", "a2");
    // Gives each message its own second, such as 00:00:01 for id 1, so that "newest" is
    // unambiguous. The stamp keeps its 19 characters only while ids have one digit.
    sql(chat(), "UPDATE messages SET created_at = '2024-01-01 00:00:0' || id");
    // Puts this conversation behind the empty one, which keeps its fresh creation stamp; that is
    // why it is read at index 1 below.
    set_edited(id, "2024-01-01 00:00:00");

    auto rewritten = update_last_assistant_message(chat(), id, "new answer");
    EXPECT_TRUE(rewritten.success);
    EXPECT_EQ(rewritten.data, true);
    auto messages = get_conversation_messages(chat(), id);
    ASSERT_EQ(ids_of(messages.data), (std::vector { first, second }));   // oldest first
    EXPECT_EQ(messages.data[0]["assistant"], "a1");
    EXPECT_EQ(messages.data[1]["assistant"], "new answer");
    EXPECT_EQ(messages.data[1]["user"], "q2");
    // The rewrite replaces the answer only: the question and the creation time stay as they were.
    EXPECT_EQ(messages.data[1]["created_at"], "2024-01-01 00:00:0" + std::to_string(second));
    // The conversation keeps its place.
    EXPECT_EQ(get_conversations(chat(), 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt).data[1]["last_edited"],
        "2024-01-01 00:00:00");

    // With no message to rewrite, success and data are false but error stays unset, unlike a
    // failed add_exchange, which gives null data and an error text.
    auto no_messages = update_last_assistant_message(chat(), empty, "x");
    EXPECT_FALSE(no_messages.success);
    EXPECT_EQ(no_messages.data, false);
    EXPECT_FALSE(no_messages.error);
}

TEST_F(ChatStore, DeletingRemovesMessagesWithTheirConversation)
{
    auto id = conversation(1);
    auto message = exchange(id, "u", "a");
    // This second exchange is still there when the conversation is deleted, so the deletion has
    // messages to remove.
    exchange(id, "u2", "a2");
    EXPECT_TRUE(delete_exchange(chat(), message));
    // Deleting an id that is already gone reports false, which lets a caller tell whether a row
    // was removed.
    EXPECT_FALSE(delete_exchange(chat(), message));
    EXPECT_EQ(get_conversation_messages(chat(), id).data.size(), 1u);
    EXPECT_TRUE(delete_conversation(chat(), id));
    EXPECT_FALSE(delete_conversation(chat(), id));
    auto gone = get_conversation_messages(chat(), id);
    // Reading the messages of a deleted conversation is no failure; it succeeds with an empty
    // array.
    EXPECT_TRUE(gone.success);
    EXPECT_EQ(gone.data, nlohmann::json::array());
    EXPECT_EQ(list_chat_messages(chat(), 1, std::nullopt, std::nullopt, std::nullopt).data.size(), 0u);
}

TEST_F(ChatStore, NovelMessagesListAndSearch)
{
    auto titled = conversation(1);
    auto plain = conversation(1);
    conversation(2);
    ASSERT_TRUE(update_conversation_title(chat(), titled, "Plot ideas"));
    auto greek = exchange(plain, "Η ΟΔΟΣ", "answer");
    auto arabic = exchange(titled, "ما رأيك؟", "Road ahead");
    auto wild = exchange(plain, "a_b", "100%");
    // Distinct seconds by id fix the newest-first order: wild, arabic, greek.
    sql(chat(), "UPDATE messages SET created_at = '2024-01-01 00:00:0' || id");

    auto all = list_chat_messages(chat(), 1, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(all.success);
    ASSERT_EQ(ids_of(all.data, "message_id"), (std::vector { wild, arabic, greek }));
    // Comparing the whole dump also catches a missing or extra key. The time stamp is copied from
    // the row itself, so its value is not checked here.
    EXPECT_EQ(all.data[1].dump(), nlohmann::json({ { "assistant_message", "Road ahead" }, { "conversation_id", titled },
                                      { "conversation_title", "Plot ideas" }, { "created_at", all.data[1]["created_at"] },
                                      { "message_id", arabic }, { "user_message", "ما رأيك؟" } })
                                      .dump());
    // The null title of an unnamed conversation is listed as "".
    EXPECT_EQ(all.data[0]["conversation_title"], "");
    EXPECT_EQ(ids_of(list_chat_messages(chat(), 1, "plot", std::nullopt, std::nullopt).data, "message_id"),
        (std::vector { arabic }));   // the list also matches titles
    // An empty query filters nothing, so limit 1 with offset 1 picks the middle of the three rows.
    EXPECT_EQ(ids_of(list_chat_messages(chat(), 1, "", 1, 1).data, "message_id"), (std::vector { arabic }));

    struct Case { char const* query; std::vector<std::int64_t> expected; std::vector<std::pair<bool, bool>> flags; };
    // The two flags tell whether the query occurs literally, ignoring case, in the user's or the
    // assistant's text. They are separate from the search itself: "a%b" finds "a_b" because %
    // stands for any characters, yet neither text contains "a%b", so both flags are false.
    Case const cases[] = {
        { "plot", {}, {} },                                              // never titles
        { "ROAD", { arabic }, { { false, true } } },
        { "ΟΔΟΣ", { greek }, { { true, false } } },
        { "", { wild, arabic, greek }, { { true, true }, { true, true }, { true, true } } },
        { "a%b", { wild }, { { false, false } } },                       // found through the wildcard only
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        auto found = search_chat_messages(chat(), 1, c.query);
        ASSERT_TRUE(found.success);
        // Fatal on a mismatch, so the loop below does not index past the rows that were found.
        ASSERT_EQ(ids_of(found.data, "message_id"), c.expected);
        for (std::size_t i = 0; i < c.flags.size(); ++i) {
            EXPECT_EQ(found.data[i]["user_match"], c.flags[i].first);
            EXPECT_EQ(found.data[i]["assistant_match"], c.flags[i].second);
        }
    }
}
