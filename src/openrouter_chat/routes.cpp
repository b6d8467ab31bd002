#include "openrouter_chat/routes.hpp"

#include "chat_model_mappings/mapping_file.hpp"
#include "common/json.hpp"
#include "featherless/provider.hpp"
#include "featherless/records.hpp"
#include "model_setup/openrouter.hpp"
#include "openrouter_chat/request_checks.hpp"

namespace brivet::openrouter_chat {

Result<std::string> saved_route(std::string_view model) {
    if (model.starts_with(featherless_prefix)) return featherless::saved_route(model);
    if (!valid_native_model_id(model)) return fail("A valid native model ID is required.");
    auto path = TRY(model_setup::models_file());
    auto mapping = TRY(chat_model_mappings::load(path));
    return route_from_value(mapping, model);
}

std::vector<std::string> configured_hosted_chat_models(const credential_session::CredentialSession& session) {
    std::vector<std::string> ids;
    if (!session.known_unavailable(credential_session::openrouter().name)) {
        ids = chat_model_mappings::models(model_setup::models_file(), [](const Json& mapping, const std::string& id) {
            return route_from_value(mapping, id);
        });
    }
    if (!session.known_unavailable(credential_session::featherless().name)) {
        auto featherless_ids = chat_model_mappings::models(
            featherless::models_file(),
            [](const Json& mapping, const std::string& id) { return featherless::route_from_value(mapping, id); });
        ids.insert(ids.end(), featherless_ids.begin(), featherless_ids.end());
    }
    return ids;
}

}  // namespace brivet::openrouter_chat
