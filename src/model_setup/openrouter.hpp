#pragma once

// The OpenRouter side of model setup: the connection client, the key check,
// the model catalog, the mapping file and what a failing status says.

#include <filesystem>
#include <string>

#include "chat_model_mappings/catalog.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "platform/http.hpp"
#include "platform/secret_string.hpp"

namespace brivet::model_setup {

// A client with a 20-second limit per request that follows no redirect.
Result<http::Client> client();

// The key check: GET /api/v1/key with the key against the API at `origin`.
Result<void> validate(const std::string& origin, const SecretString& key);

// The key-check answer must describe an inference key.
Result<void> validate_metadata(const Json& answer);

// The live catalog, GET /api/v1/models with the key.
Result<chat_model_mappings::ModelCatalog> fetch_catalog(http::Client& client, const std::string& origin,
                                                        const SecretString& key);

// "openrouter-models.json" in the application data directory, which is created when missing.
Result<std::filesystem::path> models_file();

// The sentence for a status outside 200 to 299 from OpenRouter.
std::string openrouter_status_error(long status);

}  // namespace brivet::model_setup
