#include "runtime_events/journal.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "platform/crypto.hpp"
#include "runtime_events/records.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::runtime_events {
namespace {

Scope test_scope() { return {"workspace-1", "user-1", "https://api.example.test"}; }

Json runtime_event(const std::string& id, const std::string& summary = "Request started.") {
    Json event = Json::object();
    event["version"] = 1;
    event["id"] = id;
    event["occurredAt"] = "2024-05-01T10:00:00.000Z";
    event["type"] = "runtime.request.started";
    event["brivetId"] = "brivet-1";
    event["conversationId"] = "conversation-1";
    event["messageId"] = "message-1";
    event["chainId"] = "chain-1";
    event["stage"] = "reply";
    event["attempt"] = 0;
    event["elapsedMs"] = 12.5;
    event["recipients"] = Json::array({"manager-1"});
    event["summary"] = summary;
    return event;
}

Json changed(Json event, const std::string& key, Json value) {
    event[key] = std::move(value);
    return event;
}

using testing::read_file;
using testing::write_file;

int mode_of(const std::filesystem::path& path) {
    return static_cast<int>(std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::mask);
}

class RuntimeEventsTest : public ::testing::Test {
protected:
    std::filesystem::path dir() const { return home / "data" / "app.brivet.desktop" / "runtime-events"; }
    std::filesystem::path file() const {
        return dir() / (crypto::sha256_hex(R"(["https://api.example.test","workspace-1","user-1"])") + ".jsonl");
    }
    std::filesystem::path rotated() const {
        return dir() / (crypto::sha256_hex(R"(["https://api.example.test","workspace-1","user-1"])") + ".1.jsonl");
    }
    void append_ok(const Json& event) {
        auto appended = runtime_event_append(test_scope(), event);
        ASSERT_TRUE(appended) << appended.error().sentence;
    }
    std::string append_error(const Json& event) {
        auto appended = runtime_event_append(test_scope(), event);
        return appended ? "(append succeeded)" : appended.error().sentence;
    }
    std::vector<std::string> read_ids() {
        auto events = runtime_events_read(test_scope());
        EXPECT_TRUE(events) << events.error().sentence;
        std::vector<std::string> ids;
        for (const auto& event : events.value_or(std::vector<Json>{})) ids.push_back(event["id"].get<std::string>());
        return ids;
    }
    std::string read_error() {
        auto events = runtime_events_read(test_scope());
        return events ? "(read succeeded)" : events.error().sentence;
    }

    testing::TempHome home;
};

TEST_F(RuntimeEventsTest, FirstAppendCreatesAPrivateDirectoryAndFile) {
    EXPECT_TRUE(read_ids().empty());
    auto event = runtime_event("event-1");
    append_ok(event);
    EXPECT_EQ(mode_of(dir()), 0700);
    EXPECT_EQ(mode_of(file()), 0600);
    EXPECT_EQ(read_file(file()), json::write(event) + "\n");
    auto events = runtime_events_read(test_scope());
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(json::write(events->front()), json::write(event));

    std::filesystem::permissions(dir(), std::filesystem::perms(0755));
    std::filesystem::permissions(file(), std::filesystem::perms(0644));
    append_ok(runtime_event("event-2"));
    EXPECT_EQ(mode_of(dir()), 0700);
    EXPECT_EQ(mode_of(file()), 0600);
}

TEST_F(RuntimeEventsTest, RepeatsAreIdempotentAndChangesUnderAnIdAreRefused) {
    auto event = runtime_event("event-1");
    append_ok(event);
    // The same event with its members in another order is the same event.
    Json reordered = Json::object();
    std::vector<std::pair<std::string, Json>> members;
    for (const auto& [key, value] : event.items()) members.emplace_back(key, value);
    for (auto it = members.rbegin(); it != members.rend(); ++it) reordered[it->first] = it->second;
    append_ok(reordered);
    EXPECT_EQ(read_file(file()), json::write(event) + "\n");
    EXPECT_EQ(append_error(runtime_event("event-1", "Something else.")),
              "Runtime event ID already exists with different data.");
    auto as_float = event;
    as_float["attempt"] = 0.0;
    EXPECT_EQ(append_error(as_float), "Runtime event ID already exists with different data.");
    EXPECT_EQ(read_file(file()), json::write(event) + "\n");
}

TEST_F(RuntimeEventsTest, EventsAreCheckedInOrderFirstFailureWins) {
    struct Case {
        std::string name;
        Json event;
        std::string sentence;
    };
    auto with = [](const std::string& key, Json value) { return changed(runtime_event("event-1"), key, value); };
    auto without = [](const std::string& key) {
        auto event = runtime_event("event-1");
        event.erase(key);
        return event;
    };
    auto sized = [](std::size_t length) {
        auto event = runtime_event("event-1", "");
        auto base = json::write(event).size();
        event["summary"] = std::string(length - base, 's');
        EXPECT_EQ(json::write(event).size(), length);
        return event;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"not an object", Json::array({1}), "Invalid runtime event."},
             {"a string", Json("event"), "Invalid runtime event."},
             {"extra key", with("detail", "x"), "Invalid runtime event fields."},
             {"no version", without("version"), "Invalid runtime event fields."},
             {"version 2", with("version", 2), "Invalid runtime event fields."},
             {"version 1.0", with("version", 1.0), "Invalid runtime event fields."},
             {"version text", with("version", "1"), "Invalid runtime event fields."},
             {"extra key before bad identity", changed(with("detail", "x"), "stage", ""),
              "Invalid runtime event fields."},
             {"empty stage", with("stage", ""), "Invalid runtime event identity."},
             {"no chain", without("chainId"), "Invalid runtime event identity."},
             {"numeric id", with("id", 5), "Invalid runtime event identity."},
             {"id of 513 bytes", with("id", std::string(513, 'i')), "Invalid runtime event identity."},
             {"control character", with("brivetId", "a\x7f"), "Invalid runtime event identity."},
             {"C1 control character", with("messageId", "a\xC2\x85"), "Invalid runtime event identity."},
             {"unknown type", with("type", "runtime.exploded"), "Invalid or oversized runtime event."},
             {"16,385 bytes", sized(16'385), "Invalid or oversized runtime event."},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(append_error(c.event), c.sentence);
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
    append_ok(sized(16'384));
    append_ok(with("id", std::string(512, 'i')));
}

TEST_F(RuntimeEventsTest, ScopesAreCheckedBeforeAnythingIsTouched) {
    for (const auto& scope : std::initializer_list<Scope>{
             {"workspace-1", "user\n1", "https://api.example.test"},
             {"workspace-1", "user-1", ""},
             {"workspace-1", "user-1", std::string(2049, 'o')},
         }) {
        EXPECT_EQ(runtime_events_read(scope).error().sentence, "Invalid runtime event scope.");
        EXPECT_EQ(runtime_event_append(scope, runtime_event("event-1")).error().sentence,
                  "Invalid runtime event scope.");
    }
    EXPECT_FALSE(std::filesystem::exists(home / "data"));
    EXPECT_TRUE(runtime_events_read({" padded is fine ", "user-1", std::string(2048, 'o')}));
}

TEST_F(RuntimeEventsTest, ReadsTheNewestFiveHundredOldestFirst) {
    std::string content;
    for (int i = 0; i < 600; ++i) content += json::write(runtime_event("event-" + std::to_string(i))) + "\n";
    write_file(file(), content);
    auto ids = read_ids();
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids.front(), "event-100");
    EXPECT_EQ(ids.back(), "event-599");
    // A repeat of an old event is found although it is outside the window read.
    append_ok(runtime_event("event-3"));
    EXPECT_EQ(append_error(runtime_event("event-3", "changed")),
              "Runtime event ID already exists with different data.");
    EXPECT_EQ(read_file(file()), content);
}

TEST_F(RuntimeEventsTest, DamagedOrUnsafeFilesStopEveryCallAndStayAsTheyAre) {
    auto line = json::write(runtime_event("event-1"));
    auto other = json::write(runtime_event("event-2"));
    struct Case {
        std::string name;
        std::string content;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"blank line", line + "\n\n" + other + "\n",
              "Runtime event journal is damaged. Existing events were preserved."},
             {"white space line", line + "\n \t\n",
              "Runtime event journal is damaged. Existing events were preserved."},
             {"text after the value", line + " x\n",
              "Runtime event journal is damaged. Existing events were preserved."},
             {"cut-off last line", line + "\n" + other.substr(0, 20),
              "Runtime event journal is damaged. Existing events were preserved."},
             {"valid JSON, not an event", line + "\n[1,2]\n", "Invalid runtime event."},
             {"an event with a bad type", line + "\n" + json::write(changed(runtime_event("x"), "type", "t")) + "\n",
              "Invalid or oversized runtime event."},
             {"invalid UTF-8", line + "\n\"\xff\"\n", "stream did not contain valid UTF-8"},
         }) {
        SCOPED_TRACE(c.name);
        write_file(file(), c.content);
        EXPECT_EQ(read_error(), c.sentence);
        EXPECT_EQ(append_error(runtime_event("event-3")), c.sentence);
        EXPECT_EQ(read_file(file()), c.content);
    }

    // Line breaks written as CR LF, and white space around a value, are fine.
    write_file(file(), " " + line + " \r\n" + other + "\r\n");
    EXPECT_EQ(read_ids(), (std::vector<std::string>{"event-1", "event-2"}));

    std::filesystem::remove(file());
    std::filesystem::create_symlink(home / "elsewhere.jsonl", file());
    EXPECT_EQ(read_error(), "Runtime event journal is unsafe or full.");
    EXPECT_EQ(append_error(runtime_event("event-3")), "Runtime event journal is unsafe or full.");
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere.jsonl"));
}

TEST_F(RuntimeEventsTest, ALinkedDirectoryIsRefused) {
    std::filesystem::create_directories(home / "real");
    std::filesystem::create_directories(dir().parent_path());
    std::filesystem::create_directory_symlink(home / "real", dir());
    EXPECT_EQ(read_error(), "Runtime events cannot use symbolic links.");
    EXPECT_EQ(append_error(runtime_event("event-1")), "Runtime events cannot use symbolic links.");
    EXPECT_TRUE(std::filesystem::is_empty(home / "real"));
}

TEST_F(RuntimeEventsTest, ALastLineWithoutItsBreakIsCompletedFirst) {
    auto line = json::write(runtime_event("event-1"));
    write_file(file(), line);
    append_ok(runtime_event("event-2"));
    EXPECT_EQ(read_file(file()), line + "\n" + json::write(runtime_event("event-2")) + "\n");
}

TEST_F(RuntimeEventsTest, ChangesMadeBehindTheStoreAreSeen) {
    append_ok(runtime_event("event-1"));
    EXPECT_EQ(read_ids().size(), 1u);
    std::ofstream(file(), std::ios::app | std::ios::binary) << json::write(runtime_event("event-2")) << "\n";
    EXPECT_EQ(read_ids(), (std::vector<std::string>{"event-1", "event-2"}));
    std::ofstream(file(), std::ios::app | std::ios::binary) << "\n";
    EXPECT_EQ(append_error(runtime_event("event-3")),
              "Runtime event journal is damaged. Existing events were preserved.");
}

TEST_F(RuntimeEventsTest, AFullFileMovesAsideAndRecordingGoesOn) {
    // Events of about 16 KiB fill the 32 MiB file quickly; small ones bring it
    // to a few hundred bytes short of full.
    constexpr std::size_t limit = 33'554'432;
    auto line = [](const Json& event) { return json::write(event) + "\n"; };
    std::string content;
    int count = 0;
    while (content.size() + 16'500 < limit - 1'000) {
        content += line(runtime_event("big-" + std::to_string(count++), std::string(16'000, 's')));
    }
    while (content.size() + 500 < limit - 600) content += line(runtime_event("filler-" + std::to_string(count++)));
    write_file(file(), content);
    append_ok(runtime_event("small-1"));  // still fits
    EXPECT_FALSE(std::filesystem::exists(rotated()));
    auto before = read_file(file());

    auto overflowing = runtime_event("big-next", std::string(16'000, 's'));
    append_ok(overflowing);
    EXPECT_EQ(read_file(rotated()), before);
    EXPECT_EQ(read_file(file()), json::write(overflowing) + "\n");
    EXPECT_EQ(mode_of(file()), 0600);

    // Ids stay unique across both files, and reads span them.
    append_ok(runtime_event("small-1"));
    EXPECT_EQ(append_error(runtime_event("big-0", "changed")), "Runtime event ID already exists with different data.");
    EXPECT_EQ(read_file(file()), json::write(overflowing) + "\n");
    auto ids = read_ids();
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids[498], "small-1");
    EXPECT_EQ(ids[499], "big-next");

    // The next time the file fills, it replaces the older one.
    write_file(file(), content);
    append_ok(changed(overflowing, "id", "big-after"));
    EXPECT_EQ(read_file(rotated()), content);
    EXPECT_EQ(read_ids().back(), "big-after");

    // Damage in the older file is still damage.
    write_file(rotated(), "\n");
    EXPECT_EQ(read_error(), "Runtime event journal is damaged. Existing events were preserved.");
}

}  // namespace
}  // namespace brivet::runtime_events
