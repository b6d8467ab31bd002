#include "platform/service_origins.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brivet {
namespace {

TEST(ServiceOrigins, HttpsEverywhereAndPlainHttpOnlyOnLoopback) {
    struct Case {
        const char* text;
        const char* origin;  // nullptr: refused
    };
    for (const auto& c : std::initializer_list<Case>{
             {"https://openrouter.ai", "https://openrouter.ai"},
             {"https://gateway.example.com:8443/", "https://gateway.example.com:8443"},
             {"http://127.0.0.1:4010", "http://127.0.0.1:4010"},
             {"http://localhost:8080/", "http://localhost:8080"},
             {"http://[::1]:9000", "http://[::1]:9000"},
             {"http://example.com", nullptr},
             {"http://10.0.0.5:8080", nullptr},
             {"ftp://example.com", nullptr},
             {"example.com", nullptr},
             {"https://user:pass@example.com", nullptr},
             {"https://example.com/api", nullptr},
             {"https://example.com?x=1", nullptr},
             {"https://example.com#top", nullptr},
             {"https://example.com:99999", nullptr},
             {"https://example.com:", nullptr},
             {"https://", nullptr},
             {"https://[fe80::1]", nullptr},
         }) {
        SCOPED_TRACE(c.text);
        auto checked = origins::check_origin(c.text);
        if (c.origin) {
            ASSERT_TRUE(checked) << checked.error();
            EXPECT_EQ(*checked, c.origin);
        } else {
            EXPECT_FALSE(checked);
        }
    }
}

TEST(ServiceOrigins, TheEnvironmentOverridesOnlyWithAValidOrigin) {
    testing::ScopedEnv env;
    env.set("BRIVET_OPENROUTER_API_ORIGIN", "http://127.0.0.1:4010/")
        .set("BRIVET_FEATHERLESS_API_ORIGIN", "http://featherless.example.com")
        .unset("BRIVET_SPEECH_API_ORIGIN")
        .set("BRIVET_HUGGINGFACE_API_ORIGIN", "http://[::1]:4020");
    auto configured = origins::ServiceOrigins::from_environment();
    EXPECT_EQ(configured.openrouter_api, "http://127.0.0.1:4010");
    EXPECT_EQ(configured.featherless_api, "https://api.featherless.ai");
    EXPECT_EQ(configured.speech_api, "https://api.cartesia.ai");
    EXPECT_EQ(configured.huggingface_api, "http://[::1]:4020");
}

}  // namespace
}  // namespace brivet
