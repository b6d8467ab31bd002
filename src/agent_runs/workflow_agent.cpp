/*
 * Starts one Codex or Claude command-line run for a workflow, either as a local child process or
 * through the remote runs. A request passes cheap checks on its own fields first, then checks
 * against the Brivet's current configuration for the purposes that have one, then usage
 * authorization, and only then is anything started. Stores, network and keys are reached through a
 * set of replaceable service functions. Cancellation is looked up by run id between the slow
 * steps, because a stop may arrive before there is a process to kill. A local run gives back its
 * id as a JSON string, a remote one a JSON view.
 */
#include "agent_runs/workflow_agent.hpp"

#include <system_error>

#include "agent_runs/runner.hpp"
#include "agent_runs/workspace_paths.hpp"
#include "brivet_usage/admission.hpp"
#include "brivet_versions/brivet_versions.hpp"
#include "coding_tools/checks.hpp"
#include "coding_tools/profiles.hpp"
#include "coding_tools/workspaces.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "model_setup/provider_keys.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/paths.hpp"
#include "projects/codex_profile.hpp"
#include "projects/projects.hpp"
#include "remote_runs/lifecycle.hpp"

namespace brivet::agent_runs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view run_prefix = "workflow-";
// Counted in bytes, not characters: 66,666 three-byte characters (199,998 bytes) fit, one more
// does not.
constexpr std::size_t prompt_limit = 200'000;  // bytes
constexpr std::size_t model_limit = 512;       // bytes

// Provider keys may sit in the command's environment: wiped on every way out.
struct WipedOnExit {
    // Held by reference, so the guard must be declared after its command: locals are destroyed in
    // reverse order, and the command must still exist when it is wiped.
    process::Command& command;
    ~WipedOnExit() { model_setup::wipe_environment(command); }
};

// A step that reads stores or the network: whatever escapes it ends the
// command with the step's own sentence.
template <class Work>
auto blocking_step(std::string_view failed, Work&& work) -> decltype(work()) {
    // An error that the work returns as a Result passes through unchanged with its own message;
    // only a thrown exception is replaced by the given sentence. The work's return type must
    // therefore be one that fail() converts to.
    try {
        return work();
    } catch (...) {
        return fail(std::string(failed));
    }
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0085 is C2 85 and is caught here, while U+00A9 is C2 A9 and passes. The second byte
        // must be examined together with its lead byte, since 0x80 to 0x9F also occur as
        // continuation bytes of ordinary characters.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// One wording for each point at which a cancelled run is noticed before it starts.
std::string stopped() { return "Reply stopped"; }

// A configuration that is not an object, a missing key and a value of another type all count as
// unequal, so callers can pass any JSON.
bool is_string_equal(const Json& config, std::string_view key, std::string_view expected) {
    if (!config.is_object()) return false;
    auto found = config.find(key);
    return found != config.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

bool has_key(const Json& config, std::string_view key) { return config.is_object() && config.contains(key); }

// The agent must be named either as the main soul or among the fallbacks: "codex" is looked for as
// "cli:codex" in both places. Fallback entries that are not strings are skipped. A model in the
// request is refused whatever its value, even an empty one.
Result<void> check_soul(const Json& config, const WorkflowRequest& request) {
    const std::string soul = "cli:" + request.agent;
    bool listed = is_string_equal(config, "soul", soul);
    if (!listed && config.is_object()) {
        auto fallbacks = config.find("fallbackModels");
        if (fallbacks != config.end() && fallbacks->is_array()) {
            for (const auto& entry : *fallbacks)
                listed = listed || (entry.is_string() && entry.get<std::string>() == soul);
        }
    }
    if (!listed) return fail("This CLI soul is not in the configured model priority list.");
    if (request.model) return fail("CLI soul model overrides are not supported.");
    return {};
}

// The request must still agree with the configuration, which may have changed since the caller
// loaded it. A configuration with a "tools" key never matches, whatever its brain is.
Result<void> check_brain(const Json& config, const WorkflowRequest& request) {
    bool same = !has_key(config, "tools") && is_string_equal(config, "brain", request.agent);
    if (same) {
        auto saved = config.find("brainModel");
        // A saved model must be repeated exactly: with "m1" saved, a request for "m2" or for no
        // model fails. With none saved, or an empty one, the request may only leave its model out
        // or empty.
        bool fixed = saved != config.end() && saved->is_string() && !saved->get_ref<const std::string&>().empty();
        if (fixed) {
            same = request.model && *request.model == saved->get_ref<const std::string&>();
        } else {
            same = !request.model || request.model->empty();
        }
    }
    if (!same) return fail("The configured brain changed. Reload this Brivet before trying again.");
    return {};
}

// An existing directory is not an error for create_directories, so repeated runs share the same
// one.
Result<fs::path> soul_directory() {
    auto cache = paths::cache_dir();
    if (!cache) return fail("The Soul inference cache is unavailable.");
    fs::path directory = *cache / "soul-inference";
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) return fail("Could not create the Soul inference directory.");
    return directory;
}

}  // namespace

