#pragma once

// The credential session: every provider key is read from the keychain at
// most once per run and the outcome kept here, a key, "absent" or "paused".
// A paused credential answers every ordinary read with its sentence until the
// user explicitly retries, saves a key or removes it, so a key that failed to
// save (or was refused by its provider) is not used behind the user's back.
//
// One lock over the whole session, held across each keychain call: the
// program makes one keychain access at a time. A holder that fails while
// holding it (throws) leaves the session unavailable for the rest of the run.
// `known_unavailable` never takes that lock: it reads a snapshot published at
// the end of each operation, so the main thread never waits on a keychain
// prompt.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/keychain.hpp"
#include "platform/secret_string.hpp"

namespace brivet::credential_session {

inline constexpr std::string_view unavailable_sentence =
    "Credential access is unavailable for this session. Restart Brivet to try again.";

// One kind of credential: where its key is kept, where else a key may come
// from, and what a failed read says.
struct Family {
    std::string name;  // the credential name, e.g. "OPENROUTER_API_KEY"
    keychain::Item item;
    std::optional<SecretString> (*environment_fallback)() = nullptr;  // none for vendor keys
    std::string read_pause_sentence;
};

Family openrouter();
Family featherless();
// A vendor key under its variable name, e.g. "GEMINI_API_KEY".
Family provider(std::string variable);

// OPENROUTER_API_KEY trimmed; nothing when unset, not UTF-8 or blank.
std::optional<SecretString> environment_openrouter_key();
// FEATHERLESS_API_KEY trimmed; nothing when unset, not UTF-8, blank or holding a control character.
std::optional<SecretString> environment_featherless_key();

// A key, no key, or the sentence to show.
using KeyRead = Result<std::optional<SecretString>>;

class CredentialSession : public std::enable_shared_from_this<CredentialSession> {
public:
    explicit CredentialSession(std::shared_ptr<keychain::Backend> keychain);

    // A cached key is returned whatever `retry_access` says; a cached "absent"
    // or "paused" is answered without the keychain unless `retry_access`.
    KeyRead read(const Family& family, bool retry_access);
    // Pauses the credential with the sentence (a cached key is dropped).
    Result<void> block(std::string_view name, std::string_view sentence);
    // Writes the key to the keychain and keeps it. On failure the credential
    // stays paused with `sentence`, which is the error.
    Result<void> save(const Family& family, std::string_view sentence, const SecretString& key);
    // Deletes the keychain item (a missing one counts as deleted); afterwards
    // the environment fallback, if any, holds. On failure as for `save`.
    Result<void> remove(const Family& family, std::string_view sentence);

    // True when the session is unavailable or the credential is cached as
    // absent or paused. Never waits on the keychain.
    bool known_unavailable(std::string_view name) const;

private:
    struct Absent {};
    struct Paused {
        std::string sentence;
    };
    using State = std::variant<SecretString, Absent, Paused>;
    using States = std::map<std::string, State, std::less<>>;

    // Publishes the names that are absent or paused for `known_unavailable`.
    void publish(const States& states);

    std::shared_ptr<keychain::Backend> keychain_;
    BreakableMutex<States> states_;
    std::atomic<std::shared_ptr<const std::set<std::string, std::less<>>>> unavailable_names_;
};

}  // namespace brivet::credential_session
