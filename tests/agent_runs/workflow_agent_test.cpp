// The workflow agent: a Brivet's coding tool, brain or soul, or the workflow
// chief chat, run as Codex or Claude after the request's checks, in order;
// locally through the streaming runner, or as a saved remote run when a
// tool's working directory is on an SSH host.

#include "agent_runs/workflow_agent.hpp"

#include <gtest/gtest.h>

#include "agent_runs/agent_fixture.hpp"
#include "agent_runs/executable_lookup.hpp"
#include "coding_tools/workspaces.hpp"
#include "credential_session/session.hpp"
#include "model_setup/provider_keys.hpp"
#include "platform/keychain.hpp"
#include "remote_runs/lifecycle.hpp"
#include "remote_runs/run_fixture.hpp"
#include "remote_workspaces/loopback_sshd.hpp"

namespace brivet::agent_runs {
namespace {

namespace fs = std::filesystem;
using coding_tools::CodingToolAccess;
using testing::read_file;
using testing::wait_for_done;

// The same scope fills each request's usage permit and the lookup of the personal workspace
// folder, so the expected path and the one the run picks agree.
const chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};

// The members are public because the refusal cases change them through a WorkflowAgentTest
// reference from lambdas, which protected access would not allow. A test sets config, target or
// refusal, then calls run(); the agents are fakes that follow the prompt as a small script and
// record how they were started.
class WorkflowAgentTest : public ::testing::Test {
public:
    // The keys go into an in-memory keychain while the same names are removed from the
    // environment, so a key that reaches an agent can only have come from the keychain and not
    // from the shell that runs the tests.
    WorkflowAgentTest() {
        testing::make_repository(granted_folder);
        keychain->put({"app.brivet.desktop.providers", "OPENAI_API_KEY"}, "sk-openai-secret");
        keychain->put({"app.brivet.desktop.providers", "ANTHROPIC_API_KEY"}, "sk-anthropic-secret");
        agents.home.env.unset("OPENAI_API_KEY").unset("ANTHROPIC_API_KEY").unset("CODEX_HOME");
    }
    // The body runs before the members are destroyed, so each local run has ended while the app,
    // the runner and the agents' home still exist.
    ~WorkflowAgentTest() override {
        for (const auto& id : started) wait_for_done(app, id);
    }

    // Each lambda captures the fixture rather than copying its values, so a change made after this
    // call is still seen by the run. The services must therefore not outlive the fixture.
    WorkflowServices services() {
        WorkflowServices services;
        // The counter lets a test tell a check made before the configuration is read from one made
        // after it.
        services.current_brivet = [this](const chat_history::ChatScope&, std::string_view) -> Result<Json> {
            ++config_reads;
            return config;
        };
        services.working_target = [this](const chat_history::ChatScope&,
                                         std::string_view) -> Result<std::optional<projects::WorkingTarget>> {
            return target;
        };
        // There are three answers: an error for a folder on an SSH host, an empty optional when no
        // folder is granted, and otherwise the local path. The last two are both successes, so a
        // caller has to look inside the optional.
        services.working_directory = [this](const chat_history::ChatScope&,
                                            std::string_view) -> Result<std::optional<fs::path>> {
            if (target && target->ssh_host) return fail("That folder is on an SSH host.");
            if (!target) return std::optional<fs::path>();
            return std::optional(fs::path(target->path));
        };
        services.remote_models = [](std::string_view host, std::string_view path,
                                    const std::optional<coding_tools::RemoteToolFilter>& filter) {
            return coding_tools::remote_coding_models(host, path, filter);
        };
        // The attempt is recorded before the refusal is returned, so a refused admission still
        // counts in `authorized`. An entry reads "request-id run-id agent".
        services.authorize = [this](const brivet_usage::UsagePermit& permit, std::string_view run_id,
                                    std::string_view agent) -> Result<void> {
            authorized.push_back(permit.request_id + " " + std::string(run_id) + " " + std::string(agent));
            if (refusal) return fail(*refusal);
            return {};
        };
        // This is the real key lookup over the in-memory keychain, so the test of each agent's
        // environment covers which key is chosen as well as that one is passed on.
        services.provider_keys = [this](process::Command& command, std::string_view agent) {
            return model_setup::apply_provider_keys(keys, command, agent);
        };
        return services;
    }

