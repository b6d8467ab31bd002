#pragma once

// The one way a provider's key is pasted, checked, reported and removed,
// whatever the provider: OpenRouter and Featherless check a pasted key with
// their service first, a vendor key is kept as pasted. A paste that is no
// key, or one the service refuses, pauses the credential, so an older saved
// key is not used behind the person's back.

#include <functional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "credential_session/session.hpp"

namespace brivet::credential_session {

struct ProviderKey {
    Family family;
    // The pause sentences when saving or removing fails.
    std::string save_sentence;
    std::string removal_sentence;
    // The answer to a paste that is no key.
    std::string not_a_key_sentence;
    // The provider's own check of a key; empty when it has none.
    std::function<Result<void>(const SecretString&)> check;
    // The status messages without a key and with a key the check accepts.
    std::string absent_message;
    std::string connected_message;
};

Result<void> save_pasted_key(CredentialSession& session, const ProviderKey& key, std::string_view pasted);

Result<void> forget_key(CredentialSession& session, const ProviderKey& key);

// Whether a key is saved and, with one, what the provider's check says.
struct KeyStatus {
    bool has_key = false;
    bool valid = false;
    std::string message;
};
Result<KeyStatus> key_status(CredentialSession& session, const ProviderKey& key, bool retry_access);

// {"has_key", "valid", "message"}: never the key itself.
Json to_json(const KeyStatus& status);

}  // namespace brivet::credential_session
