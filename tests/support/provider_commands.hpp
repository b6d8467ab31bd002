#pragma once

// A module's provider commands against a loopback stand-in of the hosted
// services: keys in an in-memory keychain behind a fresh credential session,
// a temporary HOME, and no provider key in the environment.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/json.hpp"
#include "credential_session/session.hpp"
#include "platform/keychain.hpp"
#include "platform/service_origins.hpp"
#include "support/command_runner.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace brivet::testing {

class ProviderCommands : public ::testing::Test {
protected:
    ProviderCommands() { home.env.unset("OPENROUTER_API_KEY").unset("FEATHERLESS_API_KEY"); }

    // The model and speech services at the stand-in, so no test reaches them.
    origins::ServiceOrigins stand_in_origins() const {
        origins::ServiceOrigins origins;
        origins.openrouter_api = service.origin();
        origins.featherless_api = service.origin();
        origins.speech_api = service.origin();
        return origins;
    }

    // The command's error sentence, or what it answered when it succeeded.
    std::string sentence(const std::string& name, Json arguments = Json::object()) {
        auto answer = commands.call(name, std::move(arguments));
        return answer ? "(succeeded: " + answer->dump() + ")" : answer.error().sentence;
    }

    TempHome home;
    HttpStandIn service;
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    credential_session::CredentialSession session{keychain};
    CommandRunner commands;
};

}  // namespace brivet::testing
