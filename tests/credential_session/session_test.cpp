#include "credential_session/session.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <stdexcept>
#include <variant>

#include "support/temp_dir.hpp"

namespace brivet::credential_session {
namespace {

using Operation = keychain::MemoryKeychain::Operation;
using keychain::Failure;

const std::string openrouter_paused =
    "OpenRouter credential access is paused for this session. Open key settings and choose Use locally saved key to "
    "try again.";
const std::string featherless_paused =
    "Featherless credential access is paused for this session. Open key settings and choose Use Existing Featherless "
    "Key to try again.";
const std::string provider_paused =
    "Provider credential access is paused for this session. Open key settings and choose Use saved key to try again.";

// What a read gives: a key, no key, or a sentence.
struct Key {
    std::string text;
};
struct NoKey {};
using Outcome = std::variant<Key, NoKey, std::string>;

Outcome outcome(const KeyRead& read) {
    if (!read) return read.error().sentence;
    if (!*read) return NoKey{};
    return Key{std::string((*read)->view())};
}

bool operator==(const Outcome& a, const Outcome& b) {
    if (a.index() != b.index()) return false;
    if (const auto* key = std::get_if<Key>(&a)) return key->text == std::get<Key>(b).text;
    if (const auto* sentence = std::get_if<std::string>(&a)) return *sentence == std::get<std::string>(b);
    return true;
}

std::string describe(const Outcome& o) {
    if (const auto* key = std::get_if<Key>(&o)) return "key " + key->text;
    if (std::holds_alternative<NoKey>(o)) return "no key";
    return "sentence " + std::get<std::string>(o);
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() { env.unset("OPENROUTER_API_KEY").unset("FEATHERLESS_API_KEY"); }

    void expect_read(const Family& family, bool retry, const Outcome& expected) {
        Outcome got = outcome(session.read(family, retry));
        EXPECT_TRUE(got == expected) << "got " << describe(got) << ", expected " << describe(expected);
    }

    testing::ScopedEnv env;
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    CredentialSession session{keychain};
};

TEST_F(SessionTest, AFirstReadTakesTheKeychainThenTheFamilysFallback) {
    struct Case {
        const char* what;
        Family family;
        std::optional<std::string> stored;
        std::optional<Failure> failure;
        std::optional<std::string> environment;  // set under the family's own variable
        Outcome expected;
    };
    for (const auto& c : std::vector<Case>{
             {"saved key", openrouter(), "sk-or-1", std::nullopt, "env-key", Key{"sk-or-1"}},
             {"environment, trimmed", openrouter(), std::nullopt, std::nullopt, " \t env-key \n", Key{"env-key"}},
             {"blank environment", openrouter(), std::nullopt, std::nullopt, " \u3000 ", NoKey{}},
             {"nothing anywhere", openrouter(), std::nullopt, std::nullopt, std::nullopt, NoKey{}},
             {"OpenRouter keeps a control character", openrouter(), std::nullopt, std::nullopt,
              "a\x01"
              "b",
              Key{"a\x01"
                  "b"}},
             {"Featherless refuses a control character", featherless(), std::nullopt, std::nullopt,
              "a\x01"
              "b",
              NoKey{}},
             {"Featherless environment", featherless(), std::nullopt, std::nullopt, "  fl-key ", Key{"fl-key"}},
             {"vendors have no fallback", provider("GEMINI_API_KEY"), std::nullopt, std::nullopt, "gem", NoKey{}},
             {"unreachable keychain", openrouter(), "sk-or-1", Failure::Unreachable, "env-key", openrouter_paused},
             {"locked keychain", featherless(), std::nullopt, Failure::Other, "env-key", featherless_paused},
             {"vendor read failure", provider("XAI_API_KEY"), "xai", Failure::Other, std::nullopt, provider_paused},
         }) {
        SCOPED_TRACE(c.what);
        auto memory = std::make_shared<keychain::MemoryKeychain>();
        CredentialSession fresh(memory);
        if (c.stored) memory->put(c.family.item, *c.stored);
        memory->fail(Operation::Read, c.failure);
        if (c.environment) {
            env.set(c.family.name, *c.environment);
        } else {
            env.unset(c.family.name);
        }
        Outcome got = outcome(fresh.read(c.family, false));
        EXPECT_TRUE(got == c.expected) << describe(got);
        EXPECT_EQ(memory->calls(Operation::Read), 1);
        EXPECT_EQ(fresh.known_unavailable(c.family.name), !std::holds_alternative<Key>(c.expected));
        env.unset(c.family.name);
    }
}

TEST_F(SessionTest, CachedOutcomesAreAnsweredWithoutTheKeychainUntilAnExplicitRetry) {
    const Family family = openrouter();
    keychain->fail(Operation::Read, Failure::Other);
    expect_read(family, false, openrouter_paused);

    // The keychain recovers, but nothing asks it until the user retries.
    keychain->fail(Operation::Read, std::nullopt);
    keychain->put(family.item, "sk-or-2");
    expect_read(family, false, openrouter_paused);
    EXPECT_EQ(keychain->calls(Operation::Read), 1);
    expect_read(family, true, Key{"sk-or-2"});
    EXPECT_EQ(keychain->calls(Operation::Read), 2);

    // A cached key is never read again, retry or not.
    keychain->put(family.item, "changed elsewhere");
    expect_read(family, true, Key{"sk-or-2"});
    expect_read(family, false, Key{"sk-or-2"});
    EXPECT_EQ(keychain->calls(Operation::Read), 2);

    // "Absent" behaves the same way.
    const Family gemini = provider("GEMINI_API_KEY");
    expect_read(gemini, false, NoKey{});
    keychain->put(gemini.item, "gem-1");
    expect_read(gemini, false, NoKey{});
    EXPECT_EQ(keychain->calls(Operation::Read), 3);
    expect_read(gemini, true, Key{"gem-1"});
    EXPECT_EQ(keychain->calls(Operation::Read), 4);
}

TEST_F(SessionTest, AFailedSaveOrRemovalPausesTheCredentialAndHidesTheOlderKey) {
    const Family family = provider("OPENAI_API_KEY");
    keychain->put(family.item, "old-key");
    expect_read(family, false, Key{"old-key"});

    keychain->fail(Operation::Write, Failure::Unreachable);
    auto saved = session.save(family, "save failed sentence", SecretString("new-key"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().sentence, "save failed sentence");
    expect_read(family, false, std::string("save failed sentence"));
    EXPECT_TRUE(session.known_unavailable(family.name));

    keychain->fail(Operation::Write, std::nullopt);
    ASSERT_TRUE(session.save(family, "save failed sentence", SecretString("new-key")));
    EXPECT_EQ(keychain->stored(family.item), "new-key");
    expect_read(family, false, Key{"new-key"});
    EXPECT_FALSE(session.known_unavailable(family.name));

    keychain->fail(Operation::Remove, Failure::Other);
    auto removed = session.remove(family, "removal failed sentence");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().sentence, "removal failed sentence");
    expect_read(family, false, std::string("removal failed sentence"));
    EXPECT_EQ(keychain->stored(family.item), "new-key");
}

TEST_F(SessionTest, ARemovalLeavesTheEnvironmentFallbackOrNothing) {
    struct Case {
        const char* what;
        Family family;
        bool stored;
        std::optional<std::string> environment;
        Outcome after;
    };
    for (const auto& c : std::vector<Case>{
             {"OpenRouter with the variable set", openrouter(), true, "env-or", Key{"env-or"}},
             {"OpenRouter without it", openrouter(), true, std::nullopt, NoKey{}},
             {"nothing to remove", featherless(), false, std::nullopt, NoKey{}},
             {"Featherless with the variable set", featherless(), false, "env-fl", Key{"env-fl"}},
             {"a vendor ignores the environment", provider("MISTRAL_API_KEY"), true, "env-mi", NoKey{}},
         }) {
        SCOPED_TRACE(c.what);
        auto memory = std::make_shared<keychain::MemoryKeychain>();
        CredentialSession fresh(memory);
        if (c.stored) memory->put(c.family.item, "saved");
        ASSERT_TRUE(outcome(fresh.read(c.family, false)) == (c.stored ? Outcome{Key{"saved"}} : Outcome{NoKey{}}));
        if (c.environment) env.set(c.family.name, *c.environment);
        ASSERT_TRUE(fresh.remove(c.family, "removal sentence"));
        EXPECT_EQ(memory->stored(c.family.item), std::nullopt);
        int reads = memory->calls(Operation::Read);
        EXPECT_TRUE(outcome(fresh.read(c.family, false)) == c.after);
        EXPECT_EQ(memory->calls(Operation::Read), reads) << "the removal's outcome is cached";
        env.unset(c.family.name);
    }
}

TEST_F(SessionTest, BlockingPausesEvenACachedKey) {
    const Family family = openrouter();
    keychain->put(family.item, "sk-or-1");
    expect_read(family, false, Key{"sk-or-1"});
    ASSERT_TRUE(session.block(family.name, "blocked sentence"));
    expect_read(family, false, std::string("blocked sentence"));
    EXPECT_TRUE(session.known_unavailable(family.name));
    expect_read(family, true, Key{"sk-or-1"});  // the user's explicit retry reads the keychain again
}

TEST_F(SessionTest, AFaultWhileHoldingTheLockMakesTheSessionUnavailableForGood) {
    const Family family = openrouter();
    EXPECT_FALSE(session.known_unavailable("ANTHROPIC_API_KEY"));
    keychain->throw_next(Operation::Read);
    EXPECT_THROW((void)session.read(family, false), std::runtime_error);

    const std::string unavailable(unavailable_sentence);
    expect_read(family, true, unavailable);
    expect_read(provider("ANTHROPIC_API_KEY"), false, unavailable);
    EXPECT_EQ(session.block(family.name, "x").error().sentence, unavailable);
    EXPECT_EQ(session.save(family, "x", SecretString("k")).error().sentence, unavailable);
    EXPECT_EQ(session.remove(family, "x").error().sentence, unavailable);
    EXPECT_TRUE(session.known_unavailable("ANTHROPIC_API_KEY"));
    EXPECT_EQ(keychain->total_calls(), 1);
}

// A keychain whose calls wait until the test lets them go, like a prompt the
// user has not answered yet.
class WaitingKeychain : public keychain::MemoryKeychain {
public:
    std::expected<SecretString, Failure> read(const keychain::Item& item) override {
        wait();
        return MemoryKeychain::read(item);
    }
    std::expected<void, Failure> write(const keychain::Item& item, const SecretString& password) override {
        wait();
        return MemoryKeychain::write(item, password);
    }
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    void wait_until_entered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting; });
    }

