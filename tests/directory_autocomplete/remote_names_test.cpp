// The SSH folder search against a stand-in `ssh` first on the search path:
// what reaches ssh, how its output is read, and what its failures say. The
// same search over a real OpenSSH server is in ssh_folder_search_test.cpp.

#include "directory_autocomplete/remote_names.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>

#include "common/json.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::directory_autocomplete {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using Paths = std::vector<std::string>;

// The stand-in records its arguments and process id, then does what the
// file "ssh-behaviour" says: hang, fail as ssh does, print "ssh-output" and
// hang (a host that ignores its own bound), or print "ssh-output".
const char* const fake_ssh = R"SH(#!/bin/sh
printf '%s\0' "$@" > "$HOME/ssh-args"
echo $$ > "$HOME/ssh-pid"
case "$(cat "$HOME/ssh-behaviour" 2>/dev/null)" in
  hang) exec sleep 30 ;;
  flood) cat "$HOME/ssh-output"; exec sleep 30 ;;
  refuse) exit 255 ;;
  *) cat "$HOME/ssh-output" ;;
esac
)SH";

struct FakeSshHome {
    testing::TempHome home;
    FakeSshHome() {
        write_file(home / ".local/bin/ssh", fake_ssh);
        // Without the execute bit the script could not be started as a program.
        fs::permissions(home / ".local/bin/ssh", fs::perms::owner_all);
        // With an empty output file in place, `cat` succeeds even if a test never calls answer. No
        // behaviour file is written: the script then reads an empty word and takes its default
        // branch.
        write_file(home / "ssh-output", "");
    }
    void behave(const std::string& behaviour) { write_file(home / "ssh-behaviour", behaviour); }
    void answer(const std::string& output) { write_file(home / "ssh-output", output); }
    // Splits the record at the NUL that the script's printf writes after each argument, the last
    // included. An argument cannot contain a NUL itself, so spaces, quotes and line breaks come
    // back unchanged: "-T\0-o\0" gives {"-T", "-o"}.
    Paths arguments() const {
        Paths words;
        std::string recorded = read_file(home / "ssh-args");
        for (std::size_t start = 0; start < recorded.size();) {
            auto end = recorded.find('\0', start);
            words.push_back(recorded.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }
};

// What must follow the quoted folder. `&&` keeps find from running in the wrong place when cd
// fails. The bracketed group matches the skip list, without regard to case, and folders that hold
// a `.git`; -prune keeps find out of them, and only the other side of the last -o prints. -print0
// keeps a name with a line break in one piece.
const std::string find_tail =
    " && find . -maxdepth 4 -mindepth 1 -type d \\( -name '.*' -o -iname '*.git' -o -iname 'node_modules' -o -iname "
    "'bin' -o -iname 'sbin' -o -iname 'cache' -o -iname 'caches' -o -iname 'pnpm' -o -iname 'pnpm-store' -o -iname "
    "'library' -o -iname 'target' -o -iname 'dist' -o -iname '__pycache__' -o -iname 'vendor' -o -exec test -e "
    "'{}/.git' \\; \\) -prune -o -type d ! -path . -print0 | head -c 262144";

// A tilde inside quotes would not expand, so it becomes "$HOME" in double quotes and the rest goes
// in single quotes, where the shell expands nothing. A single quote in the name closes the quotes,
// adds an escaped quote and opens them again: it's becomes 'it'\''s'.
TEST(RemoteNames, TheFolderIsQuotedSoTheHostsShellReadsExactlyIt) {
    struct Case {
        std::string root;
        std::string text;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"~", "\"$HOME\""},
             {"~/", "\"$HOME\"/''"},
             {"~/work", "\"$HOME\"/'work'"},
             {"~/it's $(rm -rf ~) `id`", "\"$HOME\"/'it'\\''s $(rm -rf ~) `id`'"},
             {"/srv/work dir", "'/srv/work dir'"},
             {"/", "'/'"},
         }) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(remote_folder_text(c.root).value(), c.text);
    }
    // Relative folders, another user's home and a leading space are refused, because the text must
    // be "~" or start with "~/" or "/".
    for (const char* refused : {"work", "", "~user/work", "./work", " ~/work"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(remote_folder_text(refused).error().sentence, "Use ~ or an absolute SSH folder path.");
    }
    EXPECT_EQ(remote_find_command("\"$HOME\"/'work'"), "cd \"$HOME\"/'work'" + find_tail);
}

