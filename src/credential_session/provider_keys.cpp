#include "credential_session/provider_keys.hpp"

#include "common/json.hpp"
#include "credential_session/key_text.hpp"

namespace brivet::credential_session {

Result<void> save_pasted_key(CredentialSession& session, const ProviderKey& key, std::string_view pasted) {
    auto valid = valid_pasted_key(pasted);
    if (!valid) {
        TRY(session.block(key.family.name, key.save_sentence));
        return fail(key.not_a_key_sentence);
    }
    if (key.check) {
        if (auto checked = key.check(*valid); !checked) {
            TRY(session.block(key.family.name, key.save_sentence));
            return std::unexpected(checked.error());
        }
    }
    return session.save(key.family, key.save_sentence, *valid);
}

Result<void> forget_key(CredentialSession& session, const ProviderKey& key) {
    return session.remove(key.family, key.removal_sentence);
}

Result<KeyStatus> key_status(CredentialSession& session, const ProviderKey& key, bool retry_access) {
    auto saved = TRY(session.read(key.family, retry_access));
    if (!saved) return KeyStatus{false, false, key.absent_message};
    if (!key.check) return KeyStatus{true, true, key.connected_message};
    auto checked = key.check(*saved);
    if (!checked) return KeyStatus{true, false, checked.error().sentence};
    return KeyStatus{true, true, key.connected_message};
}

Json to_json(const KeyStatus& status) {
    Json object = Json::object();
    object["has_key"] = status.has_key;
    object["valid"] = status.valid;
    object["message"] = status.message;
    return object;
}

}  // namespace brivet::credential_session
