#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace brivet {
namespace {

using namespace std::chrono_literals;
using testing::HttpStandIn;
using testing::Piece;
using testing::Reply;

http::Client make_client(http::Limits limits = {}) { return std::move(*http::Client::create(limits)); }

http::Request get(const HttpStandIn& server, const std::string& path) {
    http::Request request;
    request.url = server.origin() + path;
    return request;
}

TEST(Http, SendsTheRequestAndReadsTheWholeAnswer) {
    HttpStandIn server;
    Reply reply = Reply::json(201, R"({"ok":true})");
    reply.headers.emplace_back("X-Trace", "abc");
    server.route("POST", "/v1/things", reply);

    http::Request request = get(server, "/v1/things?x=1");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    request.authorization = http::bearer(SecretString("sk-secret"));
    request.body = R"({"model":"m"})";
    auto client = make_client();
    auto response = client.fetch(request, http::body_cap(1024));

    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->head.status, 201);
    EXPECT_EQ(response->body, R"({"ok":true})");
    EXPECT_EQ(response->head.header("x-trace"), "abc");
    EXPECT_EQ(response->head.content_length, 11u);
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/v1/things?x=1");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-secret");
    EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(sent[0].header("Expect"), std::nullopt);
    EXPECT_EQ(sent[0].body, R"({"model":"m"})");
}

TEST(Http, RedirectsAreReportedNotFollowed) {
    HttpStandIn server;
    Reply moved = Reply::json(302, "{}");
    moved.headers.emplace_back("Location", server.origin() + "/elsewhere");
    server.route("GET", "/start", moved);
    server.route("GET", "/elsewhere", Reply::json(200, "{}"));
    auto client = make_client();
    auto response = client.fetch(get(server, "/start"), http::body_cap(1024));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head.status, 302);
    EXPECT_TRUE(server.requests_to("/elsewhere").empty());
}

TEST(Http, HeadersWithControlCharactersAreRefusedBeforeAnythingIsSent) {
    HttpStandIn server;
    struct Case {
        const char* what;
        std::function<void(http::Request&)> spoil;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"line break in a value",
              [](http::Request& r) {
                  r.headers = {{"X-A", "a\r\nX-Injected: 1"}};
              }},
             {"tab in a value",
              [](http::Request& r) {
                  r.headers = {{"X-A", "a\tb"}};
              }},
             {"delete in a value",
              [](http::Request& r) {
                  r.headers = {{"X-A", "a\x7f"}};
              }},
             {"space in a name",
              [](http::Request& r) {
                  r.headers = {{"X A", "a"}};
              }},
             {"line break in a key", [](http::Request& r) { r.authorization = http::bearer(SecretString("k\n")); }},
             {"space in the address", [](http::Request& r) { r.url += " x"; }},
             {"not http", [](http::Request& r) { r.url = "file:///etc/passwd"; }},
             {"lower-case method", [](http::Request& r) { r.method = "get"; }},
         }) {
        SCOPED_TRACE(c.what);
        http::Request request = get(server, "/any");
        c.spoil(request);
        auto client = make_client();
        auto response = client.fetch(request, http::body_cap(1024));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, http::FailureKind::InvalidRequest);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(Http, ADeclaredLengthAboveTheCapIsRefusedBeforeTheBodyIsRead) {
    HttpStandIn server;
    Reply huge = Reply::json(200, "");
    huge.declared_length = 2 * 1024 * 1024;
    huge.pieces = {Piece{"{", 10s}};  // the body would take ten seconds to start
    server.route("GET", "/huge", huge);
    auto client = make_client();
    auto started = std::chrono::steady_clock::now();
    auto response = client.fetch(get(server, "/huge"), http::body_cap(1024 * 1024));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, http::FailureKind::TooLarge);
    EXPECT_EQ(response.error().status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Http, ABodyThatGrowsPastTheCapIsCutOff) {
    HttpStandIn server;
    Reply growing;
    growing.close_delimited = true;  // no declared length to check first
    growing.pieces = {Piece{std::string(60, 'a')}, Piece{std::string(60, 'b'), 50ms}};
    server.route("GET", "/growing", growing);
    Reply exact = growing;
    exact.pieces = {Piece{std::string(100, 'a')}};
    server.route("GET", "/exact", exact);

    auto client = make_client();
    auto response = client.fetch(get(server, "/growing"), http::body_cap(100));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, http::FailureKind::TooLarge);
    auto at_cap = client.fetch(get(server, "/exact"), http::body_cap(100));
    ASSERT_TRUE(at_cap);
    EXPECT_EQ(at_cap->body.size(), 100u);
}