// The loop covers the prefix as well, whose characters are all in the allowed set. "workflow-a1"
// passes, while "workflow-a/1" and "Workflow-a1" do not.
bool valid_workflow_run_id(std::string_view run_id) {
    if (!run_id.starts_with(run_prefix)) return false;
    for (char c : run_id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// The returned functions keep references to the key session and the repositories, so both must
// outlive the services and every copy of them.
WorkflowServices default_workflow_services(credential_session::CredentialSession& keys,
                                           brivet_versions::Repositories& repositories) {
    WorkflowServices services;
    // A project store is built afresh on each call, so the data directory is looked up at the time
    // of use. When that lookup fails the store is given no directory instead of the call ending
    // here.
    auto store = []() {
        auto data = paths::data_dir();
        return projects::ProjectStore(data ? std::optional(*data) : std::nullopt);
    };
    services.current_brivet = [&repositories](const chat_history::ChatScope& scope, std::string_view brivet_id) {
        return brivet_versions::current_brivet(repositories, scope, brivet_id);
    };
    services.working_target = [store](const chat_history::ChatScope& scope, std::string_view brivet_id) {
        return projects::configured_working_target_sync(store(), scope, brivet_id);
    };
    services.working_directory = [store](const chat_history::ChatScope& scope, std::string_view brivet_id) {
        return projects::working_directory(store(), scope, brivet_id);
    };
    services.remote_models = [](std::string_view host, std::string_view path,
                                const std::optional<coding_tools::RemoteToolFilter>& filter) {
        return coding_tools::remote_coding_models(host, path, filter);
    };
    services.authorize = [](const brivet_usage::UsagePermit& permit, std::string_view run_id,
                            std::string_view agent) -> Result<void> {
        // get() blocks until the authorization has been answered and rethrows what the
        // asynchronous work threw, which is why it sits inside the step.
        return blocking_step("Usage authorization failed.", [&] {
            return brivet_usage::authorize_async(permit, std::string(run_id), std::string(agent), true, 0, 0).get();
        });
    };
    services.provider_keys = [&keys](process::Command& command, std::string_view agent) {
        return model_setup::apply_provider_keys(keys, command, agent);
    };
    return services;
}

// Appends to a command that already holds the program as its first argument. The order is output
// format, then the profile for the purpose, then the model, then Codex's closing "-". The prompt
// is never among the arguments; it goes through standard input.
Result<void> append_workflow_arguments(process::Command& command, const WorkflowRequest& request,
                                       const std::optional<fs::path>& granted, const fs::path& directory) {
    auto& args = command.argv;
    const bool codex = request.agent == "codex";
    // An absent purpose matches neither name below and is handled like a brain, by whether a
    // folder was granted.
    const std::string purpose = request.purpose.value_or("");
    const CodingToolAccess access = request.access.value_or(CodingToolAccess::WorkspaceWrite);
    if (codex) {
        args.insert(args.end(), {"exec", "--json", "--color", "never", "--skip-git-repo-check"});
    } else {
        args.insert(args.end(), {"-p", "--output-format", "stream-json", "--verbose", "--strict-mcp-config",
                                 "--mcp-config", R"({"mcpServers":{}})", "--no-session-persistence"});
    }
    if (purpose == "soul") {
        codex ? coding_tools::codex_soul_profile(command) : coding_tools::claude_soul_profile(command);
    } else if (purpose == "tool") {
        // Only this branch uses the access level, and only its Claude half needs the working
        // directory and the home directory.
        if (codex) {
            TRY(coding_tools::codex_profile(command, access));
        } else {
            auto home = paths::home();
            if (!home) return fail("The home directory is unavailable for coding tool isolation.");
            TRY(coding_tools::claude_profile(command, access, directory, *home));
        }
    } else if (!granted) {
        // Without a granted folder the process runs in the project directory, so Codex is held to
        // its read-only sandbox.
        if (codex) {
            args.insert(args.end(), {"-s", "read-only"});
        } else {
            args.insert(args.end(), {"--tools", ""});
        }
    } else if (codex) {
        TRY(projects::codex_project_profile(command, false));
    } else {
        args.insert(args.end(),
                    {"--restricted", "--safe-mode", "--allowedTools", "Read,Glob,Grep", "--tools", "Read,Glob,Grep"});
    }
    if (request.model && !request.model->empty()) args.insert(args.end(), {"--model", *request.model});
    // Must stay last: it is the prompt argument, and "-" makes Codex read the prompt from standard
    // input.
    if (codex) args.emplace_back("-");
    return {};
}

Result<Json> run_workflow_agent(AppHandle& app, AgentRuns& runs, remote_runs::RemoteRuns& remote_runs,
                                const WorkflowServices& services, const WorkflowRequest& request) {
    // The request itself, before anything is read.
    if (!valid_workflow_run_id(request.run_id)) return fail("Invalid workflow run id");
    // A stop can be recorded before the run is even requested, so this is asked first and again
    // after the slower steps.
    if (remote_runs.is_cancelled(request.run_id)) return fail(stopped());
    if (request.agent != "codex" && request.agent != "claude") return fail("Choose Codex or Claude");
    if (utf8::is_blank(request.prompt) || request.prompt.size() > prompt_limit ||
        (request.model && (request.model->size() > model_limit || has_control_character(*request.model)))) {
        return fail("Invalid brain request.");
    }
    const std::optional<std::string>& purpose = request.purpose;
    const bool tool = purpose == "tool";
    const bool brain = purpose == "brain";
    // Refusing the setting here means the default access chosen below matters only to tools.
    if (request.access && !tool) return fail("Access settings apply only to configured coding tools.");

    const chat_history::ChatScope& scope = request.usage.scope;
    const std::string& brivet_id = request.usage.brivet_id;
    const CodingToolAccess access = request.access.value_or(CodingToolAccess::WorkspaceWrite);

    // Where a tool or a brain works.
    std::optional<projects::WorkingTarget> target;
    if (tool || brain) {
        target = TRY(blocking_step("Could not resolve the Brivet working target.",
                                   [&] { return services.working_target(scope, brivet_id); }));
        // Only tools can run on another host; a brain whose target is remote ends here instead of
        // quietly running locally.
        if (target && target->ssh_host && !tool) {
            return fail("Enable Codex or Claude as a coding tool to use a remote workspace.");
        }
    }
    // True only when both the target and its host are set, which is what makes the later
    // dereferences of them valid.
    const bool remote = tool && target && target->ssh_host;

    // What the Brivet's committed configuration allows.
    if (tool) {
        auto config = TRY(blocking_step("Could not read tool configuration.",
                                        [&] { return services.current_brivet(scope, brivet_id); }));
        std::vector<CodingToolModel> models;
        // The models are taken from where the tool will run: the remote host is asked for its own,
        // narrowed to this agent and access, while a local run uses the built-in catalog.
        if (remote) {
            models = TRY(blocking_step("Could not inspect remote coding tools.", [&] {
                return services.remote_models(*target->ssh_host, target->path,
                                              coding_tools::RemoteToolFilter{request.agent, access});
            }));
        } else {
            models = coding_tools::catalog();
        }
        TRY(coding_tools::validate_request(config, request.agent, request.model, models));
        TRY(coding_tools::validate_access(config, request.agent, access));
    } else if (purpose == "soul") {
        auto config = TRY(blocking_step("Could not read soul configuration.",
                                        [&] { return services.current_brivet(scope, brivet_id); }));
        TRY(check_soul(config, request));
    } else if (brain) {
        auto config = TRY(blocking_step("Could not read brain configuration.",
                                        [&] { return services.current_brivet(scope, brivet_id); }));
        TRY(check_brain(config, request));
    } else if (purpose) {
        return fail("Unknown CLI request purpose.");
    }

    if (remote) {
        TRY(blocking_step("Could not validate remote run context.", [&]() -> Result<void> {
            return remote_runs.validate_context(scope, brivet_id, request.remote_context);
        }));
        // Inspecting the host and validating the context can take a while, so the stop is checked
        // again before usage is authorized and the remote run starts.
        if (remote_runs.is_cancelled(request.run_id)) return fail(stopped());
        TRY(services.authorize(request.usage, request.run_id, request.agent));
        remote_runs::RemoteStart start{scope,         brivet_id,      *target, request.run_id,        request.agent,
                                       request.model, request.prompt, access,  request.remote_context};
        auto view =
            TRY(blocking_step("Could not start the remote coding tool.", [&] { return remote_runs.start(start); }));
        return remote_runs::view_json(view);
    }

    // A local run: the folder the Brivet was granted, if any.
    std::optional<fs::path> granted;
    if (tool || brain) {
        // May be empty. A tool then falls back to its own workspace directory, so it always ends
        // up with a folder; a brain stays without one and gets the narrower arguments.
        granted = TRY(blocking_step("Could not resolve the Brivet working directory.",
                                    [&] { return services.working_directory(scope, brivet_id); }));
        if (tool && !granted) granted = TRY(coding_tools::workspace_directory(scope, brivet_id));
    }
    // Placed after the configuration checks, so a request they refuse is never authorized.
    TRY(services.authorize(request.usage, request.run_id, request.agent));

    auto program = find_binary(request.agent);
    if (!program) return fail("Install the " + request.agent + " CLI and sign in before using this coding tool.");
    // Canonical follows symbolic links and fails on a missing file, so the command names the real
    // executable and not a link found on the search path.
    if (request.agent == "codex" && (purpose == "soul" || granted)) {
        std::error_code error;
        auto canonical = fs::canonical(*program, error);
        if (error) return fail("Could not resolve the Codex executable.");
        program = canonical;
    }

    process::Command command;
    // Declared before the keys are applied, so each early return below also wipes them.
    WipedOnExit wiped{command};
    command.argv.push_back(program->native());
    TRY(services.provider_keys(command, request.agent));
    if (purpose == "soul") {
        command.cwd = TRY(soul_directory());
    } else if (granted) {
        command.cwd = *granted;
    } else {
        command.cwd = TRY(workspace_paths::project_dir());
    }
    // Needs the working directory, which each branch above has set, and the program already in
    // first place, since it only appends.
    TRY(append_workflow_arguments(command, request, granted, *command.cwd));

    // The last check before a process exists; from here on, a stop has to kill the run instead of
    // preventing it.
    if (remote_runs.is_cancelled(request.run_id)) return fail(stopped());
    auto started = TRY(
        spawn_streaming(app, runs, std::move(command), request.prompt, std::nullopt, request.run_id, request.agent));
    // A cancel that arrived while the process started: it ends at once and its done event says so.
    if (remote_runs.is_cancelled(request.run_id)) TRY(cancel_local_agent(runs, started));
    return Json(started);
}

}  // namespace brivet::agent_runs
