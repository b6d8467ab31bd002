#include "directory_autocomplete/commands.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ipc/dialogs.hpp"
#include "support/command_runner.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::directory_autocomplete {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

Json sorted(Json paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string sentence(const Result<Json>& outcome) {
    return outcome ? "(succeeded: " + outcome->dump() + ")" : outcome.error().sentence;
}

class DirectoryCommands : public ::testing::Test {
protected:
    DirectoryCommands() {
        Dialogs dialogs;
        dialogs.choose_folder = [this](const std::string& title) {
            titles.push_back(title);
            if (!answer) throw std::runtime_error("the dialog went away");
            return *answer;
        };
        register_commands(runner.table, dialogs);
        fs::create_directories(home / "documents/letters");
        fs::create_directories(home / "channel/src/app");
        // The stand-in ssh answers with one folder, so a listing that went over SSH shows.
        write_file(home / ".local/bin/ssh", "#!/bin/sh\nprintf './over-ssh\\0'\n");
        fs::permissions(home / ".local/bin/ssh", fs::perms::owner_all);
    }

    Result<Json> list(Json arguments) { return runner.call("list_directory_references", std::move(arguments)); }

    testing::TempHome home;
    testing::CommandRunner runner;
    std::optional<DialogAnswer> answer;
    std::vector<std::string> titles;
};

TEST_F(DirectoryCommands, TheRemoteFolderWinsThenTheChannelFolderThenHome) {
    std::string channel = (home / "channel").string();
    Json remote = {{"host", "dev"}, {"root", "~/work"}};
    EXPECT_EQ(list({{"cwd", channel}, {"remote", remote}}).value(), Json::array({"over-ssh"}));
    EXPECT_EQ(list({{"cwd", channel}, {"remote", nullptr}}).value(), Json::array({"src", "src/app"}));
    // The temporary HOME holds "run" as well.
    Json home_folders =
        Json::array({"channel", "channel/src", "channel/src/app", "documents", "documents/letters", "run"});
    EXPECT_EQ(sorted(list({{"cwd", nullptr}}).value()), home_folders);
    EXPECT_EQ(sorted(list(Json::object()).value()), home_folders);
}

TEST_F(DirectoryCommands, ListingFailuresAreSentencesForThePage) {
    struct Case {
        Json arguments;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {{{"cwd", "channel"}}, "Choose an absolute channel folder."},
             {{{"cwd", (home / "missing").string()}}, "The search folder is unavailable."},
             {{{"remote", {{"host", "-oProxyCommand=x"}, {"root", "~"}}}}, "Invalid SSH alias."},
             {{{"remote", {{"host", "dev"}, {"root", "~"}, {"port", "22"}}}},
              "invalid args `remote` for command `list_directory_references`: unknown field `port`, expected one of "
              "`host`, `root`"},
             {{{"cwd", 7}},
              "invalid args `cwd` for command `list_directory_references`: invalid type: integer `7`, expected a "
              "string"},
         }) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(sentence(list(c.arguments)), c.sentence);
    }
    home.env.unset("HOME");
    EXPECT_EQ(sentence(list(Json::object())), "Could not locate your home folder.");
}

TEST_F(DirectoryCommands, TheChannelFolderPickerAnswersWithACanonicalLocalFolder) {
    fs::create_directory_symlink(home / "channel", home / "shortcut");
    using Kind = DialogAnswer::Kind;
    struct Case {
        std::optional<DialogAnswer> answer;
        std::string outcome;
    };
    for (const auto& c : std::initializer_list<Case>{
             {DialogAnswer{Kind::Chosen, home / "shortcut/src/../src"},
              "(succeeded: \"" + (home / "channel/src").string() + "\")"},
             {DialogAnswer{Kind::Cancelled, {}}, "(succeeded: null)"},
             {DialogAnswer{Kind::NotLocal, {}}, "Choose a local folder."},
             {DialogAnswer{Kind::Chosen, home / "gone"}, "The chosen folder is unavailable."},
             {std::nullopt, "Could not select a channel folder."},
         }) {
        answer = c.answer;
        EXPECT_EQ(sentence(runner.call("pick_channel_directory")), c.outcome);
    }
    EXPECT_EQ(titles, std::vector<std::string>(5, "Choose a channel folder"));
}

}  // namespace
}  // namespace brivet::directory_autocomplete
