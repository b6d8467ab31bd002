#include "platform/keychain.hpp"

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

#include "platform/log.hpp"

namespace brivet::keychain {
namespace {

// Matched by attributes only, so an item written by another Secret Service
// client under the same service and account is found too.
const SecretSchema generic_password_schema = {
    "app.brivet.desktop.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// The keychain's text goes to the log only; callers see a class of failure.
Failure classify(const GError* error, const char* operation, const Item& item) {
    log::module("keychain")->warn("{} {} {} failed: {}", operation, item.service, item.account, error->message);
    if (error->domain == G_DBUS_ERROR) return Failure::Unreachable;
    if (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED) return Failure::Unreachable;
    return Failure::Other;
}

class SecretServiceBackend final : public Backend {
public:
    std::expected<SecretString, Failure> read(const Item& item) override {
        ErrorHolder holder;
        // The non-pageable variant keeps the password out of swap while libsecret holds it.
        gchar* password =
            secret_password_lookup_nonpageable_sync(&generic_password_schema, nullptr, &holder.error, "service",
                                                    item.service.c_str(), "account", item.account.c_str(), nullptr);
        if (holder.error) return std::unexpected(classify(holder.error, "reading", item));
        if (!password) return std::unexpected(Failure::Missing);
        SecretString secret(password);
        secret_password_free(password);  // wipes before freeing
        return secret;
    }

    std::expected<void, Failure> write(const Item& item, const SecretString& password) override {
        ErrorHolder holder;
        std::string label = "Brivet " + item.service + " (" + item.account + ")";
        gboolean stored = secret_password_store_sync(&generic_password_schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     password.c_str(), nullptr, &holder.error, "service",
                                                     item.service.c_str(), "account", item.account.c_str(), nullptr);
        if (holder.error) return std::unexpected(classify(holder.error, "writing", item));
        if (!stored) return std::unexpected(Failure::Other);
        return {};
    }

    std::expected<void, Failure> remove(const Item& item) override {
        ErrorHolder holder;
        gboolean removed = secret_password_clear_sync(&generic_password_schema, nullptr, &holder.error, "service",
                                                      item.service.c_str(), "account", item.account.c_str(), nullptr);
        if (holder.error) return std::unexpected(classify(holder.error, "removing", item));
        if (!removed) return std::unexpected(Failure::Missing);
        return {};
    }
};

}  // namespace

std::shared_ptr<Backend> secret_service() { return std::make_shared<SecretServiceBackend>(); }

std::optional<Failure> MemoryKeychain::enter(Operation operation) {
    std::lock_guard lock(mutex_);
    Behaviour& behaviour = behaviour_[operation];
    ++behaviour.calls;
    if (behaviour.throw_next) {
        behaviour.throw_next = false;
        throw std::runtime_error("injected keychain fault");
    }
    return behaviour.failure;
}

std::expected<SecretString, Failure> MemoryKeychain::read(const Item& item) {
    if (auto failure = enter(Operation::Read)) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    auto it = items_.find(item);
    if (it == items_.end()) return std::unexpected(Failure::Missing);
    return SecretString(it->second);
}

std::expected<void, Failure> MemoryKeychain::write(const Item& item, const SecretString& password) {
    if (auto failure = enter(Operation::Write)) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    items_[item] = std::string(password.view());
    return {};
}

std::expected<void, Failure> MemoryKeychain::remove(const Item& item) {
    if (auto failure = enter(Operation::Remove)) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    if (items_.erase(item) == 0) return std::unexpected(Failure::Missing);
    return {};
}

void MemoryKeychain::put(const Item& item, std::string password) {
    std::lock_guard lock(mutex_);
    items_[item] = std::move(password);
}

std::optional<std::string> MemoryKeychain::stored(const Item& item) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(item);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void MemoryKeychain::fail(Operation operation, std::optional<Failure> failure) {
    std::lock_guard lock(mutex_);
    behaviour_[operation].failure = failure;
}

void MemoryKeychain::throw_next(Operation operation) {
    std::lock_guard lock(mutex_);
    behaviour_[operation].throw_next = true;
}

int MemoryKeychain::calls(Operation operation) const {
    std::lock_guard lock(mutex_);
    auto it = behaviour_.find(operation);
    return it == behaviour_.end() ? 0 : it->second.calls;
}

int MemoryKeychain::total_calls() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [_, behaviour] : behaviour_) total += behaviour.calls;
    return total;
}

}  // namespace brivet::keychain
