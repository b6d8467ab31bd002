// Importing a Codex or Claude session file as a link.

#include "projects/session_files.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::projects {
namespace {

namespace fs = std::filesystem;

// Written in lower case with hyphens, the form in which ids are expected back whatever the
// spelling in the file.
constexpr std::string_view session = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
constexpr std::string_view other_session = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view no_header = "This file does not contain a recognized session header for the selected CLI.";

// Ends without a newline, as does claude_line(), so each case decides whether its header is the
// last, unterminated line.
std::string codex_meta(std::string_view id) {
    return R"({"type":"session_meta","payload":{"id":")" + std::string(id) + R"("}})";
}
std::string claude_line(std::string_view id) {
    return R"({"type":"user","sessionId":")" + std::string(id) + R"(","message":"hi"})";
}
// Ends every line with a newline, so text appended to the result starts on line count + 1.
std::string lines(std::size_t count, const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line + "\n";
    return text;
}

TEST(ImportSession, FindsTheHeaderWithinTheFirst64LinesAnd512KiB) {
    testing::TempDir dir;
    const std::string big_line = R"({"type":"event","pad":")" + std::string(600 * 1024, 'x') + "\"}";
    struct Case {
        std::string name;
        std::string content;
        Provider provider;
        std::string outcome;  // the session id or the sentence
    };
    const std::string claude_named = std::string(session) + ".jsonl";
    for (const auto& c : std::vector<Case>{
             {"first.jsonl", codex_meta(session) + "\n", Provider::Codex, std::string(session)},
             {"crlf.jsonl", "not json\r\n\r\n" + codex_meta("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}") + "\r\n",
              Provider::Codex, std::string(session)},
             {"last.jsonl", lines(63, "{}") + codex_meta(session), Provider::Codex, std::string(session)},
             {"late.jsonl", lines(64, "garbage") + codex_meta(session), Provider::Codex, std::string(no_header)},
             {"far.jsonl", big_line + "\n" + codex_meta(session) + "\n", Provider::Codex, std::string(no_header)},
             {"other-cli.jsonl", claude_line(session) + "\n", Provider::Codex, std::string(no_header)},
             {"bad-id.jsonl", codex_meta("not-a-uuid") + "\n" + codex_meta(session), Provider::Codex,
              std::string(session)},
             {"latin1.jsonl", "{\"type\":\"\xff\"}\n" + codex_meta(session), Provider::Codex,
              "Could not read the session header."},
             {"any-name.jsonl", claude_line(other_session) + "\n", Provider::Claude, std::string(other_session)},
             {claude_named, claude_line(other_session) + "\n" + claude_line(session) + "\n", Provider::Claude,
              std::string(session)},
             {"named/" + claude_named, claude_line(other_session) + "\n", Provider::Claude, std::string(no_header)},
             {"summary.jsonl", R"({"type":"summary","sessionId":")" + std::string(session) + "\"}\n", Provider::Claude,
              std::string(no_header)},
         }) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir / c.name, c.content);
        auto link = import_session(dir / c.name, c.provider);
        if (!link) {
            // 'outcome' serves both ways: a failed import must give exactly this sentence, a
            // successful one this id.
            EXPECT_EQ(link.error().sentence, c.outcome);
            continue;
        }
        const auto& source = std::get<SessionSource>(link->source);
        EXPECT_EQ(source.session_id.text(), c.outcome);
        // The link stores the resolved path, which can differ from the one passed in when the
        // temporary directory is reached through a symlink.
        EXPECT_EQ(source.file, fs::canonical(dir / c.name).native());
        EXPECT_EQ(link->provider, c.provider);
    }
}

TEST(ImportSession, TitlesTheLinkAfterTheProviderAndTheIdsFirstEightDigits) {
    testing::TempDir dir;
    // The id has no hyphens and is in upper case, yet the title shows "0a1b2c3d": it is cut from
    // the normalised id, not from the text in the file.
    testing::write_file(dir / "s.jsonl", codex_meta("0A1B2C3D4E5F60718293A4B5C6D7E8F9") + "\n");
    auto link = import_session(dir / "s.jsonl", Provider::Codex);
    ASSERT_TRUE(link) << link.error().sentence;
    EXPECT_EQ(link->title, "Codex \u00b7 0a1b2c3d");
}

TEST(ImportSession, RefusesWhatIsNotALocalSessionFile) {
    testing::TempDir dir;
    // Both files hold a valid header, so only their names can be the reason for refusal. The
    // extension is compared with its case: ".JSONL" does not count.
    testing::write_file(dir / "upper.JSONL", codex_meta(session));
    testing::write_file(dir / "log.txt", codex_meta(session));
    // A folder with the right extension, to show that the name alone is not enough.
    fs::create_directories(dir / "folder.jsonl");
    struct Case {
        fs::path path;
        Provider provider;
        std::string sentence;
    };
    // The last case fixes the order of the checks: upper.JSONL is refused for its name with Codex,
    // but with Cursor the sentence about the provider comes first. A missing file has its own
    // sentence, provided its extension is right.
    for (const auto& c : std::vector<Case>{
             {dir / "upper.JSONL", Provider::Codex, "Choose a local CLI session JSONL file."},
             {dir / "log.txt", Provider::Codex, "Choose a local CLI session JSONL file."},
             {dir / "folder.jsonl", Provider::Codex, "Choose a local CLI session JSONL file."},
             {dir / "gone.jsonl", Provider::Codex, "The selected session file is unavailable."},
             {dir / "upper.JSONL", Provider::Cursor, "Choose a Codex or Claude session."},
         }) {
        SCOPED_TRACE(c.path.string());
        auto link = import_session(c.path, c.provider);
        ASSERT_FALSE(link);
        EXPECT_EQ(link.error().sentence, c.sentence);
    }
}

}  // namespace
}  // namespace brivet::projects
