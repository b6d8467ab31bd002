#include <gtest/gtest.h>

#include "remote_fixture.hpp"

namespace brivet::testing {
namespace {

using remote_workspaces::probe;

TEST(RemoteProbe, ResolvesTheDirectoryAndItsWorkingTree) {
    RemoteHome host;
    fs::create_directories(host.repository / "sub");
    fs::create_directory_symlink(host.repository, host.remote / "link");
    struct Case {
        std::string path;
        Json path_answer, canonical, git_root;
    };
    auto repo = host.repository.string();
    // The path comes back as given, while the canonical path follows links and drops a trailing
    // slash: repo/sub/ becomes repo/sub, with the repo above it as Git root. An empty path leaves
    // all three null, yet the tools are still expected.
    for (const auto& c : std::initializer_list<Case>{
             {"", nullptr, nullptr, nullptr},
             {(host.remote / "link").string(), (host.remote / "link").string(), repo, repo},
             {repo + "/sub/", repo + "/sub/", repo + "/sub", repo},
         }) {
        SCOPED_TRACE(c.path);
        auto probed = probe("fake-host", c.path);
        ASSERT_TRUE(probed) << probed.error().sentence;
        auto answer = remote_workspaces::to_json(*probed);
        EXPECT_EQ(answer["host"], "fake-host");
        EXPECT_EQ(answer["path"], c.path_answer);
        EXPECT_EQ(answer["canonicalPath"], c.canonical);
        EXPECT_EQ(answer["gitRoot"], c.git_root);
        EXPECT_EQ(answer["platform"], "Linux");
        ASSERT_EQ(answer["tools"].size(), 2u);
        const auto& codex = answer["tools"][0];
        EXPECT_EQ(codex["tool"], "codex");
        EXPECT_EQ(codex["path"], (host.remote / ".local/bin/codex").string());
        EXPECT_EQ(codex["version"], "codex 9.9.9 (stand-in)");
        EXPECT_EQ(codex["authentication"], "unverified");
        EXPECT_EQ(codex["supportedAccess"], Json::parse(R"(["read-only","workspace-write","full-access"])"));
        EXPECT_FALSE(codex.contains("unavailableReason"));
        const auto& claude = answer["tools"][1];
        EXPECT_EQ(claude["tool"], "claude");
        Json ids = Json::array();
        for (const auto& model : claude["models"]) ids.push_back(model["id"]);
        EXPECT_EQ(ids, Json::parse(R"(["sonnet","opus","haiku"])"));
        EXPECT_EQ(claude["models"][1],
                  Json::parse(R"({"id":"opus","name":"Opus","tool":"claude","source":"remote Claude CLI help"})"));
    }
    // The member order the interface and the projects store read.
    auto probed = probe("fake-host", "");
    ASSERT_TRUE(probed);
    auto answer = remote_workspaces::to_json(*probed);
    // Lookups by name, as above, would pass in any order, so the keys are collected by iteration
    // and compared as a list.
    std::vector<std::string> keys;
    for (auto entry = answer.begin(); entry != answer.end(); ++entry) keys.push_back(entry.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"host", "path", "canonicalPath", "gitRoot", "platform", "tools"}));
}

TEST(RemoteProbe, RefusesDirectoriesItCannotUse) {
    RemoteHome host;
    fs::create_directories(host.remote / "plain");
    write_file(host.remote / "file.txt", "text\n");
    struct Case {
        std::string path, sentence;
    };
    // The first three paths are well formed and fail on what the host holds; "plain" lies outside
    // the repository. The last two fail on their form: "/a/../b" is absolute and still refused.
    for (const auto& c : std::initializer_list<Case>{
             {(host.remote / "plain").string(),
              "REMOTE_NOT_REPOSITORY: The remote directory is not inside a Git working tree."},
             {(host.remote / "missing").string(), "REMOTE_INVALID_PATH: The remote directory does not exist."},
             {(host.remote / "file.txt").string(), "REMOTE_INVALID_PATH: The remote workspace must be a directory."},
             {"relative/path",
              "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters."},
             {"/a/../b",
              "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters."},
         }) {
        SCOPED_TRACE(c.path);
        auto probed = probe("fake-host", c.path);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().sentence, c.sentence);
    }
}

