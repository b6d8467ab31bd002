// Provider keys against the real Secret Service of the test session (see
// scripts/test.sh): a key saved through the command survives into a fresh
// session, which can only have read it from the keychain.

#include <gtest/gtest.h>

#include <cstdlib>

#include "model_setup/commands.hpp"
#include "support/command_runner.hpp"

namespace brivet::model_setup {
namespace {

TEST(ProviderKeysInTheSecretService, ASavedKeyRoundTripsThroughTheKeychain) {
    if (!std::getenv("BRIVET_TEST_SECRET_SERVICE")) GTEST_SKIP() << "needs the test session's Secret Service";
    auto keychain = keychain::secret_service();
    auto run_in_fresh_session = [&](const std::string& name, const Json& arguments) {
        credential_session::CredentialSession session(keychain);
        testing::CommandRunner commands;
        register_commands(commands.table, Services{&session, {}});
        return commands.call(name, arguments);
    };
    ASSERT_EQ(run_in_fresh_session("provider_save_key", {{"provider", "Mistral"}, {"key", " mistral-key-1 "}}).value(),
              Json(nullptr));
    EXPECT_EQ(keychain->read({"app.brivet.desktop.providers", "MISTRAL_API_KEY"})->view(), "mistral-key-1");
    EXPECT_EQ(run_in_fresh_session("provider_has_key", {{"provider", "Mistral"}, {"retryAccess", false}}).value(),
              true);
    ASSERT_EQ(run_in_fresh_session("provider_forget_key", {{"provider", "Mistral"}}).value(), Json(nullptr));
    EXPECT_EQ(run_in_fresh_session("provider_has_key", {{"provider", "Mistral"}, {"retryAccess", false}}).value(),
              false);
}

}  // namespace
}  // namespace brivet::model_setup
