#include "credential_session/session.hpp"

#include <cstdlib>

#include "common/utf8.hpp"
#include "credential_session/key_text.hpp"

namespace brivet::credential_session {
namespace {

std::optional<SecretString> environment_key(const char* variable, bool refuse_control_characters) {
    const char* value = std::getenv(variable);
    if (!value || !utf8::is_valid(value)) return std::nullopt;
    auto key = trim_whitespace(value);
    if (key.empty() || (refuse_control_characters && has_control_character(key))) return std::nullopt;
    return SecretString(key);
}

}  // namespace

std::optional<SecretString> environment_openrouter_key() { return environment_key("OPENROUTER_API_KEY", false); }

std::optional<SecretString> environment_featherless_key() { return environment_key("FEATHERLESS_API_KEY", true); }

Family openrouter() {
    return {"OPENROUTER_API_KEY",
            {"app.brivet.desktop.openrouter", "api-key"},
            environment_openrouter_key,
            "OpenRouter credential access is paused for this session. Open key settings and choose Use locally saved "
            "key to try again."};
}

Family featherless() {
    return {"FEATHERLESS_API_KEY",
            {"app.brivet.desktop.featherless", "api-key"},
            environment_featherless_key,
            "Featherless credential access is paused for this session. Open key settings and choose Use Existing "
            "Featherless Key to try again."};
}

Family provider(std::string variable) {
    keychain::Item item{"app.brivet.desktop.providers", variable};
    return {std::move(variable), std::move(item), nullptr,
            "Provider credential access is paused for this session. Open key settings and choose Use saved key to try "
            "again."};
}

CredentialSession::CredentialSession(std::shared_ptr<keychain::Backend> keychain)
    : keychain_(std::move(keychain)),
      unavailable_names_(std::make_shared<const std::set<std::string, std::less<>>>()) {}

void CredentialSession::publish(const States& states) {
    auto names = std::make_shared<std::set<std::string, std::less<>>>();
    for (const auto& [name, state] : states) {
        if (!std::holds_alternative<SecretString>(state)) names->insert(name);
    }
    unavailable_names_.store(std::move(names));
}

bool CredentialSession::known_unavailable(std::string_view name) const {
    if (states_.broken()) return true;
    return unavailable_names_.load()->contains(name);
}

KeyRead CredentialSession::read(const Family& family, bool retry_access) {
    auto states = states_.lock();
    if (!states) return fail(std::string(unavailable_sentence));
    if (auto cached = (*states)->find(family.name); cached != (*states)->end()) {
        if (const auto* key = std::get_if<SecretString>(&cached->second)) return std::optional(key->copy());
        if (!retry_access) {
            if (const auto* paused = std::get_if<Paused>(&cached->second)) return fail(paused->sentence);
            return std::optional<SecretString>();
        }
    }

    State next = Absent{};
    auto password = keychain_->read(family.item);
    if (password) {
        next = std::move(*password);
    } else if (password.error() == keychain::Failure::Missing) {
        if (family.environment_fallback) {
            if (auto key = family.environment_fallback()) next = std::move(*key);
        }
    } else {
        next = Paused{family.read_pause_sentence};
    }
    // Assigning over a cached key destroys it, which wipes it.
    State& stored = (**states)[family.name];
    stored = std::move(next);
    publish(**states);
    if (const auto* key = std::get_if<SecretString>(&stored)) return std::optional(key->copy());
    if (const auto* paused = std::get_if<Paused>(&stored)) return fail(paused->sentence);
    return std::optional<SecretString>();
}

Result<void> CredentialSession::block(std::string_view name, std::string_view sentence) {
    auto states = states_.lock();
    if (!states) return fail(std::string(unavailable_sentence));
    (**states)[std::string(name)] = Paused{std::string(sentence)};
    publish(**states);
    return {};
}

Result<void> CredentialSession::save(const Family& family, std::string_view sentence, const SecretString& key) {
    auto states = states_.lock();
    if (!states) return fail(std::string(unavailable_sentence));
    // Paused first: if the write fails, the old key must not stay in use.
    State& stored = (**states)[family.name];
    stored = Paused{std::string(sentence)};
    auto written = keychain_->write(family.item, key);
    if (written) stored = key.copy();
    publish(**states);
    if (!written) return fail(std::string(sentence));
    return {};
}

Result<void> CredentialSession::remove(const Family& family, std::string_view sentence) {
    auto states = states_.lock();
    if (!states) return fail(std::string(unavailable_sentence));
    State& stored = (**states)[family.name];
    stored = Paused{std::string(sentence)};
    auto removed = keychain_->remove(family.item);
    bool gone = removed || removed.error() == keychain::Failure::Missing;
    if (gone) {
        stored = Absent{};
        if (family.environment_fallback) {
            if (auto key = family.environment_fallback()) stored = std::move(*key);
        }
    }
    publish(**states);
    if (!gone) return fail(std::string(sentence));
    return {};
}

}  // namespace brivet::credential_session