TEST(RemoteProbe, PassesOverAnOutdatedCodexForACurrentOne) {
    RemoteHome host;
    // With Claude gone, a count of one below means that Codex was reported, and reported once.
    fs::remove(host.remote / ".local/bin/claude");
    // An old Codex: it runs, but lacks "--ephemeral".
    auto old_codex = host.remote / ".local/bin/codex";
    write_file(old_codex,
               "#!/bin/sh\ncase \"$*\" in --version) echo 'codex 0.1';; \"exec --help\") echo '--ignore-user-config "
               "--ignore-rules --disable --sandbox --json';; esac\n");
    fs::permissions(old_codex, fs::perms::owner_all);
    // A broken one that fails its version check, and a link to the old one: both offer nothing new.
    auto broken = host.remote / ".bun/bin/codex";
    write_file(broken, "#!/bin/sh\nexit 1\n");
    fs::permissions(broken, fs::perms::owner_all);
    fs::create_directories(host.remote / ".cargo/bin");
    fs::create_symlink(old_codex, host.remote / ".cargo/bin/codex");

    auto probed = probe("fake-host", "");
    ASSERT_TRUE(probed) << probed.error().sentence;
    // Three codex paths exist by now, but one entry is expected, under the old program's own path
    // and not the link's. It stays listed with its version, without access modes and with a
    // reason.
    ASSERT_EQ(probed->tools.size(), 1u);
    EXPECT_EQ(probed->tools[0].path, old_codex.string());
    EXPECT_EQ(probed->tools[0].version, "codex 0.1");
    EXPECT_TRUE(probed->tools[0].supported_access.empty());
    EXPECT_EQ(
        probed->tools[0].unavailable_reason,
        "This installed CLI lacks required noninteractive isolation options. Update it before running remote tasks.");

    // The old program stays in place, so the current one has to win over it, not just fill a gap.
    install_program(fs::path(BRIVET_TEST_FAKES_DIR) / "fake_agent.sh", host.remote / ".npm-global/bin/codex");
    probed = probe("fake-host", "");
    ASSERT_TRUE(probed) << probed.error().sentence;
    ASSERT_EQ(probed->tools.size(), 1u);
    EXPECT_EQ(probed->tools[0].path, (host.remote / ".npm-global/bin/codex").string());
    EXPECT_EQ(probed->tools[0].supported_access.size(), 3u);
    EXPECT_FALSE(probed->tools[0].unavailable_reason);
}

TEST(RemoteProbe, ListsTheCodexCatalogsVisibleModels) {
    RemoteHome host;
    // Of seven entries two survive. The hidden one and the slug with a leading dash are dropped,
    // and o4-mini, lacking a display name, is named by its slug. The second gpt-5 replaces the
    // first one's name but keeps its position. The bare string ends the reading: after-damage is
    // valid but does not appear, while the models before it are kept.
    write_file(host.remote / ".codex/models_cache.json", R"({"models":[
        {"slug":"gpt-5","display_name":"GPT-5","visibility":"list"},
        {"slug":"hidden-model","display_name":"Hidden","visibility":"hide"},
        {"slug":"-bad","display_name":"Bad","visibility":"list"},
        {"slug":"o4-mini","visibility":"list"},
        {"slug":"gpt-5","display_name":"GPT-5 again","visibility":"list"},
        "not an entry",
        {"slug":"after-damage","visibility":"list"}]})");
    auto probed = probe("fake-host", "");
    ASSERT_TRUE(probed) << probed.error().sentence;
    ASSERT_FALSE(probed->tools.empty());
    Json models = remote_workspaces::to_json(*probed)["tools"][0]["models"];
    EXPECT_EQ(models, Json::parse(R"([
        {"id":"gpt-5","name":"GPT-5 again","tool":"codex","source":"remote Codex catalog"},
        {"id":"o4-mini","name":"o4-mini","tool":"codex","source":"remote Codex catalog"}])"));

    // The padding alone is 10,000,001 bytes, and the model entry is one that would otherwise be
    // listed. An oversized catalog costs the tool its models, not the probe its success.
    write_file(host.remote / ".codex/models_cache.json",
               R"({"models":[{"slug":"gpt-5","visibility":"list"}],"pad":")" + std::string(10'000'001, 'x') + "\"}");
    probed = probe("fake-host", "");
    ASSERT_TRUE(probed) << probed.error().sentence;
    EXPECT_TRUE(probed->tools[0].models.empty());
}

TEST(RemoteProbe, AShellProfileThatPrintsIsAProtocolFailure) {
    RemoteHome host;
    // This greeting is the one difference from the probes above that succeed: extra output makes
    // the reply invalid and is not skipped over.
    write_file(host.remote / ".profile", "echo 'Welcome to the build host'\n");
    auto probed = probe("fake-host", "");
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().sentence,
              "REMOTE_PROTOCOL: The remote shell did not return the workspace JSON protocol. Check Python 3 and shell "
              "startup output.");
}

}  // namespace
}  // namespace brivet::testing