    // The run id doubles as the usage permit's request id, which is why an `authorized` entry
    // starts with the same id twice. Model, access and remote context stay unset; a test fills in
    // what it needs afterwards. A fresh id each time keeps a cancel mark on one request from
    // touching the next.
    WorkflowRequest request(std::optional<std::string> purpose, const std::string& agent = "codex",
                            const std::string& prompt = "say hello\n") {
        std::string run_id = testing::new_run_id();
        return {run_id,       agent,        prompt,      {scope, "ada", run_id}, std::move(purpose),
                std::nullopt, std::nullopt, std::nullopt};
    }

    Result<Json> run(const WorkflowRequest& request) {
        auto answer = run_workflow_agent(app, runs, *remote, services(), request);
        // A local run answers with its id as a string, a saved remote run with an object. Only
        // local ids are kept, since those are what the destructor can wait for in this app.
        if (answer && answer->is_string()) started.push_back(answer->get<std::string>());
        return answer;
    }

    // The recorded start of the one agent the run began.
    fs::path call_of(const std::string& run_id) {
        // The wait comes first so that the agent has finished writing its record. The last call is
        // the right one only while runs follow each other, as they do in these tests.
        wait_for_done(app, run_id);
        auto calls = agents.calls();
        // An ASSERT cannot be used in a function that returns a value, so an empty list is
        // reported here and an empty path is returned instead of reading past the end.
        EXPECT_FALSE(calls.empty());
        return calls.empty() ? fs::path() : calls.back();
    }

    // Declaration order matters here: granted_folder is built from agents.home, and further down
    // keys is built from keychain.
    testing::AgentHome agents;
    fs::path granted_folder = agents.home / "granted";
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    credential_session::CredentialSession keys{keychain};
    testing::RecordingApp app;
    AgentRuns runs;
    std::shared_ptr<remote_runs::RemoteRuns> remote =
        std::make_shared<remote_runs::RemoteRuns>(remote_runs::default_services());

