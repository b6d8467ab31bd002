#include "local_models/endpoint.hpp"

#include <gtest/gtest.h>

namespace brivet::local_models {
namespace {

constexpr std::string_view invalid = "Invalid local model URL.";
constexpr std::string_view not_local = "Local models require a localhost server URL without credentials.";

TEST(LocalEndpoint, LoopbackServersAreAcceptedAndRebuiltFromTheirParts) {
    struct Case {
        std::string_view endpoint;
        std::string_view url;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1/chat/completions"},
             {"http://localhost:11434/v1", "http://localhost:11434/v1/chat/completions"},
             {"https://[::1]:8443/v1//", "https://[::1]:8443/v1/chat/completions"},
             {"http://[::1]", "http://[::1]/chat/completions"},
             {"HTTP://LocalHost:8000", "http://localhost:8000/chat/completions"},
             {"http://localhost:80/v1", "http://localhost/v1/chat/completions"},
             {"http://localhost:011434/v1", "http://localhost:11434/v1/chat/completions"},
             {"  http://localhost:1234/v1  ", "http://localhost:1234/v1/chat/completions"},
             {"http:\\\\localhost\\v1\\", "http://localhost/v1/chat/completions"},
             {"http://127.1:5000/v1", "http://127.0.0.1:5000/v1/chat/completions"},
             {"http://0x7f.0.0.1:5000", "http://127.0.0.1:5000/chat/completions"},
             {"http://[0:0:0:0:0:0:0:1]:9", "http://[::1]:9/chat/completions"},
             {"http://local%68ost:9", "http://localhost:9/chat/completions"},
             {"http://localhost:9/my models/v1", "http://localhost:9/my%20models/v1/chat/completions"},
             {"http://:@localhost:9/", "http://localhost:9/chat/completions"},
         }) {
        SCOPED_TRACE(c.endpoint);
        auto endpoint = parse_local_endpoint(c.endpoint);
        ASSERT_TRUE(endpoint) << endpoint.error().sentence;
        EXPECT_EQ(endpoint->chat_completions_url(), c.url);
    }
}

TEST(LocalEndpoint, OtherHostsCredentialsQueriesAndSchemesAreRefused) {
    struct Case {
        std::string_view endpoint;
        std::string_view sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"http://localhost.evil:11434/v1", not_local},
             {"http://localhost.:11434/v1", not_local},
             {"http://localhostx/v1", not_local},
             {"http://127.0.0.2/v1", not_local},
             {"http://[::2]/v1", not_local},
             {"http://[::ffff:127.0.0.1]/v1", not_local},
             {"http://example.com/v1", not_local},
             {"http://user@localhost:11434/v1", not_local},
             {"http://:secret@localhost:11434/v1", not_local},
             {"http://localhost@example.com/v1", not_local},
             {"http://localhost:11434/v1?key=1", not_local},
             {"http://localhost:11434/v1?", not_local},
             {"http://localhost:11434/v1#top", not_local},
             {"ftp://localhost/v1", not_local},
             {"file:///etc/passwd", not_local},
             {"ws://localhost:11434", not_local},
             {"localhost:11434/v1", not_local},  // a URL whose scheme is "localhost"
             {"http://ｌｏｃａｌｈｏｓｔ/v1", not_local},
             {"", invalid},
             {"not a url", invalid},
             {"://localhost", invalid},
             {"http://", invalid},
             {"http:///v1", not_local},  // "v1" is the host
             {"http://localhost:99999/v1", invalid},
             {"http://localhost:12ab/v1", invalid},
             {"http://[::1/v1", invalid},
             {"http://[zz]/v1", invalid},
             {"http://256.0.0.1/v1", invalid},
             {"http://local host/v1", invalid},
             {"http://localhost/v\n1", invalid},
             {"http://user@/v1", invalid},
         }) {
        SCOPED_TRACE(c.endpoint);
        auto endpoint = parse_local_endpoint(c.endpoint);
        ASSERT_FALSE(endpoint) << endpoint->chat_completions_url();
        EXPECT_EQ(endpoint.error().sentence, c.sentence);
    }
}

}  // namespace
}  // namespace brivet::local_models
