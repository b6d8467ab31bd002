#include "model_setup/provider_keys.hpp"

#include <array>
#include <string>

#include "model_setup/vendors.hpp"
#include "platform/secret_string.hpp"

extern char** environ;

namespace brivet::model_setup {
namespace {

// In this order; Cartesia's key is for voice previews and never goes to a child.
constexpr std::array<std::string_view, 9> agent_vendors = {
    "OpenAI", "Anthropic", "Google", "Mistral", "xAI", "DeepSeek", "Moonshot", "Z.ai", "MiniMax",
};

void set_variable(std::vector<std::string>& environment, const std::string& name, const SecretString& value) {
    std::string prefix = name + "=";
    std::string entry;
    entry.reserve(prefix.size() + value.size());
    entry.append(prefix).append(value.view());
    for (auto& existing : environment) {
        if (existing.starts_with(prefix)) {
            wipe_string(existing);
            existing = std::move(entry);
            return;
        }
    }
    environment.push_back(std::move(entry));
}

}  // namespace

credential_session::KeyRead read_provider_key(credential_session::CredentialSession& session, std::string_view vendor) {
    auto variable = TRY(provider_env(vendor));
    return session.read(credential_session::provider(variable), false);
}

Result<void> apply_provider_keys(credential_session::CredentialSession& session, process::Command& command,
                                 std::string_view harness) {
    if (!command.env) {
        command.env.emplace();
        for (char** entry = environ; entry && *entry; ++entry) command.env->emplace_back(*entry);
    }
    for (std::string_view vendor : agent_vendors) {
        if (harness == "codex" && vendor != "OpenAI") continue;
        if (harness == "claude" && vendor != "Anthropic") continue;
        auto key = TRY(read_provider_key(session, vendor));
        if (key) set_variable(*command.env, *provider_env(vendor), *key);
    }
    return {};
}

void wipe_environment(process::Command& command) {
    if (!command.env) return;
    for (auto& entry : *command.env) wipe_string(entry);
    command.env.reset();
}

}  // namespace brivet::model_setup