    // Codex is the only CLI soul, and both agents are listed as tools without an access entry. The
    // refusal cases lean on this: Claude is a valid tool but no valid soul, and a brain request
    // conflicts with the saved tools.
    Json config = {{"id", "ada"}, {"soul", "cli:codex"}, {"tools", {{{"tool", "codex"}}, {{"tool", "claude"}}}}};
    // Empty means no granted folder; a target with an ssh_host is remote, one without it is a
    // local path.
    std::optional<projects::WorkingTarget> target;
    std::optional<std::string> refusal;
    int config_reads = 0;
    std::vector<std::string> authorized;
    std::vector<std::string> started;
};

// Each case starts from a valid chief chat request and spoils it in one respect. The sentence
// shows which check refused, and the count of configuration reads shows on which side of that read
// the check stands.
TEST_F(WorkflowAgentTest, ChecksRefuseTheRequestInOrderBeforeAnythingStarts) {
    struct Case {
        const char* name;
        // The change may touch the request, the fixture or both, because some refusals depend on
        // the working target, a cancel mark or the admission answer.
        std::function<void(WorkflowRequest&, WorkflowAgentTest&)> change;
        std::string sentence;
        bool reads_configuration;
    };
    auto ssh_target = projects::WorkingTarget{projects::Uuid::random_v4(), "/srv/repo", std::string("devbox")};
    // The lengths lie just past round numbers, 200,001 for the prompt and 513 for the model. The
    // bytes C2 85 are the UTF-8 form of U+0085, a control character that a test for ASCII controls
    // alone would let through.
    const std::vector<Case> cases = {
        {"eight characters", [](auto& r, auto&) { r.run_id = "workflow"; }, "Invalid workflow run id", false},
        {"underscore", [](auto& r, auto&) { r.run_id = "workflow-a_b"; }, "Invalid workflow run id", false},
        {"space", [](auto& r, auto&) { r.run_id = "workflow- x"; }, "Invalid workflow run id", false},
        {"cancelled before", [](auto& r, auto& t) { ASSERT_TRUE(t.remote->mark_cancelled(r.run_id)); }, "Reply stopped",
         false},
        {"other agent", [](auto& r, auto&) { r.agent = "gemini"; }, "Choose Codex or Claude", false},
        {"blank prompt", [](auto& r, auto&) { r.prompt = " \n\t"; }, "Invalid brain request.", false},
        {"prompt too long", [](auto& r, auto&) { r.prompt = std::string(200'001, 'x'); }, "Invalid brain request.",
         false},
        {"model too long", [](auto& r, auto&) { r.model = std::string(513, 'm'); }, "Invalid brain request.", false},
        {"C1 control in model", [](auto& r, auto&) { r.model = "gpt\xC2\x85"; }, "Invalid brain request.", false},
        {"access for a soul",
         [](auto& r, auto&) {
             // Soul is a known purpose, so the access setting alone is at fault. Even read-only is
             // refused: what counts is that the setting is present, not how much it allows.
             r.purpose = "soul";
             r.access = CodingToolAccess::ReadOnly;
         },
         "Access settings apply only to configured coding tools.", false},
        {"access without purpose", [](auto& r, auto&) { r.access = CodingToolAccess::FullAccess; },
         "Access settings apply only to configured coding tools.", false},
        {"brain on an SSH host",
         [ssh_target](auto& r, auto& t) {
             // The refusal comes from the target alone, before the configuration is read, so the
             // tools saved there play no part in this case.
             r.purpose = "brain";
             t.target = ssh_target;
         },
         "Enable Codex or Claude as a coding tool to use a remote workspace.", false},
        {"tool with an empty model",
         [](auto& r, auto&) {
             // An empty string is not the same as no model: unset is accepted for a tool, "" is
             // refused. Codex is a saved tool here, so the model is the only fault.
             r.purpose = "tool";
             r.model = "";
         },
         "Invalid coding tool or model.", true},
        {"tool with another access",
         [](auto& r, auto&) {
             // The saved Codex tool names no access, so a request for full access no longer
             // matches what the configuration holds.
             r.purpose = "tool";
             r.access = CodingToolAccess::FullAccess;
         },
         "The coding tool access changed. Reload this Brivet before trying again.", true},
        {"soul with an empty model",
         [](auto& r, auto&) {
             // Codex is the configured soul, so the agent passes; an empty model still counts as
             // an attempt to override it.
             r.purpose = "soul";
             r.model = "";
         },
         "CLI soul model overrides are not supported.", true},
        {"soul not listed",
         [](auto& r, auto&) {
             // The configuration has "cli:codex" as its soul and no fallback models, so Claude is
             // nowhere in the list.
             r.purpose = "soul";
             r.agent = "claude";
         },
         "This CLI soul is not in the configured model priority list.", true},
        {"brain with tools saved", [](auto& r, auto&) { r.purpose = "brain"; },
         "The configured brain changed. Reload this Brivet before trying again.", true},
        {"unknown purpose", [](auto& r, auto&) { r.purpose = "chat"; }, "Unknown CLI request purpose.", false},
        {"admission refused", [](auto&, auto& t) { t.refusal = "Usage limit reached."; }, "Usage limit reached.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so an SSH target or a refusal left by an earlier one
        // would otherwise decide the next. `authorized` is deliberately not cleared, because its
        // total is checked after the loop.
        target.reset();
        refusal.reset();
        config_reads = 0;
        auto r = request(std::nullopt);
        c.change(r, *this);
        auto answer = run(r);
        ASSERT_FALSE(answer) << answer->dump();
        EXPECT_EQ(answer.error().sentence, c.sentence);
        EXPECT_EQ(config_reads > 0, c.reads_configuration);
    }
    EXPECT_TRUE(agents.calls().empty());
    // Only the refused admission got as far as claiming the reservation.
    EXPECT_EQ(authorized.size(), 1u);
}

// Each case runs a fake agent to its end and compares the folder, arguments, standard input and
// environment it recorded with what the purpose calls for.
TEST_F(WorkflowAgentTest, EachPurposeRunsItsAgentWhereAndHowItMust) {
    // The record holds one argument per line, so these strings are the argument list itself. An
    // empty argument shows as an empty line: "--tools\n\n" is --tools followed by "", which leaves
    // Claude without tools.
    const std::string prefix_codex = "exec\n--json\n--color\nnever\n--skip-git-repo-check\n";
    const std::string prefix_claude =
        "-p\n--output-format\nstream-json\n--verbose\n--strict-mcp-config\n--mcp-config\n{\"mcpServers\":{}}\n"
        "--no-session-persistence\n";
    // The folders are compared as text with what the agent recorded, so links are resolved first;
    // fs::canonical needs the folder to exist already.
    const fs::path project = fs::canonical(agents.project);
    const fs::path personal = coding_tools::workspace_directory(scope, "ada").value();
    // A soul runs in a cache folder of its own, away from the project and from any granted folder.
    const fs::path soul_folder = agents.home / "cache/app.brivet.desktop/soul-inference";
    const fs::path granted = fs::canonical(granted_folder);

    struct Case {
        const char* name;
        std::optional<std::string> purpose;
        std::string agent;
        std::optional<std::string> model;
        bool granted;
        fs::path cwd;
        std::string argv;  // whole, or its beginning when `argv_prefix_only`
        // Set for the coding tools, whose arguments continue after the part that is pinned here.
        bool argv_prefix_only = false;
    };
    // The expected arguments show the limits per purpose: a chief chat or a brain without a folder
    // gets no Claude tools, a brain with a folder gets only Read, Glob and Grep, and a Claude tool
    // may accept edits. The closing "-" makes Codex read its prompt from standard input.
    const std::vector<Case> cases = {
        {"chief chat", std::nullopt, "codex", "gpt-6-astra", false, project,
         prefix_codex + "-s\nread-only\n--model\ngpt-6-astra\n-\n"},
        {"chief chat with Claude", std::nullopt, "claude", std::nullopt, false, project, prefix_claude + "--tools\n\n"},
        {"soul", "soul", "codex", std::nullopt, false, soul_folder,
         prefix_codex +
             "--ignore-user-config\n--ignore-rules\n--ephemeral\n--disable\nhooks\n--disable\nplugins\n--disable\n"
             "apps\n--disable\nshell_tool\n--disable\nmulti_agent\n-c\nproject_doc_max_bytes=0\n-c\n"
             "web_search=\"disabled\"\n-s\nread-only\n-\n"},
        {"tool in the personal workspace", "tool", "codex", std::nullopt, false, personal,
         prefix_codex + "--ignore-user-config\n", true},
        {"Claude tool in the granted folder", "tool", "claude", std::nullopt, true, granted,
         prefix_claude + "--restricted\n--safe-mode\n--permission-prompts\nnone\n--permission-mode\nacceptEdits\n",
         true},
        {"brain without a folder", "brain", "claude", std::nullopt, false, project, prefix_claude + "--tools\n\n"},
        {"brain in the granted folder", "brain", "claude", std::nullopt, true, granted,
         prefix_claude + "--restricted\n--safe-mode\n--allowedTools\nRead,Glob,Grep\n--tools\nRead,Glob,Grep\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration is rebuilt for each case, since tools left from one would make a brain
        // request fail. The soul is a hosted model and Codex appears only as a fallback, so the
        // soul case also shows that the fallback list is searched.
        config = {{"id", "ada"}, {"soul", "openrouter:x"}, {"fallbackModels", {"cli:codex"}}};
        if (c.purpose == "tool") config["tools"] = {{{"tool", c.agent}}};
        if (c.purpose == "brain") config["brain"] = c.agent;
        target.reset();
        if (c.granted) target = projects::WorkingTarget{projects::Uuid::random_v4(), granted.string(), std::nullopt};
        // The case's name goes into the prompt and comes back in the output: "say hello from soul"
        // must yield the line "hello from soul", so the output of another run cannot pass for this
        // one.
        auto r = request(c.purpose, c.agent, "say hello from " + std::string(c.name) + "\n");
        r.model = c.model;
        auto answer = run(r);
        ASSERT_TRUE(answer) << answer.error().sentence;
        EXPECT_EQ(*answer, Json(r.run_id));
        EXPECT_EQ(wait_for_done(app, r.run_id)["code"], 0);
        EXPECT_EQ(testing::lines_of(app, r.run_id), std::vector<std::string>{"hello from " + std::string(c.name)});
        auto call = call_of(r.run_id);
        EXPECT_EQ(read_file(call / "name"), c.agent + "\n");
        EXPECT_EQ(read_file(call / "cwd"), c.cwd.string() + "\n");
        EXPECT_EQ(read_file(call / "stdin"), r.prompt);
        auto argv = read_file(call / "argv");
        if (c.argv_prefix_only) {
            EXPECT_TRUE(argv.starts_with(c.argv)) << argv;
        } else {
            EXPECT_EQ(argv, c.argv);
        }
        // Only the agent's own vendor key reaches it.
        const bool codex = c.agent == "codex";
        // A variable that is set is recorded with a newline after it; one that is not set reads as
        // empty.
        EXPECT_EQ(read_file(call / "env-OPENAI_API_KEY"), codex ? "sk-openai-secret\n" : "");
        EXPECT_EQ(read_file(call / "env-ANTHROPIC_API_KEY"), codex ? "" : "sk-anthropic-secret\n");
        EXPECT_EQ(authorized.back(), r.run_id + " " + r.run_id + " " + c.agent);
    }
}

TEST_F(WorkflowAgentTest, AMissingAgentIsNamedAfterAdmission) {
    // Both ways of finding the fake are closed, its file under the home folder and the PATH. A
    // real installation may still be found elsewhere, and then the test has nothing to show and is
    // skipped.
    fs::remove(agents.home / ".local/bin/claude");
    agents.home.env.set("PATH", "/nonexistent");
    if (find_binary("claude")) GTEST_SKIP() << "a claude is installed on this machine";
    auto r = request(std::nullopt, "claude");
    EXPECT_EQ(run(r).error().sentence, "Install the claude CLI and sign in before using this coding tool.");
    // One entry proves that admission was asked before the missing binary was noticed.
    EXPECT_EQ(authorized.size(), 1u);
}

TEST_F(WorkflowAgentTest, ACancelWhileStartingStopsTheRunAtOnce) {
    // Were the agent started, it would sleep for 30 seconds and leave a recorded call, so the
    // empty call list below is the real proof.
    auto r = request(std::nullopt, "codex", "sleep 30\nsay never\n");
    // Cancelled right after admission: as a cancel arriving mid-start would be.
    auto base = services();
    // The replaced authorize calls the original one through `base`; without the separate copy it
    // would call itself.
    WorkflowServices cancelling = base;
    cancelling.authorize = [&](const brivet_usage::UsagePermit& permit, std::string_view run_id,
                               std::string_view agent) -> Result<void> {
        // A refusal returns here, so the run is marked cancelled only once it has been admitted.
        // The mark itself succeeds, so authorize reports success and the run has to notice the
        // cancel on its own.
        TRY(base.authorize(permit, run_id, agent));
        return remote->mark_cancelled(run_id);
    };
    auto answer = run_workflow_agent(app, runs, *remote, cancelling, r);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().sentence, "Reply stopped");
    EXPECT_TRUE(agents.calls().empty());
}

class WorkflowAgentRemoteTest : public WorkflowAgentTest {
protected:
    // The skip and the assertion both leave by a plain return, which works in SetUp but not in a
    // constructor. start() answers with an error text when it fails, so a value here is bad news.
    void SetUp() override {
        if (!brivet::testing::LoopbackSshd::installed()) GTEST_SKIP() << "openssh-server is not installed";
        auto failed = sshd.start(world.host.home.dir.path(), world.host.remote);
        ASSERT_FALSE(failed) << *failed;
    }
    remote_runs::testing::RunWorld world{false, "loopback-host"};
    // Declared after `world`, so it is destroyed first, while the home folder it was started on
    // still exists.
    brivet::testing::LoopbackSshd sshd;
};

TEST_F(WorkflowAgentRemoteTest, AToolOnAnSshHostStartsASavedRemoteRunThere) {
    target = world.target;
    config = world.config;
    auto r = request("tool", "codex", remote_runs::testing::codex_says("fixed on the host"));
    // request() fills in this fixture's own scope and Brivet; the saved run belongs to the
    // world's, so both are replaced before the start.
    r.usage.scope = world.scope;
    r.usage.brivet_id = world.brivet;
    r.remote_context = world.conversation();
    // The world's own remote runs are passed instead of `remote`, because wait_until_settled looks
    // for the run there.
    auto answer = run_workflow_agent(app, runs, *world.runs, services(), r);
    ASSERT_TRUE(answer) << answer.error().sentence;
    ASSERT_TRUE(answer->is_object());
    EXPECT_EQ((*answer)["runId"], r.run_id);
    EXPECT_EQ((*answer)["host"], "loopback-host");
    EXPECT_EQ((*answer)["conversationId"], "conversation-1");
    auto settled = world.wait_until_settled(r.run_id);
    EXPECT_EQ(settled.view.status, "completed");
    EXPECT_EQ(settled.view.output, "fixed on the host");
    EXPECT_EQ(authorized.size(), 1u);
    EXPECT_TRUE(agents.calls().empty());  // nothing ran here
}

}  // namespace
}  // namespace brivet::agent_runs
