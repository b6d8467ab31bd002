/*
 * Checks how the text of a chat link becomes a session id and a host, and which sentence a refused
 * link gets. Two tables drive parse_chat_link, one of accepted and one of refused texts: link()
 * fills the shared id into a text, and host_text() flattens the parsed host so that one string
 * comparison covers each kind of host. The last test calls chat_link_host_ids on a parsed URL, so
 * query decoding is seen apart from the rules on which hosts are allowed.
 */
#include "project_remote_sources/chat_link.hpp"

#include <gtest/gtest.h>

#include "common/url.hpp"

namespace brivet::project_remote_sources {
namespace {

constexpr std::string_view id = "0e3a4b1c-8f2d-4c5e-9a7b-1d2e3f4a5b6c";

// Replaces each "ID" in the text with the session id, searching again from the start each time.
// The loop ends because the id has no capital letters and so cannot bring in a new "ID"; "hostId"
// is left alone because its d is small.
std::string link(std::string_view text) {
    std::string out(text);
    for (auto at = out.find("ID"); at != std::string::npos; at = out.find("ID")) out.replace(at, 2, id);
    return out;
}

// What a parsed link says: "local", "ssh:<alias>" or "control:<host id>".
std::string host_text(const ChatLinkHost& host) {
    if (const auto* ssh = std::get_if<SshHost>(&host)) return "ssh:" + ssh->alias;
    if (const auto* control = std::get_if<RemoteControlHost>(&host)) return "control:" + control->host_id;
    return "local";
}

TEST(ChatLinkTest, AcceptedFormsNameTheSessionAndHost) {
    struct Case {
        std::string text;
        std::string host;
    };
    // 128 characters is the longest alias accepted here; the refused table has the same link with
    // 129.
    const std::string alias_128(128, 'a');
    // One id is expected for the whole table, so the capital form without hyphens must come back
    // in small letters with hyphens. The host is compared after decoding: "abc+d%27e" becomes "abc
    // d'e". "remote-control:" has 15 characters, so with 241 more the host id is 256 long, the
    // upper limit.
    for (const auto& c : std::vector<Case>{
             {link("codex://threads/ID"), "local"},
             {link("codex://threads//ID"), "local"},
             {"codex://threads/0E3A4B1C8F2D4C5E9A7B1D2E3F4A5B6C", "local"},
             {link("thread://ID"), "local"},
             {link("thread://ID/"), "local"},
             {link("thread://ID?hostId=local&other=1&"), "local"},
             {link("codex://threads/ID?hostId=remote-ssh-discovered%3Adev.box"), "ssh:dev.box"},
             {link("thread://ID?hostId=remote-ssh-discovered:") + alias_128, "ssh:" + alias_128},
             {link("thread://ID?hostId=remote-ssh-discovered:.dots"), "ssh:.dots"},
             {link("thread://ID?hostId=remote-ssh-discovered:_under"), "ssh:_under"},
             {link("thread://ID?hostId=remote-control:abc+d%27e"), "control:remote-control:abc d'e"},
             {link("thread://ID?hostId=remote-control:") + std::string(241, 'x'),
              "control:remote-control:" + std::string(241, 'x')},
         }) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_chat_link(c.text);
        ASSERT_TRUE(parsed) << parsed.error().sentence;
        EXPECT_EQ(parsed->session_id, id);
        EXPECT_EQ(host_text(parsed->host), c.host);
    }
}

TEST(ChatLinkTest, RefusedFormsSayWhy) {
    const std::string reference = "The saved Codex reference is invalid.";
    const std::string not_chat = "This source requires a Codex chat link or an imported CLI session.";
    const std::string host_reference = "The saved Codex host reference is invalid.";
    const std::string alias = "The saved SSH host alias is invalid.";
    const std::string host_type = "This Codex host type needs a connected SSH source or an imported session file.";
    struct Case {
        std::string text;
        std::string sentence;
    };
    // The sentence shows which check refused the link. User info, a port or a fragment spoils the
    // reference itself, while a wrong scheme, path or id means it is no chat link. The host id is
    // checked after decoding: %01 and %C2%85 (U+0085) are control characters, 15 + 242 = 257
    // characters is one too many, and "a+b" is an alias with a space in it.
    for (const auto& c : std::vector<Case>{
             {"not a link", reference},
             {link("codex://user@threads/ID"), reference},
             {link("codex://:secret@threads/ID"), reference},
             {link("codex://threads:8080/ID"), reference},
             {link("thread://ID#part"), reference},
             {link("thread://ID/more"), not_chat},
             {link("codex://thread/ID"), not_chat},
             {"codex://threads/not-a-uuid", not_chat},
             {link("https://example.com/ID"), not_chat},
             {link("thread://ID?hostId=local&hostId=local"), host_reference},
             {link("thread://ID?hostId="), host_reference},
             {link("thread://ID?hostId=a%01b"), host_reference},
             {link("thread://ID?hostId=a%C2%85b"), host_reference},
             {link("thread://ID?hostId=remote-control:") + std::string(242, 'x'), host_reference},
             {link("thread://ID?hostId=Local"), host_type},
             {link("thread://ID?hostId=remote-ssh-discovered:"), alias},
             {link("thread://ID?hostId=remote-ssh-discovered:") + std::string(129, 'a'), alias},
             {link("thread://ID?hostId=remote-ssh-discovered:-oProxyCommand"), alias},
             {link("thread://ID?hostId=remote-ssh-discovered:a+b"), alias},
         }) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_chat_link(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().sentence, c.sentence);
    }
}

TEST(ChatLinkTest, HostIdsAreFormDecodedInOrder) {
    // Only the exact name "hostId" counts, so "hostid" is passed over, and the empty piece between
    // "&&" adds nothing. A bare "hostId" without "=" does count, as an empty value. %2B stays a
    // plus sign while a plain + turns into a space.
    auto url = parse_url("thread://x?hostId=a%2Bb&hostid=no&hostId=c+d&&hostId&hostId=%E2%82%AC");
    ASSERT_TRUE(url);
    EXPECT_EQ(chat_link_host_ids(*url), (std::vector<std::string>{"a+b", "c d", "", "\u20ac"}));
}

}  // namespace
}  // namespace brivet::project_remote_sources
