#pragma once

// Talking to Featherless and finding its saved state: the connection client,
// bounded JSON answers, the plan check of a key, the key itself through the
// credential session, and the mapping file with the route of a native id.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"  // Answer holds a parsed document
#include "common/result.hpp"
#include "credential_session/session.hpp"
#include "platform/http.hpp"

namespace brivet::featherless {

inline constexpr std::size_t plan_limit = 64 * 1024;
inline constexpr std::size_t catalog_entry_limit = 1024 * 1024;
inline constexpr std::size_t catalog_limit = 32 * 1024 * 1024;

// A client with a 30-second limit per request that follows no redirect.
Result<http::Client> client();

// An answer whose body, when its status wanted one, was read as JSON within
// the limit ("too large", "interrupted" and "invalid response" sentences).
struct Answer {
    long status;
    Result<Json> json;  // only for the statuses whose body was read
};

// Sends the request; nothing when no answer came at all.
std::optional<Answer> ask(http::Client& client, const http::Request& request, std::size_t limit,
                          const std::function<bool(long status)>& wants_body);

// The plan check of a key against the API at `origin`.
Result<void> validate(const std::string& origin, const SecretString& key);

// The Featherless key through the session: the keychain item, else
// FEATHERLESS_API_KEY; a paused credential only with `retry`.
credential_session::KeyRead saved_key_with_retry(credential_session::CredentialSession& session, bool retry);

// "featherless-models.json" in the application data directory, which is created when missing.
Result<std::filesystem::path> models_file();

// The catalog id to send for a native id, from the mapping file.
Result<std::string> saved_route(std::string_view native_id);

}  // namespace brivet::featherless
