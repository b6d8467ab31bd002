#pragma once

// Generic passwords kept by the desktop's keychain, addressed by service and
// account. The Secret Service back end is the real one; the in-memory one
// stands in for it in tests and can be told to fail. Failures are classified,
// never described: the keychain's own error text is for the log, not the user.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/secret_string.hpp"

namespace brivet::keychain {

struct Item {
    std::string service;
    std::string account;
    auto operator<=>(const Item&) const = default;
};

enum class Failure {
    Missing,      // no item is stored under this service and account
    Unreachable,  // the keychain service could not be reached
    Other,        // locked, refused, dismissed prompt, protocol fault...
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::expected<SecretString, Failure> read(const Item& item) = 0;
    // Creates the item or replaces its password.
    virtual std::expected<void, Failure> write(const Item& item, const SecretString& password) = 0;
    // Missing when there was nothing to delete.
    virtual std::expected<void, Failure> remove(const Item& item) = 0;
};

// The Secret Service of the session bus (gnome-keyring, KWallet...), items in
// the default collection with the attributes "service" and "account".
std::shared_ptr<Backend> secret_service();

// Passwords in a map. Each operation can be made to fail with a chosen
// failure, or to throw as a program fault would; every call is counted.
class MemoryKeychain : public Backend {
public:
    enum class Operation { Read, Write, Remove };

    std::expected<SecretString, Failure> read(const Item& item) override;
    std::expected<void, Failure> write(const Item& item, const SecretString& password) override;
    std::expected<void, Failure> remove(const Item& item) override;

    void put(const Item& item, std::string password);
    std::optional<std::string> stored(const Item& item) const;

    // Every later call of the operation fails so, until cleared with nothing.
    void fail(Operation operation, std::optional<Failure> failure);
    // The next call of the operation throws.
    void throw_next(Operation operation);
    int calls(Operation operation) const;
    int total_calls() const;

private:
    struct Behaviour {
        std::optional<Failure> failure;
        bool throw_next = false;
        int calls = 0;
    };
    // Counts the call; the injected failure, if any (throws when told to).
    std::optional<Failure> enter(Operation operation);

    mutable std::mutex mutex_;
    std::map<Item, std::string> items_;
    std::map<Operation, Behaviour> behaviour_;
};

}  // namespace brivet::keychain
