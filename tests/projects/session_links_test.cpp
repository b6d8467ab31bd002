// Session links: which are accepted for which provider, their stored form,
// finding them in a message, and duplicates.

#include "projects/session_links.hpp"

#include <gtest/gtest.h>

namespace brivet::projects {
namespace {

constexpr std::string_view id = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
constexpr std::string_view not_accepted = "Enter an HTTP(S) link or a Codex chat link.";
constexpr std::string_view credentials = "Session links must have a host and contain no credentials.";
constexpr std::string_view invalid = "Enter a valid session link.";

// The suffix goes directly after the id, so "/" , "?turn=3" or "#part" each alter just one piece
// of an otherwise valid link.
std::string codex_link(std::string_view suffix = "") {
    return "codex://threads/" + std::string(id) + std::string(suffix);
}

// The expected URL is the stored form, not the typed one: outer spaces go, scheme and host become
// lower case, the default port 80 is dropped and an empty path becomes "/". Query and fragment of
// a web link are kept.
TEST(SessionUrl, AcceptsWebLinksForEveryProviderAndCodexChatLinksForCodexOnly) {
    struct Case {
        std::string text;
        Provider provider;
        std::string outcome;  // the stored URL or the sentence
    };
    const std::string long_path = "https://example.com/" + std::string(8192 - 20, 'a');
    for (const auto& c : std::vector<Case>{
             {"  HTTPS://Example.COM  ", Provider::Claude, "https://example.com/"},
             {"http://example.com:80/chat?x=1#top", Provider::Other, "http://example.com/chat?x=1#top"},
             {long_path, Provider::Devin, long_path},
             {long_path + "a", Provider::Devin, std::string(invalid)},
             {"https://example.com/a\tb", Provider::Other, std::string(invalid)},
             {"https://example.com/a\u0085b", Provider::Other, std::string(invalid)},
             {"not a link", Provider::Other, std::string(not_accepted)},
             {"https://user@example.com/", Provider::Other, std::string(credentials)},
             {"https://:secret@example.com/", Provider::Other, std::string(credentials)},
             {"mailto:someone@example.com", Provider::Other, std::string(credentials)},
             {"ftp://example.com/file", Provider::Other, std::string(not_accepted)},
             {codex_link(), Provider::Codex, codex_link()},
             {codex_link("?turn=3"), Provider::Codex, codex_link("?turn=3")},
             {"codex://threads//" + std::string(id), Provider::Codex, "codex://threads//" + std::string(id)},
             {codex_link(), Provider::Claude, std::string(not_accepted)},
             {codex_link("/"), Provider::Codex, std::string(not_accepted)},
             {codex_link("#part"), Provider::Codex, std::string(not_accepted)},
             {"codex://threads:1/" + std::string(id), Provider::Codex, std::string(not_accepted)},
             {"codex://thread/" + std::string(id), Provider::Codex, std::string(not_accepted)},
             {"codex://threads/not-a-session", Provider::Codex, std::string(not_accepted)},
             {"thread://" + std::string(id), Provider::Codex, "thread://" + std::string(id)},
             {"thread://" + std::string(id) + "/", Provider::Codex, "thread://" + std::string(id) + "/"},
             {"thread://" + std::string(id) + "/x", Provider::Codex, std::string(not_accepted)},
             {"thread://" + std::string(id), Provider::Other, std::string(not_accepted)},
         }) {
        // Cut to 80 characters because two of the links are over 8000 long.
        SCOPED_TRACE(c.text.substr(0, 80));
        auto url = session_url(c.text, c.provider);
        EXPECT_EQ(url ? *url : url.error().sentence, c.outcome);
    }
}

TEST(SessionUrl, ReadsTheSessionIdOutOfCodexChatLinksOnly) {
    struct Case {
        std::string text;
        bool found;
    };
    // Reading an id is more lenient than accepting a link: a port and a fragment are ignored here,
    // though session_url refuses both. The scheme, the host "threads" and a path with nothing
    // after the id still have to match.
    for (const auto& c : std::vector<Case>{
             {codex_link(), true},
             {"codex://threads///" + std::string(id), true},
             {codex_link("?q=1"), true},
             {"codex://threads:4/" + std::string(id) + "#x", true},
             {"thread://{" + std::string(id) + "}", true},
             {codex_link("/more"), false},
             {"https://threads/" + std::string(id), false},
             {" " + codex_link(), true},
             {"codex://other/" + std::string(id), false},
         }) {
        SCOPED_TRACE(c.text);
        auto session = codex_url_session_id(c.text);
        ASSERT_EQ(session.has_value(), c.found);
        if (session) {
            // Compares the normalised text, so the id given in braces must come back without them.
            EXPECT_EQ(session->text(), id);
        }
    }
}

TEST(SessionUrl, FindsACodexLinkInAMessageDespiteSurroundingPunctuation) {
    const std::string wanted = codex_link();
    struct Case {
        std::string message;
        bool found;
    };
    for (const auto& c : std::vector<Case>{
             {"See " + wanted + ".", true},
             {"(" + wanted + ")", true},
             {"`" + wanted + "`!?", true},
             {"first thread://nope then " + wanted, true},
             {"link: " + codex_link().substr(0, 20) + "\n" + codex_link().substr(20), false},
             {"https://example.com " + codex_link("?q"), false},
             {"nothing here", false},
         }) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_mentions_link(c.message, wanted), c.found);
    }
}

TEST(AddLink, RefusesTheSameUrlOrSessionOfTheSameProvider) {
    // Each link gets a fresh random id of its own, so a refusal can only come from what the link
    // points to.
    auto session_link = [](std::string file) {
        return SessionLink{Uuid::random_v4(), Provider::Codex, "Codex",
                           SessionSource{*Uuid::parse(id), std::move(file)}};
    };
    auto url_link = [](Provider provider, std::string url) {
        return SessionLink{Uuid::random_v4(), provider, "Link", UrlSource{std::move(url)}};
    };
    Project project;
    ASSERT_TRUE(add_link(project, url_link(Provider::Codex, "https://example.com/")));
    // The same URL is accepted again because the provider differs; a duplicate needs both to
    // match.
    ASSERT_TRUE(add_link(project, url_link(Provider::Claude, "https://example.com/")));
    ASSERT_TRUE(add_link(project, session_link("/a/one.jsonl")));
    // The second one names a different file but carries the same session id, so the id decides and
    // not the path.
    for (auto duplicate : {url_link(Provider::Codex, "https://example.com/"), session_link("/b/other.jsonl")}) {
        auto added = add_link(project, duplicate);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().sentence, "This session is already linked to the project.");
    }
    // Three accepted links and two refused ones: a refusal must leave the project's list as it
    // was.
    EXPECT_EQ(project.links.size(), 3u);
}

}  // namespace
}  // namespace brivet::projects
