/*
 * Exercises saving, loading and routing of model records kept in a JSON file, and parsing of a
 * model catalog. The mapping tests work on files in a temporary directory: save merges one record
 * into what the file already holds, load returns the whole object or an error sentence, and models
 * runs a routing function over the ids and keeps those it accepts. Because save depends on the
 * existing content, a file that load refuses also blocks saving. The catalog test uses only
 * in-memory text.
 */
#include "chat_model_mappings/mapping_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "chat_model_mappings/catalog.hpp"
#include "common/json.hpp"
#include "support/fifo.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chat_model_mappings {
namespace {

using testing::read_file;
using testing::write_file;

// Routes the ids whose record has a string "openrouterId".
Result<std::string> has_openrouter_id(const Json& mapping, const std::string& id) {
    const Json& record = mapping.at(id);
    // The object test comes first because a mapping may hold plain values such as 42, and contains
    // guards the lookup on a const value, which must not be indexed with an absent key.
    if (record.is_object() && record.contains("openrouterId") && record["openrouterId"].is_string()) {
        return record["openrouterId"].get<std::string>();
    }
    // The text is never checked; a failed result just makes models leave the id out.
    return fail("no");
}

TEST(MappingFile, TheFirstSaveCreatesTheFileInItsFixedForm) {
    testing::TempDir dir;
    auto path = dir / "openrouter-models.json";
    // A missing file loads as an empty object, not as an error, which is what lets a first save
    // start from nothing.
    EXPECT_EQ(load(path).value(), Json::object());
    EXPECT_TRUE(models(path, has_openrouter_id).empty());

    // Ids and fields are passed out of alphabetical order, so the text expected below proves
    // sorting at both levels.
    ASSERT_TRUE(save(path, "gpt-5", Json{{"provider", "OpenAI"}, {"openrouterId", "openai/gpt-5"}}));
    ASSERT_TRUE(save(path, "claude", Json{{"provider", "Anthropic"}, {"openrouterId", "anthropic/claude"}}));
    // The comparison is byte for byte: two-space indentation and no newline after the last brace.
    EXPECT_EQ(read_file(path),
              "{\n"
              "  \"claude\": {\n"
              "    \"openrouterId\": \"anthropic/claude\",\n"
              "    \"provider\": \"Anthropic\"\n"
              "  },\n"
              "  \"gpt-5\": {\n"
              "    \"openrouterId\": \"openai/gpt-5\",\n"
              "    \"provider\": \"OpenAI\"\n"
              "  }\n"
              "}");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Only the file itself is left behind: no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(MappingFile, ASaveReplacesOneRecordAndKeepsEveryOther) {
    testing::TempDir dir;
    auto path = dir / "openrouter-models.json";
    // "odd" is not a record and "note" is a field the router never looks at; both have to survive
    // a save to a different id.
    write_file(path, R"({"z-model": {"provider": "X", "openrouterId": "x/z", "note": [1, 2]}, "odd": 42,
                        "gpt-5": {"provider": "OpenAI", "openrouterId": "openai/gpt-4"}})");
    ASSERT_TRUE(save(path, "gpt-5", Json{{"openrouterId", "openai/gpt-5"}, {"provider", "OpenAI"}}));
    auto loaded = load(path).value();
    EXPECT_EQ(loaded["gpt-5"]["openrouterId"], "openai/gpt-5");
    EXPECT_EQ(loaded["odd"], 42);
    EXPECT_EQ(loaded["z-model"]["note"], Json::parse("[1, 2]"));
    // "z-model" stands first in the written file but comes second here, and "odd" is dropped
    // because the router fails on it.
    EXPECT_EQ(models(path, has_openrouter_id), (std::vector<std::string>{"gpt-5", "z-model"}));
}

TEST(MappingFile, LoadRefusesWhatIsNotASmallJsonObject) {
    testing::TempDir dir;
    auto path = dir / "featherless-models.json";
    struct Case {
        std::string content;
        std::optional<std::string> sentence;
    };
    // Two bytes of braces plus max_file_bytes - 2 spaces make exactly max_file_bytes, the largest
    // size accepted; the next case adds one space and is refused.
    std::string padded_object = "{}" + std::string(max_file_bytes - 2, ' ');
    // A repeated key is refused just like truncated text, so neither of its two values is silently
    // chosen.
    for (const auto& c : std::initializer_list<Case>{
             {padded_object, std::nullopt},
             {padded_object + " ", "Saved model setup is too large."},
             {"[]", "Invalid saved model setup."},
             {"{\"a\": 1", "Invalid saved model setup."},
             {"{\"a\": 1, \"a\": 2}", "Invalid saved model setup."},
         }) {
        // Cut to 20 characters because the padded cases are as large as the size limit.
        SCOPED_TRACE(c.content.substr(0, 20));
        write_file(path, c.content);
        auto loaded = load(path);
        if (c.sentence) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().sentence, *c.sentence);
            // models has no error to return: an unreadable mapping gives an empty list, while load
            // and save report the sentence.
            EXPECT_TRUE(models(path, has_openrouter_id).empty());
            auto saved = save(path, "a", Json::object());
            EXPECT_EQ(saved.error().sentence, *c.sentence);
            EXPECT_EQ(read_file(path), c.content) << "a failed save leaves the file alone";
        } else {
            EXPECT_TRUE(loaded);
        }
    }
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(load(path).error().sentence, "Could not read saved model setup.");
    std::filesystem::remove(path);
    // Opening a FIFO for reading normally blocks until a writer appears, so load has to refuse it
    // without waiting.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(
        path, O_WRONLY, [&] { EXPECT_EQ(load(path).error().sentence, "Could not read saved model setup."); }));
}

