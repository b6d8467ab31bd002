#include "usage_scripts/runner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "platform/executable_lookup.hpp"
#include "support/process_end.hpp"
#include "support/temp_dir.hpp"
#include "usage_scripts/run_directory.hpp"

namespace brivet::usage_scripts {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* python = "/usr/bin/python3";

Json context() {
    return Json{{"version", 1},
                {"action", "model"},
                {"target", "openai/gpt-5"},
                {"event", {{"type", "message.created"}, {"depth", 0}, {"chainId", "c-1"}}},
                {"usage", {{"tokens", 10}, {"cliRunsHour", 0}}}};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Live (not yet dead) processes whose process group is `group`.
// Every script runs with a private temporary directory as TMPDIR, so the run
// directories it leaves (or does not leave) can be seen.
class UsageScriptRun : public ::testing::Test {
protected:
    UsageScriptRun() { home.env.set("TMPDIR", temp.path().string()); }

    Result<ScriptDecision> run_script(std::string executable, std::string source, std::uint64_t timeout_ms = 3000,
                                      std::vector<std::string> args = {}, const Json& input = context()) {
        return run(UsageScript{std::move(executable), std::move(args), std::move(source), timeout_ms}, input);
    }

    std::string sentence(const Result<ScriptDecision>& result) {
        if (!result) return result.error().sentence;
        return std::string("(decided: allow ") + (result->allow ? "true" : "false") + ")";
    }

    std::vector<std::string> run_directories() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("brivet-policy-")) names.push_back(name);
        }
        return names;
    }

    // A program of that name first on the search path, linked to a real one.
    void install_program(const std::string& name, const fs::path& target) {
        fs::create_directories(home / ".local/bin");
        fs::create_symlink(target, home / (".local/bin/" + name));
    }

    testing::TempHome home;
    testing::TempDir temp;
};

TEST_F(UsageScriptRun, TheContextArrivesAsOneLineOfJsonWithSortedKeysAndTheDecisionIsRead) {
    auto echoed = run_script(python,
                             "import json, sys\n"
                             "text = sys.stdin.read()\n"
                             "print(json.dumps({'allow': False, 'reason': text}))\n");
    ASSERT_TRUE(echoed) << echoed.error().sentence;
    EXPECT_EQ(echoed->reason, json::write(context(), {.keys = json::KeyOrder::Bytes}) + "\n");
    EXPECT_EQ(echoed->reason->substr(0, 20), R"({"action":"model","e)");

    auto node = run_script("node",
                           "let input = '';\n"
                           "process.stdin.on('data', (chunk) => { input += chunk; });\n"
                           "process.stdin.on('end', () => {\n"
                           "  const ctx = JSON.parse(input);\n"
                           "  console.log(JSON.stringify({ allow: true, maxOutputTokens: ctx.usage.tokens * 3 }));\n"
                           "});\n");
    ASSERT_TRUE(node) << node.error().sentence;
    EXPECT_EQ(*node, (ScriptDecision{true, std::nullopt, 30}));
    EXPECT_EQ(run_directories(), std::vector<std::string>());
}

TEST_F(UsageScriptRun, FailuresBeforeTheChildStartsHaveTheirOwnSentences) {
    struct Case {
        std::string executable;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"bin/node", "Use an absolute executable path or a name on PATH."},
        {"node\\x", "Use an absolute executable path or a name on PATH."},
        {"brivet-no-such-runtime",
         "Usage script runtime brivet-no-such-runtime was not found. Install it or enter its absolute path."},
        {" node ", "Usage script runtime  node  was not found. Install it or enter its absolute path."},
        {(temp / "missing-runtime").string(),
         "Could not start the usage script runtime. Check its executable and arguments."},
        {temp.path().string(), "Could not start the usage script runtime. Check its executable and arguments."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(sentence(run_script(c.executable, "print(1)")), c.sentence);
    }
    EXPECT_EQ(sentence(run_script(python, "print(1)", 99)),
              "Invalid usage script. Choose an executable, up to 64 KiB of source, and a timeout from 100 to "
              "30,000 ms.");
    Json huge = context();
    huge["event"]["text"] = std::string(2 * 1024 * 1024, 'x');
    EXPECT_EQ(sentence(run_script(python, "print(1)", 3000, {}, huge)), "Usage script event is too large.");
    EXPECT_EQ(run_directories(), std::vector<std::string>());

    home.env.set("TMPDIR", (temp / "missing").string());
    EXPECT_EQ(sentence(run_script(python, "print(1)")), "Could not create a private usage script directory.");
}

