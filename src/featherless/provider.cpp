#include "featherless/provider.hpp"

#include "chat_model_mappings/mapping_file.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "featherless/records.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brivet::featherless {

Result<http::Client> client() {
    auto made = http::Client::create({std::chrono::seconds(30), std::chrono::seconds(30), std::nullopt});
    if (!made) return fail("Could not initialize Featherless connection.");
    return std::move(*made);
}

std::optional<Answer> ask(http::Client& client, const http::Request& request, std::size_t limit,
                          const std::function<bool(long status)>& wants_body) {
    auto response = client.fetch(request, [&](long status) -> std::optional<std::size_t> {
        if (!wants_body(status)) return std::nullopt;
        return limit;
    });
    if (!response) {
        const http::Failure& failure = response.error();
        if (!failure.responded()) return std::nullopt;
        if (failure.kind == http::FailureKind::TooLarge) {
            return Answer{failure.status, fail("Featherless response is too large.")};
        }
        return Answer{failure.status, fail("Featherless response was interrupted. Try again.")};
    }
    Answer answer{response->head.status, Json(nullptr)};
    if (wants_body(answer.status)) {
        auto parsed = json::parse_strict(response->body);
        if (!parsed) {
            answer.json = fail("Featherless returned an invalid response. Try again.");
        } else {
            answer.json = std::move(*parsed);
        }
    }
    return answer;
}

Result<void> validate(const std::string& origin, const SecretString& key) {
    auto connection = TRY(client());
    http::Request request;
    request.url = origin + "/v1/plan";
    request.authorization = http::bearer(key);
    auto answer = ask(connection, request, plan_limit, [](long status) { return status == 200; });
    if (!answer) return fail("Could not reach Featherless. Check your connection and retry.");
    switch (answer->status) {
        case 200: return validate_plan(TRY(std::move(answer->json)));
        case 401:
        case 403: return fail("Featherless rejected the saved key. Reconnect Featherless in Settings.");
        case 429: return fail("Featherless is rate limiting requests. Try again shortly.");
        default: return fail("Featherless could not validate the key. Try again.");
    }
}

credential_session::KeyRead saved_key_with_retry(credential_session::CredentialSession& session, bool retry) {
    return session.read(credential_session::featherless(), retry);
}

Result<std::filesystem::path> models_file() {
    auto dir = paths::data_dir();
    if (!dir) return fail("Could not locate application storage.");
    if (!files::create_private_dirs(*dir)) return fail("Could not create application storage.");
    return *dir / "featherless-models.json";
}

Result<std::string> saved_route(std::string_view native_id) {
    auto path = TRY(models_file());
    auto mapping = TRY(chat_model_mappings::load(path));
    return route_from_value(mapping, native_id);
}

}  // namespace brivet::featherless
