// The command contract, whose source is the native table: every command the
// program registers (and those only the end-to-end executable adds), whether
// it runs on the main thread or the runtime, and the argument keys it reads,
// in reading order. It is written out as ui/src/native/commandContract.ts,
// which the interface's type check holds ui/src/native/commands.ts to in both
// directions (commands.contract.ts). This test fails while the committed file
// differs from the table; after changing a command, write it again with
//
//     BRIVET_WRITE_COMMAND_CONTRACT=1 build/brivet_tests --gtest_filter='CommandContract.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "app/modules.hpp"
#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "ipc/module_state.hpp"
#include "support/fake_host.hpp"
#include "support/files.hpp"
#include "testing_commands/scripted_choosers.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

const std::filesystem::path contract_file =
    std::filesystem::path(BRIVET_TESTS_DIR) / ".." / "ui" / "src" / "native" / "commandContract.ts";

struct Tables {
    CommandTable program;
    CommandTable testing;  // the program's commands and the end-to-end build's own
    Lifecycle lifecycle;
    ModuleState program_state;
    ModuleState testing_state;
    Tables() {
        install_modules(program, lifecycle, program_state);
        auto choosers = std::make_shared<ScriptedChoosers>();
        install_modules(testing, lifecycle, testing_state, choosers->dialogs());
        register_testing_commands(testing, lifecycle);
        register_chooser_testing_commands(testing, choosers);
    }
};

std::string rendered_keys(const CommandSpec& spec) {
    std::string keys;
    for (const auto& argument : spec.arguments) {
        if (!keys.empty()) keys += ", ";
        keys += "'" + argument.key + (argument.optional ? "?" : "") + "'";
    }
    return keys;
}

std::string rendered_command(const CommandSpec& spec) {
    return "  " + spec.name + ": { kind: '" + (spec.kind == CommandKind::Sync ? "sync" : "async") + "'; keys: [" +
           rendered_keys(spec) + "] };\n";
}

std::string rendered_contract(const Tables& tables) {
    std::string text =
        "// Generated from the native command table by tests/app/command_table_test.cpp: do not edit. Each command\n"
        "// with its kind and its argument keys in the order the native side reads them (\"?\": may be absent or\n"
        "// null). After changing a native command:\n"
        "//   BRIVET_WRITE_COMMAND_CONTRACT=1 build/brivet_tests --gtest_filter='CommandContract.*'\n\n"
        "/** The commands of the application. */\n"
        "export interface NativeCommandContract {\n";
    for (const CommandSpec* spec : tables.program.all()) text += rendered_command(*spec);
    text +=
        "}\n\n/** The commands only the end-to-end executable registers. */\nexport interface TestingCommandContract "
        "{\n";
    for (const CommandSpec* spec : tables.testing.all()) {
        if (!tables.program.find(spec->name)) text += rendered_command(*spec);
    }
    return text + "}\n";
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// What a command says when called without arguments: the fault of the first
// required key it reads, or its result when it needs none.
std::string outcome_without_arguments(const CommandSpec& spec) {
    testing::RecordingApp app;
    ModuleState state;
    CommandContext context{app, state};
    Json none = Json::object();
    auto outcome = spec.run(Args(spec.name, &none, nullptr), context);
    return outcome ? "no fault" : outcome.error().sentence;
}

TEST(CommandContract, TheInterfacesContractIsTheNativeTable) {
    Tables tables;
    std::string expected = rendered_contract(tables);
    if (const char* write = std::getenv("BRIVET_WRITE_COMMAND_CONTRACT"); write && std::string(write) == "1") {
        testing::write_file(contract_file, expected);
    }
    std::string committed = testing::read_file(contract_file);
    if (committed == expected) return;
    auto native = lines_of(expected);
    auto written = lines_of(committed);
    std::string report;
    for (const auto& line : native) {
        if (!written.contains(line)) report += "  registered: " + line + "\n";
    }
    for (const auto& line : written) {
        if (!native.contains(line)) report += "  in the file: " + line + "\n";
    }
    ADD_FAILURE() << contract_file.lexically_normal().string()
                  << " differs from the native command table. Write it again with "
                     "BRIVET_WRITE_COMMAND_CONTRACT=1 and type the change in ui/src/native/commands.ts:\n"
                  << report;
}

TEST(CommandContract, EveryCommandReadsItsKeysInTheDeclaredOrderBeforeItActs) {
    Tables tables;
    for (const CommandSpec* spec : tables.testing.all()) {
        SCOPED_TRACE(spec->name);
        // The first required key is the one a call without arguments misses first.
        auto first_required = std::find_if(spec->arguments.begin(), spec->arguments.end(),
                                           [](const ArgumentSpec& argument) { return !argument.optional; });
        if (first_required == spec->arguments.end()) continue;
        const std::string& key = first_required->key;
        EXPECT_EQ(outcome_without_arguments(*spec), "invalid args `" + key + "` for command `" + spec->name +
                                                        "`: command " + spec->name + " missing required key " + key);
    }
}

TEST(CommandContract, TheEndToEndBuildOnlyAddsCommandsNamedAsTestOnes) {
    Tables tables;
    for (const CommandSpec* spec : tables.testing.all()) {
        if (!tables.program.find(spec->name)) {
            EXPECT_TRUE(spec->name.starts_with("test_")) << spec->name;
        }
    }
    for (const CommandSpec* spec : tables.program.all()) {
        EXPECT_FALSE(spec->name.starts_with("test_")) << spec->name;
        EXPECT_NE(tables.testing.find(spec->name), nullptr) << spec->name;
    }
}

TEST(CommandTable, WorkspaceCodeAgentsStopBeforeTheProjectSourceExportsAreCleared) {
    CommandTable commands;
    Lifecycle lifecycle;
    ModuleState state;
    install_modules(commands, lifecycle, state);
    std::vector<std::string> steps;
    for (const auto& step : lifecycle.exit_steps) steps.push_back(step.name);
    auto jobs = std::find(steps.begin(), steps.end(), "stop Workspace Code jobs");
    auto cache = std::find(steps.begin(), steps.end(), "clear project source cache");
    ASSERT_NE(jobs, steps.end());
    ASSERT_NE(cache, steps.end());
    EXPECT_LT(jobs, cache);
}

}  // namespace
}  // namespace brivet