TEST_F(UsageScriptRun, WhatTheScriptDoesDecidesTheSentence) {
    struct Case {
        std::string name;
        std::string source;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"exit code after a valid answer", "print('{\"allow\": true}')\nraise SystemExit(3)",
         "Usage script exited unsuccessfully (3)."},
        {"ended by a signal", "import os, signal\nprint('{\"allow\": true}', flush=True)\nos.kill(os.getpid(), 9)",
         "Usage script exited unsuccessfully (signal)."},
        {"empty output", "pass",
         "Usage script must write exactly one JSON object with boolean allow and optional "
         "reason/maxOutputTokens to stdout."},
        {"two objects", "print('{\"allow\": true}')\nprint('{\"allow\": true}')",
         "Usage script must write exactly one JSON object with boolean allow and optional reason/maxOutputTokens "
         "to stdout."},
        {"65,537 bytes of output", "import sys\nsys.stdout.write(' ' * 65537)", "Usage script output exceeded 64 KiB."},
        {"65,537 bytes of diagnostics", "import sys\nsys.stderr.write('d' * 65537)\nprint('{\"allow\": true}')",
         "Usage script output exceeded 64 KiB."},
        {"65,536 bytes of diagnostics", "import sys\nsys.stderr.write('d' * 65536)\nprint('{\"allow\": true}')",
         "(decided: allow true)"},
        {"65,536 bytes of output holding the answer", "import sys\nsys.stdout.write('{\"allow\": true}'.ljust(65536))",
         "(decided: allow true)"},
        {"a refusal", "print('{\"allow\": false, \"reason\": \"Not now\"}')", "(decided: allow false)"},
        {"exit without reading a large input", "print('{\"allow\": true}')", "(decided: allow true)"},
    };
    Json large = context();
    large["event"]["text"] = std::string(1024 * 1024, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentence(run_script(python, c.source, 3000, {}, large)), c.sentence);
    }
    EXPECT_EQ(run_directories(), std::vector<std::string>());
}

TEST_F(UsageScriptRun, ASleepingScriptIsStoppedAtItsTimeOutWithItsWholeProcessGroup) {
    const fs::path pid_file = temp / "script.pid";
    auto started = Clock::now();
    auto result = run_script(python,
                             "import os, subprocess, time\n"
                             "subprocess.Popen(['sleep', '30'])\n"
                             "open(os.path.join(os.environ['TMPDIR'], 'script.pid'), 'w').write(str(os.getpid()))\n"
                             "time.sleep(30)\n",
                             1500);  // room for the interpreter to start on a loaded machine
    auto elapsed = Clock::now() - started;
    EXPECT_EQ(sentence(result), "Usage script timed out; request blocked.");
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_LT(elapsed, std::chrono::milliseconds(6000));
    ASSERT_TRUE(fs::exists(pid_file));
    pid_t group = std::stoi(read_text(pid_file));
    EXPECT_TRUE(testing::group_ends_soon(group));
    ASSERT_FALSE(testing::live_members(::getpgrp()).empty());  // the look-up does see a live group
    EXPECT_EQ(run_directories(), std::vector<std::string>());
}

TEST_F(UsageScriptRun, AnOutputHeldOpenByABackgroundProcessNeverEnds) {
    auto started = Clock::now();
    auto result = run_script("/bin/sh", "sleep 5 &\necho '{\"allow\": true}'\n", 200);
    EXPECT_EQ(sentence(result), "Usage script timed out; request blocked.");
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2000));
    EXPECT_EQ(run_directories(), std::vector<std::string>());
}

TEST_F(UsageScriptRun, TheChildSeesOnlyThePathOfTheLookupAndThePassedThroughVariables) {
    home.env.set("LANG", "C.UTF-8")
        .set("OPENROUTER_API_KEY", "sk-or-secret")
        .set("BRIVET_SECRET", "1")
        .set("TEMP", "/tmp/temp-for-script");
    for (const char* name : {"USERPROFILE", "TMP", "LC_ALL", "SYSTEMROOT", "WINDIR", "PATHEXT"}) home.env.unset(name);
    auto result = run_script("node",
                             "const env = Object.keys(process.env).sort().map((k) => k + '=' + process.env[k]);\n"
                             "console.log(JSON.stringify({ allow: false, reason: env.join('\\n') }));\n");
    ASSERT_TRUE(result) << result.error().sentence;
    std::string expected = "HOME=" + home.dir.path().string() + "\nLANG=C.UTF-8\nPATH=" + search_path() +
                           "\nTEMP=/tmp/temp-for-script\nTMPDIR=" + temp.path().string();
    EXPECT_EQ(result->reason, expected);
}

