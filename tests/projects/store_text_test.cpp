// The one-pass reader and the direct writer of the store's text against the
// general JSON reader and writer: whatever the fast path takes must read as
// the same record, and what it writes must be the same bytes.

#include "projects/store_text.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

namespace brivet::projects {
namespace {

// Checks the store's fast text functions against the general JSON path, built here from
// projects_json with json::write and from json::parse_strict with read_projects. Both fast
// functions return an optional: the writer gives nothing for a record it cannot encode, and the
// reader gives nothing for text it declines, which need not be invalid. Records are compared by
// writing them out again, so the reader tests rest on the writer test. UUID literals are
// dereferenced without a check and must be valid.
Uuid id(const char* text) { return *Uuid::parse(text); }

// Every kind of value the store holds, with text that needs escaping.
Projects varied_store() {
    Projects store;
    // Covers both link providers and both kinds of source, a directory with and without a host,
    // and text with quotes, a backslash, control characters and multi-byte UTF-8. The end offset
    // is the largest unsigned 64-bit value; passing it through a signed integer or a double would
    // change it.
    Project project{
        id("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"),
        "Caf\xC3\xA9 \"launch\"",
        "line one\nline two\ttab \\ back\x01 \xF0\x9F\x9A\x80",
        {Directory{id("11111111-2222-4333-8444-555555555555"), "/home/u/it's caf\xC3\xA9", std::nullopt},
         Directory{id("22222222-2222-4333-8444-555555555555"), "/srv/remote", "build-box"}},
        {"ada", "gr\"ace"},
        {SessionLink{id("33333333-2222-4333-8444-555555555555"), Provider::Codex, "Chat",
                     UrlSource{"https://chatgpt.com/codex/tasks/task_e_1"}},
         SessionLink{id("44444444-2222-4333-8444-555555555555"), Provider::Claude, "Session \xE2\x80\x94 1",
                     SessionSource{id("55555555-2222-4333-8444-555555555555"), "/home/u/.claude/s.jsonl"}}},
        {SourceCitation{id("44444444-2222-4333-8444-555555555555"), 0, 18446744073709551615ull, std::string(64, 'a')}}};
    store.projects.push_back(project);
    // Empty text and empty lists throughout, where a direct writer could easily put a comma too
    // many.
    store.projects.push_back(Project{id("66666666-2222-4333-8444-555555555555"), "", "", {}, {}, {}, {}});
    store.brivets["zeta"].directories.push_back(
        Directory{id("77777777-2222-4333-8444-555555555555"), "/z", std::nullopt});
    // The newline makes the name need escaping as an object key, not only as a value. This Brivet
    // has a working directory but no directories, the reverse of zeta.
    store.brivets["alpha\n"].working_directory = id("22222222-2222-4333-8444-555555555555");
    return store;
}

// Dereferences the result of projects_json, so it must not be given a store with a path or host
// that is not UTF-8.
std::string general_text(const Projects& store) { return json::write(*projects_json(store)); }

// Gives nothing both for text that is not strict JSON and for JSON that is not a valid record; the
// caller cannot tell them apart.
std::optional<Projects> general_read(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return std::nullopt;
    auto store = read_projects(std::move(*document));
    if (!store) return std::nullopt;
    return std::move(*store);
}

TEST(ProjectStoreText, WritesWhatTheGeneralWriterWrites) {
    Projects store = varied_store();
    // An empty optional never equals a string, so this also fails if the fast writer refuses the
    // store.
    EXPECT_EQ(write_store_text(store), general_text(store));
    EXPECT_EQ(write_store_text(Projects{}), R"({"projects":[],"brivets":{}})");

    // Text that is not UTF-8: refused in paths and hosts, replaced elsewhere.
    Projects bad_name = store;
    bad_name.projects[0].name = "bad \xFF name";
    EXPECT_EQ(write_store_text(bad_name), general_text(bad_name));
    // One change for each place that must be exact: a directory's path, its host, a session's file
    // and a Brivet's directory. The host ends in 0xC3, which begins a two-byte character whose
    // second byte is missing.
    for (auto spoil : std::initializer_list<void (*)(Projects&)>{
             [](Projects& s) { s.projects[0].directories[0].path += "\xFF"; },
             [](Projects& s) { s.projects[0].directories[1].ssh_host = "box\xC3"; },
             [](Projects& s) { std::get<SessionSource>(s.projects[0].links[1].source).file += "\xFF"; },
             [](Projects& s) { s.brivets["zeta"].directories[0].path = "\xFF"; },
         }) {
        // A fresh copy each time, so one bad field cannot hide that another is accepted.
        Projects spoiled = store;
        spoil(spoiled);
        EXPECT_FALSE(write_store_text(spoiled));
        // Both writers have to refuse, or the outcome of a save would depend on which of them ran.
        EXPECT_FALSE(projects_json(spoiled));
    }
}

TEST(ProjectStoreText, ReadsWhatTheWritersLeaveAsTheGeneralReaderDoes) {
    std::string written = *write_store_text(varied_store());
    auto fast = read_store_text(written);
    ASSERT_TRUE(fast);
    // Any member lost or altered in reading would show up as different bytes.
    EXPECT_EQ(write_store_text(*fast), written);
}

TEST(ProjectStoreText, TakesOnlyTextTheGeneralReaderReadsTheSameWay) {
    const std::string link =
        R"({"id":"33333333-2222-4333-8444-555555555555","provider":"codex","title":"t","source":{"kind":"url","url":"u"}})";
    // The members follow a comma, so they must not be empty. The id is in upper case without
    // dashes, which the fast reader has to take as well.
    auto with_project = [](const std::string& members) {
        return R"({"projects":[{"id":"0A1B2C3D4E5F60718293A4B5C6D7E8F9","name":"N","description":"",)" + members +
               R"(}],"brivets":{}})";
    };
    const std::string plain_members = R"("directories":[],"brivetIds":[],"links":[])";
    struct Case {
        std::string name;
        std::string text;
        bool fast;  // taken by the one-pass reader
    };
    for (
        const auto& c : std::vector<Case>{
            {"white space between tokens", " {\n \"brivets\" : { } ,\t\"projects\" : [ ] }\r\n", true},
            {"ids in other forms, citations missing", with_project(plain_members), true},
            {"keys in another order",
             R"({"brivets":{"b":{"workingDirectory":null,"directories":[{"path":"/p","id":"{11111111-2222-4333-8444-555555555555}"}]}},"projects":[]})",
             true},
            {"source keys in another order",
             with_project(
                 R"("directories":[],"brivetIds":[],"links":[{"source":{"file":"/f","sessionId":"urn:uuid:55555555-2222-4333-8444-555555555555","kind":"session"},"title":"t","provider":"claude","id":"33333333222243338444555555555555"}])"),
             true},
            {"escaped keys and text", R"({"proj\u0065cts":[],"brivets":{"\u00e9\n":{"directories":[]}}})", true},
            {"unknown key", with_project(plain_members + R"(,"colour":"red")"), false},
            {"unknown root key", R"({"v":2,"projects":[],"brivets":{}})", false},
            {"url source carrying a file too",
             with_project(R"("directories":[],"brivetIds":[],"links":[)" + link.substr(0, link.size() - 2) +
                          R"(,"file":"/f"}}])"),
             false},
            {"duplicate key", R"({"projects":[],"brivets":{},"brivets":{}})", false},
            {"duplicate Brivet", R"({"projects":[],"brivets":{"b":{"directories":[]},"b":{"directories":[]}}})", false},
            {"missing links", with_project(R"("directories":[],"brivetIds":[])"), false},
            {"missing directories of a Brivet", R"({"projects":[],"brivets":{"b":{"workingDirectory":null}}})", false},
            {"null host",
             with_project(
                 R"("directories":[{"id":"11111111-2222-4333-8444-555555555555","path":"/p","sshHost":null}],"brivetIds":[],"links":[])"),
             false},
            {"capitalised provider",
             with_project(R"("directories":[],"brivetIds":[],"links":[)" +
                          std::string(link).replace(link.find("codex"), 5, "Codex") + "]"),
             false},
            {"negative offset",
             with_project(
                 plain_members +
                 R"(,"briefCitations":[{"linkId":"33333333-2222-4333-8444-555555555555","offset":-1,"endOffset":1,"sha256":"a"}])"),
             false},
            {"fractional offset",
             with_project(
                 plain_members +
                 R"(,"briefCitations":[{"linkId":"33333333-2222-4333-8444-555555555555","offset":1.0,"endOffset":1,"sha256":"a"}])"),
             false},
            {"bad id", R"({"projects":[],"brivets":{"b":{"directories":[],"workingDirectory":"nope"}}})", false},
            {"lone surrogate", R"({"projects":[],"brivets":{"\ud800":{"directories":[]}}})", false},
            {"text after the record", R"({"projects":[],"brivets":{}} x)", false},
            {"byte order mark", "\xEF\xBB\xBF{\"projects\":[],\"brivets\":{}}", false},
        }) {
        SCOPED_TRACE(c.name);
        auto fast = read_store_text(c.text);
        EXPECT_EQ(fast.has_value(), c.fast);
        // A declined text ends its case here. The general reader is not asked, so such a row does
        // not say whether the text is readable: the unknown root key, for one, is ignored by load.
        if (!fast) continue;
        auto general = general_read(c.text);
        // Anything the fast reader takes must be accepted by the general one too, or the fast path
        // would let in files that are otherwise refused.
        ASSERT_TRUE(general);
        // Both records go through the same writer, so a difference in the text is a difference in
        // what was read.
        EXPECT_EQ(write_store_text(*fast), write_store_text(*general));
    }
}

}  // namespace
}  // namespace brivet::projects