TEST(RemoteNames, SshGetsItsFixedOptionsTheAliasAndTheFindCommand) {
    FakeSshHome fake;
    // The length is given because a plain literal would end at its first NUL: "./src" and its NUL
    // are 6 bytes, "./src/app" and its NUL are 10.
    fake.answer(std::string("./src\0./src/app\0", 16));
    auto names = remote_names({"build_box.1", "~/it's here"});
    ASSERT_TRUE(names) << names.error().sentence;
    EXPECT_EQ(*names, (Paths{"src", "src/app"}));
    // The order matters: "--" ends the options, so the alias after it cannot be taken for one, and
    // the whole remote command is a single argument. BatchMode keeps ssh from waiting for a
    // password, and strict checking makes it refuse a host whose key it does not know.
    EXPECT_EQ(fake.arguments(),
              (Paths{"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ClearAllForwardings=yes",
                     "-o", "ForwardAgent=no", "-o", "PermitLocalCommand=no", "-o", "RemoteCommand=none", "-o",
                     "ConnectTimeout=3", "--", "build_box.1", "cd \"$HOME\"/'it'\\''s here'" + find_tail}));
}

// The long rows are one byte over their bounds: an alias of 129 bytes and a folder of 1 + 2,048 =
// 2,049. The folder rows use the valid alias "dev", so the folder alone causes the refusal.
TEST(RemoteNames, BadAliasesAndFoldersAreRefusedBeforeSshRuns) {
    FakeSshHome fake;
    struct Case {
        RemoteDirectoryRoot remote;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {{"-oProxyCommand=touch x", "~"}, "Invalid SSH alias."},
             {{"two words", "~"}, "Invalid SSH alias."},
             {{"user@host", "~"}, "Invalid SSH alias."},
             {{"", "~"}, "Invalid SSH alias."},
             {{std::string(129, 'h'), "~"}, "Invalid SSH alias."},
             {{"h\xc3\xb6st", "~"}, "Invalid SSH alias."},
             {{"dev", "/" + std::string(2'048, 'w')}, "Invalid SSH folder path."},
             {{"dev", "~/line\nbreak"}, "Invalid SSH folder path."},
             {{"dev", "~/c1\xc2\x9f"}, "Invalid SSH folder path."},
             {{"dev", "work"}, "Use ~ or an absolute SSH folder path."},
         }) {
        SCOPED_TRACE(c.remote.host + ":" + c.remote.root);
        EXPECT_EQ(remote_names(c.remote).error().sentence, c.sentence);
    }
    EXPECT_FALSE(fs::exists(fake.home / "ssh-args"));
    // The bounds themselves pass: a 128-byte alias that starts with "_" or ".", a 2,048-byte folder.
    EXPECT_TRUE(remote_names({std::string(128, '_'), "/" + std::string(2'047, 'w')}));
    // No output is a success with an empty list, not an error.
    EXPECT_TRUE(remote_names({".dotted", "~"}));
}

TEST(RemoteNames, AFailedOrSilentSshIsReportedAndEnded) {
    FakeSshHome fake;
    // 255 is the status ssh returns for its own errors, such as a failed connection.
    fake.behave("refuse");
    EXPECT_EQ(remote_names({"dev", "~"}).error().sentence, "Could not search this SSH folder.");

    fake.behave("hang");
    auto started = std::chrono::steady_clock::now();
    auto names = remote_names({"dev", "~"}, {.time_limit = std::chrono::milliseconds(300)});
    EXPECT_EQ(names.error().sentence, "The SSH folder search timed out.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // Killed and reaped: the process id names nothing any more.
    pid_t pid = std::stoi(read_file(fake.home / "ssh-pid"));
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody has waited for would still be found, so ESRCH shows that it was reaped as well. The
    // script sleeps through `exec`, which keeps the process id it recorded.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Entries of 201 bytes ("./", 198 characters, NUL): 1,304 fit in the byte
// limit and the 1,305th is cut by it.
std::string long_entry(int index) {
    std::string name = std::to_string(index);
    // The padding shrinks as the number grows, so the length is fixed: index 7 gives 2 + 1 + 197 +
    // 1 = 201 bytes.
    return "./" + name + std::string(198 - name.size(), 'n') + '\0';
}

TEST(RemoteNames, OutputIsReadUpToItsByteLimitAndTheCutEntryDropped) {
    FakeSshHome fake;
    std::string output;
    // Stops at the first size that reaches the limit: 1,304 entries are 262,104 bytes, still short
    // of it, so a 1,305th is added.
    for (int i = 0; output.size() < max_remote_output_bytes; ++i) output += long_entry(i);
    std::string exact = output.substr(0, max_remote_output_bytes);  // what head leaves: ends inside entry 1,304
    for (const auto& sent : {exact, output + output}) {
        fake.answer(sent);
        auto names = remote_names({"dev", "/srv"});
        ASSERT_TRUE(names) << names.error().sentence;
        ASSERT_EQ(names->size(), 1'304u);
        // Indexes start at 0, so the last whole entry is 1,303. The substr takes off the "./" and
        // the NUL.
        EXPECT_EQ(names->back(), long_entry(1'303).substr(2, 198));
    }
}

TEST(RemoteNames, AHostThatAnswersPastTheBoundIsStoppedThereAndListed) {
    FakeSshHome fake;
    std::string output;
    for (int i = 0; output.size() < 4 * max_remote_output_bytes; ++i) output += long_entry(i);
    fake.answer(output);
    fake.behave("flood");
    auto names = remote_names({"dev", "/srv"}, {.time_limit = std::chrono::seconds(20)});
    ASSERT_TRUE(names) << names.error().sentence;
    EXPECT_EQ(names->size(), 1'304u);
    // Ended at once, not left to run into the time limit.
    pid_t pid = std::stoi(read_file(fake.home / "ssh-pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(RemoteNames, OnlyWellFormedEntriesOutsideTheSkipListAreKept) {
    struct Case {
        std::string output;
        Paths paths;
    };
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the literals. A last piece without a NUL counts as cut
    // and is dropped. So are an entry without "./", one with an empty path part, one with a
    // skipped name at any level, and one with a control character or invalid UTF-8. A bad entry
    // does not spoil its neighbours, as "./src" and "./fine name's" show.
    for (const auto& c : std::initializer_list<Case>{
             {"./a\0./a/b\0"s, {"a", "a/b"}},
             {"./a\0./cut"s, {"a"}},
             {"./only-cut"s, {}},
             {""s, {}},
             {"./\0a\0/abs\0.//x\0./a//b\0./a/\0"s, {}},
             {"./Node_Modules/x\0./a/.hidden\0./a/b.GIT\0./src\0"s, {"src"}},
             {"./tab\there\0./c1\xc2\x85\0./bad\xff\0./fine name's\0"s, {"fine name's"}},
         }) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(remote_output_paths(c.output), c.paths);
    }
    std::string many;
    // The remote list has the same limit of 1,500 paths as the local walk and keeps the order of
    // the output, so "f1499" is the last.
    for (int i = 0; i < 2'000; ++i) many += "./f" + std::to_string(i) + '\0';
    auto paths = remote_output_paths(many);
    ASSERT_EQ(paths.size(), 1'500u);
    EXPECT_EQ(paths.back(), "f1499");
}

// An extra key, a missing key, a value that is not a string and an array in place of the object
// are each refused.
TEST(RemoteNames, TheRootArgumentHasExactlyTwoStringKeys) {
    EXPECT_TRUE(read_remote_root(Json{{"host", "dev"}, {"root", "~"}}));
    EXPECT_EQ(read_remote_root(Json{{"host", "dev"}, {"root", "~"}, {"user", "me"}}).error(),
              "unknown field `user`, expected one of `host`, `root`");
    EXPECT_EQ(read_remote_root(Json{{"host", "dev"}}).error(), "missing field `root`");
    EXPECT_FALSE(read_remote_root(Json{{"host", "dev"}, {"root", 5}}));
    EXPECT_FALSE(read_remote_root(Json::array({"dev", "~"})));
}

}  // namespace
}  // namespace brivet::directory_autocomplete
