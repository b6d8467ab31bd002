#include "chief_jobs/checks.hpp"

#include "brivet_usage/admission.hpp"
#include "chat_history/journal.hpp"
#include "chief_jobs/worker_prompt.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"

namespace brivet::chief_jobs {
namespace {

constexpr std::size_t model_limit = 256;
constexpr std::string_view unknown_request = "A saved human request in this conversation is required.";
constexpr std::string_view enable_tools =
    "Enable Codex or Claude in this Brivet's Tools before starting workspace coding.";

bool is_trimmed(std::string_view text) {
    if (text.empty()) return true;
    auto first = utf8::sequence_length(text, 0);
    if (first && utf8::is_white_space(utf8::decode(text, 0, first))) return false;
    // The last character starts at the last byte that is not a continuation byte.
    std::size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    auto length = utf8::sequence_length(text, last);
    return !(length && utf8::is_white_space(utf8::decode(text, last, length)));
}

std::optional<std::string> non_empty_text(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

struct ConfiguredTool {
    CodingAgent agent = CodingAgent::Codex;
    std::optional<std::string> model;
};

Result<ConfiguredTool> configured_tool(const Json& configuration) {
    if (!configuration.is_object()) return ConfiguredTool{};
    if (auto tools = configuration.find("tools"); tools != configuration.end()) {
        if (!tools->is_array() || tools->empty()) return fail(std::string(enable_tools));
        const Json& first = tools->front();
        auto tool = first.is_object() ? first.find("tool") : first.end();
        if (!first.is_object() || tool == first.end() || !tool->is_string()) return fail("Invalid saved coding tool.");
        auto name = tool->get<std::string>();
        if (name != "codex" && name != "claude") return fail("Invalid saved coding tool.");
        return ConfiguredTool{name == "claude" ? CodingAgent::Claude : CodingAgent::Codex,
                              non_empty_text(first, "model")};
    }
    if (auto brain = configuration.find("brain"); brain != configuration.end() && brain->is_string()) {
        auto name = brain->get<std::string>();
        if (name == "claude" || name == "codex") {
            return ConfiguredTool{name == "claude" ? CodingAgent::Claude : CodingAgent::Codex,
                                  non_empty_text(configuration, "brainModel")};
        }
    }
    if (auto soul = configuration.find("soul"); soul != configuration.end() && soul->is_string()) {
        return ConfiguredTool{soul->get<std::string>() == "cli:claude" ? CodingAgent::Claude : CodingAgent::Codex,
                              std::nullopt};
    }
    return ConfiguredTool{};
}

}  // namespace

Result<chat_history::LocalChatMessage> owner_message(chat_history::ChatJournal& journal, const ChatScope& scope,
                                                     std::string_view conversation_id, std::string_view source_id) {
    // A journal holds one current state per message id, so the lookup by id
    // finds the only candidate without decoding the whole conversation.
    auto found = TRY(chat_history::chat_history_message(journal, scope, conversation_id, source_id));
    if (found) {
        const auto& message = *found;
        if (message.id == source_id && message.conversation_id == conversation_id &&
            message.sender_id == scope.user_id && !message.deleted.value_or(false) &&
            message.role == chat_history::MessageRole::User && message.status == chat_history::MessageStatus::Sent &&
            message.event_depth.value_or(0) == 0) {
            return std::move(*found);
        }
    }
    return fail(std::string(unknown_request));
}

Result<void> validate_model(const std::optional<std::string>& model) {
    if (!model) return {};
    if (model->empty() || model->size() > model_limit || utf8::has_control_or_invalid(*model) || !is_trimmed(*model)) {
        return fail("Invalid coding model.");
    }
    return {};
}

Result<void> validate_worker_configuration(const Json& configuration, CodingAgent agent,
                                           const std::optional<std::string>& model) {
    auto configured = TRY(configured_tool(configuration));
    if (configured.agent != agent || configured.model != model) {
        return fail("The coding tool configuration changed. Reload this Brivet before starting workspace coding.");
    }
    return {};
}

Result<void> require_job_scope(const Job& job, const ChatScope& scope, std::string_view conversation_id,
                               std::string_view chief_id, std::string_view job_id) {
    if (job.scope != scope || job.conversation_id != conversation_id || job.chief_id != chief_id || job.id != job_id) {
        return fail("This Chief of Staff has no such job in this conversation.");
    }
    return {};
}

Result<void> authorize(const Job& job, const brivet_usage::UsagePermit& permit) {
    if (permit.scope != job.scope || permit.brivet_id != job.chief_id) {
        return fail("The usage reservation belongs to another Brivet or workspace.");
    }
    return brivet_usage::authorize(permit, permit.request_id, to_string(job.agent), true, 0, 0);
}

Result<std::string> worker_prompt(std::string_view request, const Job& job) {
    if (!utf8::is_valid(request)) return fail("Invalid job request.");
    if (job.task && !utf8::is_valid(*job.task)) return fail("Invalid resolved coding task.");
    std::string_view instructions = worker_instructions;
    while (!instructions.empty() && (instructions.back() == '\n' || instructions.back() == '\r')) {
        instructions.remove_suffix(1);
    }
    std::string prompt(instructions);
    prompt += "\n\nOriginal owner request (JSON string):\n";
    prompt += json::quote(request);
    prompt += "\n\nResolved coding task (JSON string or null):\n";
    prompt += job.task ? json::quote(*job.task) : "null";
    prompt += "\n\nRecent same-channel context (JSON data):\n";
    prompt += job.context;
    return prompt;
}

}  // namespace brivet::chief_jobs