private:
    void wait() {
        std::unique_lock lock(mutex);
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
        waiting = false;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool waiting = false;
};

TEST(CredentialSessionSnapshot, KnownUnavailableDoesNotWaitForAKeychainCallInProgress) {
    auto keychain = std::make_shared<WaitingKeychain>();
    CredentialSession session(keychain);
    const Family family = provider("OPENAI_API_KEY");
    keychain->put(family.item, "sk-1");
    ASSERT_TRUE(session.read(family, false));
    ASSERT_TRUE(session.block("ANTHROPIC_API_KEY", "paused"));

    keychain->hold();
    auto saving =
        std::async(std::launch::async, [&] { return session.save(family, "save sentence", SecretString("sk-2")); });
    keychain->wait_until_entered();
    // The save holds the lock and has paused the credential internally; the
    // snapshot still shows the state before the operation.
    EXPECT_FALSE(session.known_unavailable("OPENAI_API_KEY"));
    EXPECT_TRUE(session.known_unavailable("ANTHROPIC_API_KEY"));
    EXPECT_FALSE(session.known_unavailable("GEMINI_API_KEY"));
    keychain->release();
    ASSERT_TRUE(saving.get());
    EXPECT_FALSE(session.known_unavailable("OPENAI_API_KEY"));
    EXPECT_EQ(session.read(family, false).value()->view(), "sk-2");
}

}  // namespace
}  // namespace brivet::credential_session