TEST_F(UsageScriptRun, TheScriptFileIsNamedAfterTheInterpreter) {
    struct Case {
        fs::path interpreter;
        std::string name;
    };
    for (const auto& c : std::vector<Case>{{"/usr/bin/node", "policy.mjs"},
                                           {"/opt/bin/nodejs", "policy.mjs"},
                                           {"/usr/bin/python3", "policy.py"},
                                           {"/usr/bin/python3.11", "policy.py"},
                                           {"/usr/local/bin/python", "policy.py"},
                                           {"/usr/bin/Python3", "policy.script"},
                                           {"/usr/bin/Node", "policy.script"},
                                           {"/bin/sh", "policy.script"},
                                           {"/usr/bin/ruby", "policy.script"},
                                           {"/usr/bin/\xff\xfe", "policy.script"}}) {
        SCOPED_TRACE(c.interpreter.string());
        EXPECT_EQ(script_file_name(c.interpreter), c.name);
    }

    // What a real run names the file, seen by the script itself.
    install_program("python3", python);
    install_program("nodejs", "/usr/bin/node");
    auto named = [&](const std::string& executable, const std::string& source) {
        auto result = run_script(executable, source);
        return result ? result->reason.value_or("") : result.error().sentence;
    };
    EXPECT_EQ(named("python3",
                    "import json, os, sys\n"
                    "print(json.dumps({'allow': False, 'reason': os.path.basename(sys.argv[-1])}))\n"),
              "policy.py");
    EXPECT_EQ(named("nodejs",
                    "import path from 'node:path';\n"
                    "console.log(JSON.stringify({ allow: false, reason: path.basename(process.argv.at(-1)) "
                    "}));\n"),
              "policy.mjs");
    EXPECT_EQ(named("/bin/sh", "printf '{\"allow\": false, \"reason\": \"%s\"}' \"$(basename \"$0\")\"\n"),
              "policy.script");
}

TEST_F(UsageScriptRun, ArgumentsComeBeforeTheScriptFileAndTheRunDirectoryIsTheWorkingDirectory) {
    auto result = run_script("node",
                             "import fs from 'node:fs';\n"
                             "import path from 'node:path';\n"
                             "const here = process.cwd();\n"
                             "const seen = [process.execArgv, path.dirname(process.argv.at(-1)) === here,\n"
                             "  path.basename(here).slice(0, 14), (fs.statSync(here).mode & 0o777).toString(8)];\n"
                             "console.log(JSON.stringify({ allow: false, reason: JSON.stringify(seen) }));\n",
                             3000, {"--no-warnings", "--stack-size=900"});
    ASSERT_TRUE(result) << result.error().sentence;
    EXPECT_EQ(Json::parse(*result->reason),
              Json::parse(R"([["--no-warnings","--stack-size=900"],true,"brivet-policy-","700"])"));
}

TEST(UsageScriptRunDirectory, TakenNamesAreSkippedAndAHundredInARowGiveUp) {
    testing::TempDir parent;
    const std::string prefix = "brivet-policy-" + std::to_string(::getpid()) + "-";
    fs::create_directory(parent / (prefix + "0"));
    std::atomic<std::uint64_t> counter{0};
    {
        auto first = RunDirectory::create(parent.path(), counter);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->path(), parent / (prefix + "1"));
        auto second = RunDirectory::create(parent.path(), counter);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->path(), parent / (prefix + "2"));
        EXPECT_EQ(fs::status(first->path()).permissions(), fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(parent / (prefix + "1")));
    EXPECT_TRUE(fs::exists(parent / (prefix + "0")));  // someone else's, left alone

    for (int n = 3; n < 103; ++n) fs::create_directory(parent / (prefix + std::to_string(n)));
    auto full = RunDirectory::create(parent.path(), counter);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().sentence, "Could not allocate a usage script directory.");
}

TEST(UsageScriptRunDirectory, RemovalNeverFollowsALinkOutOfTheDirectory) {
    testing::TempDir parent;
    testing::TempDir outside;
    std::ofstream(outside / "keep.txt") << "precious";
    fs::create_directory(outside / "folder");
    std::ofstream(outside / "folder/also-keep.txt") << "precious";
    std::atomic<std::uint64_t> counter{0};
    fs::path run_path;
    {
        auto directory = RunDirectory::create(parent.path(), counter);
        ASSERT_TRUE(directory);
        run_path = directory->path();
        fs::create_directories(run_path / "a/b/c");
        std::ofstream(run_path / "a/b/c/file") << "x";
        fs::create_directory_symlink(outside.path(), run_path / "a/link-to-outside");
        fs::create_directory_symlink(outside / "folder", run_path / "folder-link");
        fs::create_symlink(outside / "keep.txt", run_path / "file-link");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(run_path)));
    EXPECT_EQ(read_text(outside / "keep.txt"), "precious");
    EXPECT_EQ(read_text(outside / "folder/also-keep.txt"), "precious");
}

}  // namespace
}  // namespace brivet::usage_scripts