TEST(Http, ABodyNotWantedForItsStatusIsNotRead) {
    HttpStandIn server;
    Reply refused = Reply::json(401, std::string(5000, 'x'));
    server.route("GET", "/key", refused);
    auto client = make_client();
    auto response = client.fetch(get(server, "/key"), http::body_cap_for(200, 10));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head.status, 401);
    EXPECT_EQ(response->body, "");
}

TEST(Http, FailuresAreToldApart) {
    HttpStandIn server;
    Reply stalled = Reply::json(200, "{}");
    stalled.stall_before_head = 5s;
    server.route("GET", "/stalled", stalled);
    Reply pausing = Reply::json(200, "");
    pausing.pieces = {Piece{"{"}, Piece{"}", 5s}};
    server.route("GET", "/pausing", pausing);
    Reply cut;
    cut.declared_length = 100;
    cut.pieces = {Piece{"0123456789"}};
    server.route("GET", "/cut", cut);
    Reply silent;
    silent.close_without_answer = true;
    server.route("GET", "/silent", silent);

    struct Case {
        std::string url;
        http::Limits limits;
        http::FailureKind kind;
        long status;
    };
    std::string unused_port = "http://127.0.0.1:1";
    for (const auto& c : std::initializer_list<Case>{
             {server.origin() + "/stalled", {1s, 300ms, std::nullopt}, http::FailureKind::TimedOut, 0},
             {server.origin() + "/pausing", {1s, 10s, 300ms}, http::FailureKind::TimedOut, 200},
             {server.origin() + "/cut", {1s, 10s, std::nullopt}, http::FailureKind::Interrupted, 200},
             {server.origin() + "/silent", {1s, 10s, std::nullopt}, http::FailureKind::Connect, 0},
             {unused_port + "/x", {1s, 10s, std::nullopt}, http::FailureKind::Connect, 0},
         }) {
        SCOPED_TRACE(c.url);
        auto client = make_client(c.limits);
        http::Request request;
        request.url = c.url;
        auto response = client.fetch(request, http::body_cap(1024));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, c.kind) << response.error().detail;
        EXPECT_EQ(response.error().status, c.status);
    }
}

TEST(Http, StreamsPiecesInOrderAndStopsWhenAsked) {
    HttpStandIn server;
    Reply events = Reply::with_body(200, "", "text/event-stream");
    events.close_delimited = true;
    events.pieces = {Piece{"data: 1\n\n"}, Piece{"data: 2\n\n", 30ms}, Piece{"data: 3\n\n", 30ms}};
    server.route("GET", "/events", events);

    auto client = make_client();
    std::string seen;
    long status = 0;
    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) {
        status = head.status;
        EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
        return http::Flow::Continue;
    };
    handlers.on_data = [&](std::string_view piece) {
        seen.append(piece);
        return http::Flow::Continue;
    };
    ASSERT_TRUE(client.stream(get(server, "/events"), handlers));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(seen, "data: 1\n\ndata: 2\n\ndata: 3\n\n");

    seen.clear();
    handlers.on_data = [&](std::string_view piece) {
        seen.append(piece);
        return http::Flow::Stop;
    };
    auto stopped = client.stream(get(server, "/events"), handlers);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, http::FailureKind::Stopped);
    EXPECT_EQ(seen, "data: 1\n\n");
}

TEST(Http, RaisingTheAbortFlagEndsAStalledTransfer) {
    HttpStandIn server;
    Reply stalled = Reply::json(200, "{}");
    stalled.stall_before_head = 20s;
    server.route("GET", "/stalled", stalled);
    std::atomic<bool> abort{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        abort = true;
    });
    auto client = make_client({1s, 30s, std::nullopt});
    auto started = std::chrono::steady_clock::now();
    auto response = client.fetch(get(server, "/stalled"), http::body_cap(1024), &abort);
    canceller.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, http::FailureKind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Http, LoopbackRequestsBypassAConfiguredProxy) {
    HttpStandIn server;
    server.route("GET", "/ping", Reply::json(200, "{}"));
    testing::ScopedEnv env;
    env.set("http_proxy", "http://127.0.0.1:1").set("no_proxy", "").set("NO_PROXY", "");
    auto client = make_client();
    auto response = client.fetch(get(server, "/ping"), http::body_cap(1024));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->head.status, 200);
}

TEST(Http, LoopbackHosts) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.8.9.10", "::1", "[::1]"}) {
        EXPECT_TRUE(http::is_loopback_host(host)) << host;
    }
    for (const char* host : {"example.com", "128.0.0.1", "localhost.example.com", "::2", "[::ffff:10.0.0.1]", ""}) {
        EXPECT_FALSE(http::is_loopback_host(host)) << host;
    }
}

}  // namespace
}  // namespace brivet
