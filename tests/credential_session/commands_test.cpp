#include "credential_session/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"

namespace brivet::credential_session {
namespace {

class KeyPageCommands : public ::testing::Test {
protected:
    KeyPageCommands() { register_commands(commands.table); }

    // An xdg-open that notes its arguments and exits with `status`.
    void install_opener(int status, bool executable = true) {
        auto bin = home / ".local/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/opened\"\nexit " << status
                                        << "\n";
        std::filesystem::permissions(
            bin / "xdg-open", executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }
    std::string opened() {
        std::ifstream file(home / "opened");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    void install_program(const std::string& name) {
        std::filesystem::create_directories(home / ".local/bin");
        std::ofstream(home / ".local/bin" / name) << "#!/bin/sh\n";
    }

    testing::TempHome home;
    testing::CommandRunner commands;
};

TEST_F(KeyPageCommands, OpenTheKeyPagesAsOneArgument) {
    install_opener(0);
    ASSERT_EQ(commands.call("openrouter_open_keys").value(), Json(nullptr));
    EXPECT_EQ(opened(), "https://openrouter.ai/settings/keys\n");
    ASSERT_EQ(commands.call("featherless_open_keys").value(), Json(nullptr));
    EXPECT_EQ(opened(), "https://featherless.ai/account/api-keys\n");
}

TEST_F(KeyPageCommands, ReportAnOpenerThatFailsOrCannotStart) {
    install_opener(3);
    EXPECT_EQ(commands.call("openrouter_open_keys").error().sentence,
              "The browser could not open the OpenRouter key page.");
    EXPECT_EQ(commands.call("featherless_open_keys").error().sentence,
              "The browser could not open the Featherless key page.");

    install_opener(0, false);
    auto openrouter = commands.call("openrouter_open_keys");
    EXPECT_EQ(openrouter.error().sentence,
              "Could not launch the browser: " + (home / ".local/bin/xdg-open").string() + ": Permission denied");
    EXPECT_EQ(commands.call("featherless_open_keys").error().sentence, "Could not launch the browser.");
}

TEST_F(KeyPageCommands, HarnessInstalledLooksForExactlyTheKnownHarnesses) {
    install_program("claude");
    struct Case {
        const char* harness;
        Result<Json> expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"none", Json(true)},
             {"claude", Json(true)},
             {"cline", Json(false)},
             {"opencode", Json(false)},
             {"Codex", fail("Unknown harness")},
             {"sh", fail("Unknown harness")},
         }) {
        SCOPED_TRACE(c.harness);
        auto answer = commands.call("harness_installed", {{"harness", c.harness}});
        ASSERT_EQ(answer.has_value(), c.expected.has_value());
        if (answer) {
            EXPECT_EQ(*answer, *c.expected);
        } else {
            EXPECT_EQ(answer.error().sentence, c.expected.error().sentence);
        }
    }
}

}  // namespace
}  // namespace brivet::credential_session
