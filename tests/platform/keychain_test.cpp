#include "platform/keychain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/crypto.hpp"

namespace brivet {
namespace {

// scripts/test.sh runs the native tests on a private session bus with an
// unlocked gnome-keyring and sets this variable; elsewhere the real keychain
// may be the user's own, so these tests stay out of it.
bool real_secret_service_available() { return std::getenv("BRIVET_TEST_SECRET_SERVICE") != nullptr; }

TEST(SecretServiceKeychain, WritesReadsReplacesAndRemovesAGenericPassword) {
    if (!real_secret_service_available()) GTEST_SKIP() << "needs the test session's Secret Service (scripts/test.sh)";
    auto keychain = keychain::secret_service();
    keychain::Item item{"app.brivet.desktop.test-" + crypto::uuid_v4(), "api-key"};
    keychain::Item neighbour{item.service, "other-account"};

    auto missing = keychain->read(item);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), keychain::Failure::Missing);

    ASSERT_TRUE(keychain->write(item, SecretString("first value")));
    ASSERT_TRUE(keychain->write(neighbour, SecretString("neighbour")));
    ASSERT_TRUE(keychain->write(item, SecretString("second value")));
    auto read = keychain->read(item);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->view(), "second value");

    ASSERT_TRUE(keychain->remove(item));
    auto removed_again = keychain->remove(item);
    ASSERT_FALSE(removed_again);
    EXPECT_EQ(removed_again.error(), keychain::Failure::Missing);
    EXPECT_EQ(keychain->read(item).error(), keychain::Failure::Missing);
    EXPECT_EQ(keychain->read(neighbour)->view(), "neighbour");
    ASSERT_TRUE(keychain->remove(neighbour));
}

TEST(SecretString, MovesHandOverAndTakingWipesTheSource) {
    std::string text = "sk-or-v1-0123456789";
    const char* buffer = text.data();
    SecretString secret = SecretString::take(std::move(text));
    EXPECT_EQ(secret.view(), "sk-or-v1-0123456789");
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::string(buffer, 19), std::string(19, '\0'));

    SecretString moved = std::move(secret);
    EXPECT_TRUE(secret.empty());  // NOLINT: checking the moved-from state on purpose
    EXPECT_EQ(moved.view(), "sk-or-v1-0123456789");
    EXPECT_EQ(moved.prefixed("Bearer ").view(), "Bearer sk-or-v1-0123456789");
    EXPECT_EQ(moved.copy(), moved);
}

}  // namespace
}  // namespace brivet