TEST(MappingFile, SavesThatCannotBeWrittenChangeNothing) {
    testing::TempDir dir;
    // A bare file name is refused as a storage path, with a different sentence from a path whose
    // directory does not exist.
    EXPECT_EQ(save("openrouter-models.json", "a", Json::object()).error().sentence, "Invalid model storage.");
    EXPECT_EQ(save(dir / "missing-dir/openrouter-models.json", "a", Json::object()).error().sentence,
              "Could not save model setup.");
    Json huge = Json::object();
    // The string alone fills the limit, so the id, quotes and braces around it push the file over.
    // The size is checked before anything appears at the path.
    huge["text"] = std::string(max_file_bytes, 'x');
    auto path = dir / "openrouter-models.json";
    EXPECT_EQ(save(path, "a", huge).error().sentence, "Saved model setup is too large.");
    EXPECT_FALSE(std::filesystem::exists(path));
    // models also takes a failed path result and treats it as having no models.
    EXPECT_FALSE(models(fail("no storage"), has_openrouter_id).size());
}

// Each save rewrites a whole file, so two unsynchronised saves could each start from the same
// content and lose the other's id. Four threads per file would show that as a missing entry.
TEST(MappingFile, ConcurrentSavesAllLand) {
    testing::TempDir dir;
    auto openrouter = dir / "openrouter-models.json";
    auto featherless = dir / "featherless-models.json";
    std::vector<std::thread> savers;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while threads run; the paths
        // are captured by reference and outlive the threads, which are joined below.
        savers.emplace_back([&, i] {
            auto id = "model-" + std::to_string(i);
            EXPECT_TRUE(save(i % 2 ? openrouter : featherless, id, Json{{"openrouterId", "v/" + id}}));
        });
    }
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(models(openrouter, has_openrouter_id),
              (std::vector<std::string>{"model-1", "model-3", "model-5", "model-7"}));
    EXPECT_EQ(models(featherless, has_openrouter_id),
              (std::vector<std::string>{"model-0", "model-2", "model-4", "model-6"}));
}

// Unknown fields such as "tokenizer" and "extra" are ignored, and a record needs only an id:
// without "architecture" its modality lists are empty.
TEST(ModelCatalog, ReadsIdsAndModalitiesAndRefusesMalformedRecords) {
    auto catalog = parse_model_catalog(R"({"data": [
        {"id": "openai/gpt-5", "name": "GPT-5", "architecture": {"input_modalities": ["text", "image"],
                                                                  "output_modalities": ["text"], "tokenizer": "x"}},
        {"id": "bare/model"}], "extra": true})");
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->data.size(), 2u);
    EXPECT_EQ(catalog->data[0].architecture.input_modalities, (std::vector<std::string>{"text", "image"}));
    EXPECT_TRUE(catalog->data[1].architecture.output_modalities.empty());

    // Wrong types are refused even in optional fields, and a repeated "id" is refused instead of
    // letting one of them win.
    for (const char* bad : {
             R"({"models": []})",
             R"({"data": {}})",
             R"({"data": [{"name": "no id"}]})",
             R"({"data": [{"id": 7}]})",
             R"({"data": [{"id": "a/b", "architecture": {"input_modalities": "text"}}]})",
             R"({"data": [{"id": "a/b", "architecture": {"output_modalities": [1]}}]})",
             R"({"data": [{"id": "a/b", "id": "c/d"}]})",
             R"([])",
         }) {
        EXPECT_FALSE(parse_model_catalog(bad)) << bad;
    }
}

}  // namespace
}  // namespace brivet::chat_model_mappings
