#include "model_setup/provider_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/temp_dir.hpp"

namespace brivet::model_setup {
namespace {

const std::string provider_paused =
    "Provider credential access is paused for this session. Open key settings and choose Use saved key to try again.";

class ProviderKeysTest : public ::testing::Test {
protected:
    ProviderKeysTest() {
        for (auto [variable, key] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"OPENAI_API_KEY", "sk-openai"},
                 {"ANTHROPIC_API_KEY", "sk-anthropic"},
                 {"MINIMAX_API_KEY", "sk-minimax"},
                 {"CARTESIA_API_KEY", "sk-cartesia"},
             }) {
            keychain->put({"app.brivet.desktop.providers", variable}, key);
        }
    }

    // The provider variables of the command's environment.
    std::map<std::string, std::string> keys_in(const process::Command& command) {
        std::map<std::string, std::string> found;
        for (const auto& entry : command.env.value()) {
            auto equals = entry.find('=');
            std::string name = entry.substr(0, equals);
            if (name.ends_with("_API_KEY")) found[name] = entry.substr(equals + 1);
        }
        return found;
    }

    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    credential_session::CredentialSession session{keychain};
};

TEST_F(ProviderKeysTest, EachHarnessGetsOnlyTheKeysItUses) {
    using Keys = std::map<std::string, std::string>;
    struct Case {
        const char* harness;
        Keys expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"codex", Keys{{"OPENAI_API_KEY", "sk-openai"}}},
             {"claude", Keys{{"ANTHROPIC_API_KEY", "sk-anthropic"}}},
             {"opencode", Keys{{"ANTHROPIC_API_KEY", "sk-anthropic"},
                               {"MINIMAX_API_KEY", "sk-minimax"},
                               {"OPENAI_API_KEY", "sk-openai"}}},
         }) {
        SCOPED_TRACE(c.harness);
        process::Command command;
        command.env = std::vector<std::string>{"PATH=/usr/bin", "OPENAI_API_KEY=inherited"};
        ASSERT_TRUE(apply_provider_keys(session, command, c.harness));
        Keys expected = c.expected;
        if (!expected.contains("OPENAI_API_KEY")) expected["OPENAI_API_KEY"] = "inherited";
        EXPECT_EQ(keys_in(command), expected);
        EXPECT_EQ(command.env->front(), "PATH=/usr/bin");
        EXPECT_EQ(std::count_if(command.env->begin(), command.env->end(),
                                [](const std::string& entry) { return entry.starts_with("OPENAI_API_KEY="); }),
                  1);
        wipe_environment(command);
        EXPECT_FALSE(command.env);
    }
}

TEST_F(ProviderKeysTest, APausedVendorStopsOnlyTheHarnessesThatUseIt) {
    ASSERT_TRUE(session.block("GEMINI_API_KEY", provider_paused));
    process::Command command;
    command.env = std::vector<std::string>{};
    auto applied = apply_provider_keys(session, command, "opencode");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().sentence, provider_paused);
    // The vendors before Google in the list were already set.
    EXPECT_EQ(keys_in(command), (std::map<std::string, std::string>{{"ANTHROPIC_API_KEY", "sk-anthropic"},
                                                                    {"OPENAI_API_KEY", "sk-openai"}}));

    process::Command claude;
    claude.env = std::vector<std::string>{};
    EXPECT_TRUE(apply_provider_keys(session, claude, "claude"));
}

TEST_F(ProviderKeysTest, AnInheritingCommandGetsACopyOfOurEnvironment) {
    testing::ScopedEnv env;
    env.set("BRIVET_PROVIDER_KEYS_PROBE", "present");
    process::Command command;
    ASSERT_TRUE(apply_provider_keys(session, command, "codex"));
    ASSERT_TRUE(command.env);
    EXPECT_NE(std::find(command.env->begin(), command.env->end(), "BRIVET_PROVIDER_KEYS_PROBE=present"),
              command.env->end());
    EXPECT_EQ(keys_in(command).at("OPENAI_API_KEY"), "sk-openai");
}

}  // namespace
}  // namespace brivet::model_setup
