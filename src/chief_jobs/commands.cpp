#include "chief_jobs/commands.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "agent_runs/agent_runs.hpp"
#include "agent_runs/runner.hpp"
#include "brivet_usage/records.hpp"
#include "brivet_versions/brivet_versions.hpp"
#include "brivet_versions/store.hpp"
#include "chief_jobs/checks.hpp"
#include "chief_jobs/diagnostics.hpp"
#include "chief_jobs/queue.hpp"
#include "chief_jobs/store.hpp"
#include "chief_jobs/worker.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "credential_session/session.hpp"
#include "ipc/blocking_work.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"

namespace brivet::chief_jobs {
namespace {

using brivet_usage::UsagePermit;

constexpr std::size_t chief_id_limit = 256;
constexpr std::size_t context_limit = 32768;
constexpr std::size_t task_limit = 6000;  // characters
// What a job file must keep free at submission for what its attempts add
// later (checkout, base, retry sources, a result), so it always reads back.
constexpr std::size_t job_growth_reserve = 16384;
constexpr std::string_view no_such_job = "This Chief of Staff has no such job in this conversation.";
constexpr std::string_view queue_unavailable = "Workspace Code queue is unavailable.";

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

struct SubmitArguments {
    ChatScope scope;
    std::string conversation_id;
    std::string source_id;
    std::string chief_id;
    std::string context;
    std::optional<std::string> task;
    std::optional<CodingAgent> agent;
    std::optional<std::string> model;
    UsagePermit usage;
    static ArgumentFields<SubmitArguments> fields() {
        return {field("scope", &SubmitArguments::scope, chat_history::read_chat_scope),
                field("conversationId", &SubmitArguments::conversation_id),
                field("sourceId", &SubmitArguments::source_id),
                field("chiefId", &SubmitArguments::chief_id),
                field("context", &SubmitArguments::context),
                optional_field("task", &SubmitArguments::task, json::read_string),
                optional_field("agent", &SubmitArguments::agent, read_agent),
                optional_field("model", &SubmitArguments::model, json::read_string),
                field("usage", &SubmitArguments::usage, brivet_usage::read_usage_permit)};
    }
};

struct ListArguments {
    ChatScope scope;
    std::string conversation_id;
    static ArgumentFields<ListArguments> fields() {
        return {field("scope", &ListArguments::scope, chat_history::read_chat_scope),
                field("conversationId", &ListArguments::conversation_id)};
    }
};

struct ControlArguments {
    ChatScope scope;
    std::string conversation_id;
    std::string source_id;
    std::string chief_id;
    std::string job_id;
    Control action = Control::Status;
    std::optional<UsagePermit> usage;
    static ArgumentFields<ControlArguments> fields() {
        return {field("scope", &ControlArguments::scope, chat_history::read_chat_scope),
                field("conversationId", &ControlArguments::conversation_id),
                field("sourceId", &ControlArguments::source_id),
                field("chiefId", &ControlArguments::chief_id),
                field("jobId", &ControlArguments::job_id),
                field("action", &ControlArguments::action, read_control),
                optional_field("usage", &ControlArguments::usage, brivet_usage::read_usage_permit)};
    }
};

struct DiagnosticsArguments {
    ChatScope scope;
    std::string conversation_id;
    std::string source_id;
    std::string chief_id;
    std::string job_id;
    static ArgumentFields<DiagnosticsArguments> fields() {
        return {field("scope", &DiagnosticsArguments::scope, chat_history::read_chat_scope),
                field("conversationId", &DiagnosticsArguments::conversation_id),
                field("sourceId", &DiagnosticsArguments::source_id), field("chiefId", &DiagnosticsArguments::chief_id),
                field("jobId", &DiagnosticsArguments::job_id)};
    }
};

Result<void> check_submission(const SubmitArguments& args) {
    if (utf8::is_blank(args.chief_id) || args.chief_id.size() > chief_id_limit || args.context.size() > context_limit) {
        return fail("Invalid Workspace Code request.");
    }
    if (args.task && (utf8::is_blank(*args.task) || characters(*args.task) > task_limit)) {
        return fail("The resolved coding task is empty or too long.");
    }
    return validate_model(args.model);
}

Result<Json> submit(const std::shared_ptr<ChiefJobs>& jobs, const SubmitArguments& args, CommandContext& context) {
    TRY(check_submission(args));
    auto request = TRY(owner_message(jobs->journal, args.scope, args.conversation_id, args.source_id));
    const auto job_id = job_id_for(request.id);
    auto file = TRY(path(TRY(directory(args.scope, args.conversation_id)), job_id));

    auto queue = jobs->queue.lock();
    if (!queue) return fail(std::string(queue_unavailable));
    if (auto stored = TRY(read(file))) {
        // The owner message already has its job: returned as it stands.
        TRY(require_job_scope(*stored, args.scope, args.conversation_id, args.chief_id, job_id));
        TRY(reconcile(**queue, file, *stored));
        return job_json(*stored);
    }
    auto configuration = TRY(
        brivet_versions::current_brivet(context.state.get<brivet_versions::Repositories>(), args.scope, args.chief_id));
    const CodingAgent agent = args.agent.value_or(CodingAgent::Codex);
    TRY(validate_worker_configuration(configuration, agent, args.model));

    Job job;
    job.id = job_id;
    job.scope = args.scope;
    job.conversation_id = args.conversation_id;
    job.source_id = args.source_id;
    job.chief_id = args.chief_id;
    job.agent = agent;
    job.model = args.model;
    job.context = args.context;
    job.task = args.task;
    // Escaping can make an admitted context several times larger on disk:
    // a job its own file could not hold is refused now, not lost later.
    auto text = stored_text(job);
    if (!text || text->size() + job_growth_reserve > job_file_cap) return fail("Invalid Workspace Code request.");

    TRY(authorize(job, args.usage));
    TRY(enqueue(jobs, **queue, context.app, context.state.get<AgentRuns>(),
                context.state.get<credential_session::CredentialSession>(), file, job));
    return job_json(job);
}

// The directory's entry names in listing order; an absent directory lists nothing.
Result<std::vector<std::string>> entry_names(const std::filesystem::path& directory) {
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) {
        if (errno == ENOENT) return std::vector<std::string>();
        return fail("Could not list jobs: " + std::string(std::strerror(errno)));
    }
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            int error = errno;
            ::closedir(listing);
            if (error != 0) return fail("Could not read the job directory.");
            return names;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

Result<Json> list(const std::shared_ptr<ChiefJobs>& jobs, const ListArguments& args) {
    auto folder = TRY(directory(args.scope, args.conversation_id));
    auto names = TRY(entry_names(folder));
    auto queue = jobs->queue.lock();
    if (!queue) return fail(std::string(queue_unavailable));
    Json listed = Json::array();
    for (const auto& name : names) {
        const std::filesystem::path file = folder / name;
        if (file.extension() != ".json" || file.stem().empty()) continue;
        auto stored = TRY(read(file));
        if (!stored) continue;  // gone meanwhile
        TRY(reconcile(**queue, file, *stored));
        listed.push_back(TRY(job_json(*stored)));
    }
    return listed;
}

Result<void> cancel(JobQueue& queue, AgentRuns& runs, const std::filesystem::path& file, Job& job) {
    if (job.status == Status::Running || job.status == Status::Cancelling) {
        job.status = Status::Cancelling;
        TRY(save(file, job));
        // The worker ends the attempt as cancelled once its agent is gone.
        return agent_runs::cancel_local_agent(runs, run_id(job));
    }
    if (job.status == Status::Queued) {
        job.status = Status::Cancelled;
        TRY(save(file, job));
        std::erase_if(queue.pending, [&](const QueuedAttempt& entry) { return entry.path.compare(file) == 0; });
    }
    return {};
}

Result<void> retry(const std::shared_ptr<ChiefJobs>& jobs, JobQueue& queue, CommandContext& context,
                   const std::filesystem::path& file, Job& job, const ControlArguments& args) {
    const auto& sources = job.retry_sources;
    if (std::find(sources.begin(), sources.end(), args.source_id) != sources.end()) return {};
    bool retryable =
        job.status == Status::Failed || job.status == Status::Cancelled || job.status == Status::Interrupted;
    if (!retryable || job.attempt >= max_attempts) {
        return fail("Retry is available for failed, interrupted, or cancelled jobs with attempts remaining.");
    }
    // The request the job was made for must still be saved.
    TRY(owner_message(jobs->journal, job.scope, job.conversation_id, job.source_id));
    if (!args.usage) return fail("A usage reservation is required.");
    TRY(authorize(job, *args.usage));
    Job next = job;
    next.attempt += 1;
    next.status = Status::Queued;
    next.checkout.reset();
    next.result.reset();
    next.retry_sources.push_back(args.source_id);
    TRY(enqueue(jobs, queue, context.app, context.state.get<AgentRuns>(),
                context.state.get<credential_session::CredentialSession>(), file, next));
    job = std::move(next);
    return {};
}

Result<Json> control(const std::shared_ptr<ChiefJobs>& jobs, const ControlArguments& args, CommandContext& context) {
    TRY(owner_message(jobs->journal, args.scope, args.conversation_id, args.source_id));
    auto file = TRY(path(TRY(directory(args.scope, args.conversation_id)), args.job_id));

    auto queue = jobs->queue.lock();
    if (!queue) return fail(std::string(queue_unavailable));
    auto stored = TRY(read(file));
    if (!stored) return fail(std::string(no_such_job));
    Job job = std::move(*stored);
    TRY(require_job_scope(job, args.scope, args.conversation_id, args.chief_id, args.job_id));
    TRY(reconcile(**queue, file, job));
    switch (args.action) {
        case Control::Status: break;
        case Control::Cancel: TRY(cancel(**queue, context.state.get<AgentRuns>(), file, job)); break;
        case Control::Retry: TRY(retry(jobs, **queue, context, file, job, args)); break;
    }
    notify(context.app, job);
    return job_json(job);
}

Result<Json> read_diagnostics(const ChiefJobs& jobs, const DiagnosticsArguments& args) {
    TRY(owner_message(jobs.journal, args.scope, args.conversation_id, args.source_id));
    auto file = TRY(path(TRY(directory(args.scope, args.conversation_id)), args.job_id));
    auto stored = TRY(read(file));
    if (!stored) return fail(std::string(no_such_job));
    TRY(require_job_scope(*stored, args.scope, args.conversation_id, args.chief_id, args.job_id));
    TRY(owner_message(jobs.journal, args.scope, args.conversation_id, stored->source_id));
    auto tail = TRY(diagnostics(file, *stored));
    Json result = Json::object();
    result["job"] = TRY(job_json(*stored));
    result["stderr"] = tail ? Json(tail->text) : Json(nullptr);
    result["truncated"] = tail ? tail->truncated : false;
    return result;
}

}  // namespace

void register_commands(CommandTable& table, std::shared_ptr<ChiefJobs> jobs) {
    table.async<SubmitArguments>("submit_chief_job", [jobs](const SubmitArguments& args, CommandContext& context) {
        return blocking_work("Could not queue the Workspace Code request.",
                             [&] { return submit(jobs, args, context); });
    });
    table.async<ListArguments>("list_chief_jobs", [jobs](const ListArguments& args, CommandContext&) {
        return blocking_work("Could not list Workspace Code jobs.", [&] { return list(jobs, args); });
    });
    table.async<ControlArguments>("control_chief_job", [jobs](const ControlArguments& args, CommandContext& context) {
        return blocking_work("Could not control the Workspace Code job.", [&] { return control(jobs, args, context); });
    });
    table.async<DiagnosticsArguments>("chief_job_diagnostics",
                                      [jobs](const DiagnosticsArguments& args, CommandContext&) {
                                          return blocking_work("Could not read Workspace Code diagnostics.",
                                                               [&] { return read_diagnostics(*jobs, args); });
                                      });
}

void install(ModuleContext& context) {
    auto& jobs = context.state.manage<ChiefJobs>(context.state.get<chat_history::ChatJournal>());
    register_commands(context.commands, jobs.shared_from_this());
    context.lifecycle.on_exit("stop Workspace Code jobs", [&jobs] { stop_on_exit(jobs); });
}

}  // namespace brivet::chief_jobs
