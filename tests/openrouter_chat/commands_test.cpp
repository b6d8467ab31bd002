#include "openrouter_chat/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <list>

#include "common/json.hpp"
#include "openrouter_chat/chat_runs.hpp"
#include "openrouter_chat/request_checks.hpp"
#include "openrouter_chat/stream_events.hpp"
#include "support/fake_admission.hpp"
#include "support/fake_host.hpp"
#include "support/model_service_fakes.hpp"
#include "support/process_end.hpp"
#include "support/recording_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"

namespace brivet::openrouter_chat {
namespace {

using namespace std::chrono_literals;
using testing::RecordingChannel;
using testing::StreamScript;
using Clock = std::chrono::steady_clock;

const keychain::Item openrouter_item{"app.brivet.desktop.openrouter", "api-key"};
const keychain::Item featherless_item{"app.brivet.desktop.featherless", "api-key"};
constexpr const char* model = "openai/gpt-5";
constexpr const char* featherless_model = "featherless:org/model-7b";

Json chat_body(const std::string& route = model) {
    return Json{{"model", route},
                {"stream", true},
                {"max_tokens", 512},
                {"reasoning", {{"enabled", true}, {"exclude", true}}},
                {"stream_options", {{"include_usage", true}}},
                {"messages", Json::array({Json{{"role", "user"}, {"content", "Hello there"}}})}};
}

class ChatRelayCommands : public ::testing::Test {
protected:
    ChatRelayCommands() {
        home.env.unset("OPENROUTER_API_KEY").unset("FEATHERLESS_API_KEY");
        keychain->put(openrouter_item, "sk-or-test");
        keychain->put(featherless_item, "fl-test");
        write_mapping("openrouter-models.json",
                      Json{{model, {{"provider", "OpenAI"}, {"openrouterId", model}}},
                           {"anthropic/claude-sonnet-4",
                            {{"provider", "Anthropic"}, {"openrouterId", "anthropic/claude-sonnet-4"}}}});
        write_mapping("featherless-models.json",
                      Json{{featherless_model, {{"provider", "Featherless"}, {"featherlessId", "org/model-7b"}}}});
        services.session = session;
        services.origins.openrouter_api = service.origin();
        services.origins.featherless_api = service.origin();
        services.deadline = 20s;
        install();
    }

    void install() {
        table = std::make_unique<CommandTable>();
        register_commands(*table, services);
        register_relay(*table, admission.reader(), services);
    }

    void write_mapping(const std::string& name, const Json& mapping) {
        std::filesystem::create_directories(home / "data/app.brivet.desktop");
        std::ofstream(home / ("data/app.brivet.desktop/" + name)) << mapping.dump();
    }

    Result<Json> call(const std::string& name, Json arguments, std::shared_ptr<RecordingChannel> page = nullptr) {
        auto command = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        command.channels = std::make_shared<testing::SingleChannelPage>(page ? page : channel);
        CommandContext context{app, state};
        return run_command(*table->find(name), command, context);
    }

    Json start_arguments(const std::string& id, const std::string& native_model, Json body) {
        return Json{{"requestId", id},
                    {"model", native_model},
                    {"body", std::move(body)},
                    {"onEvent", {{"__brivetChannel", "c1"}}},
                    {"usage", testing::usage_permit(id)}};
    }

    Result<Json> start(const std::string& id = "req-1", const std::string& native_model = model,
                       Json body = chat_body(), std::shared_ptr<RecordingChannel> page = nullptr) {
        return call("openrouter_chat_start", start_arguments(id, native_model, std::move(body)), std::move(page));
    }

    std::future<Result<Json>> start_later(const std::string& id, std::shared_ptr<RecordingChannel> page = nullptr,
                                          const std::string& native_model = model) {
        Json body = chat_body(native_model == model ? model : "org/model-7b");
        return std::async(std::launch::async,
                          [this, id, page, native_model, body] { return start(id, native_model, body, page); });
    }

    static std::string sentence(const Result<Json>& result) {
        return result ? "(succeeded: " + result->dump() + ")" : result.error().sentence;
    }

    testing::TempHome home;
    testing::ChatServiceFake service;
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    std::shared_ptr<credential_session::CredentialSession> session =
        std::make_shared<credential_session::CredentialSession>(keychain);
    testing::FakeAdmission admission;
    Services services;
    std::unique_ptr<CommandTable> table;
    testing::RecordingApp app;
    ModuleState state;
    OpenRouterChatRuns& chat_runs = state.manage<OpenRouterChatRuns>();
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
};

TEST_F(ChatRelayCommands, AStreamedReplyArrivesAsHeadersChunksAndDone) {
    std::string events = testing::CompletionStream{}.events();
    service.answer(StreamScript{.body = events, .piece_bytes = 37, .gap = 1ms});

    EXPECT_EQ(start(), Json(nullptr));
    EXPECT_EQ(channel->grammar(), "HC*D");
    EXPECT_EQ(channel->messages().front().status, 200);
    EXPECT_EQ(channel->body(), events);
    EXPECT_EQ(channel->malformed(), 0);
    EXPECT_EQ(chat_runs.running(), 0u);

    auto requests = service.chat_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), "/api/v1/chat/completions");
    EXPECT_EQ(requests[0].body, validate_body(chat_body(), model).value());
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& [name, value] : requests[0].headers) {
        if (name == "Authorization" || name == "Content-Type" || name == "Accept") sent.emplace_back(name, value);
    }
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer sk-or-test"},
                                                                      {"Content-Type", "application/json"},
                                                                      {"Accept", "text/event-stream"}}));

    auto claims = admission.claims();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].request_id, "req-1");
    EXPECT_EQ(claims[0].target, model);
    EXPECT_FALSE(claims[0].cli);
    EXPECT_EQ(claims[0].input_tokens, std::string(R"([{"role":"user","content":"Hello there"}])").size());
    EXPECT_EQ(claims[0].max_output_tokens, 512u);
}

TEST_F(ChatRelayCommands, AnEmptyReplyIsHeadersThenDone) {
    service.answer(StreamScript{.content_type = "Text/Event-Stream; charset=UTF-8", .body = ""});
    EXPECT_EQ(start(), Json(nullptr));
    EXPECT_EQ(channel->grammar(), "HD");
}

TEST_F(ChatRelayCommands, FeatherlessGetsItsOwnBodyAndKeyAndIsNamedInSentences) {
    Json body = chat_body("org/model-7b");
    body.erase("max_tokens");
    body["max_completion_tokens"] = 300;
    EXPECT_EQ(start("fl-1", featherless_model, body), Json(nullptr));
    auto requests = service.chat_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer fl-test");
    EXPECT_EQ(Json::parse(requests[0].body),
              Json::parse(R"({"max_completion_tokens":300,"messages":[{"content":"Hello there","role":"user"}],)"
                          R"("model":"org/model-7b","stream":true})"));
    EXPECT_EQ(admission.claims().back().target, featherless_model);
    EXPECT_EQ(admission.claims().back().max_output_tokens, 300u);

    service.answer(StreamScript{.content_type = "application/json", .body = "{}"});
    EXPECT_EQ(sentence(start("fl-2", featherless_model, body)),
              "Featherless did not return a streaming chat response. Try again.");
    EXPECT_EQ(sentence(start("fl-4", featherless_model, chat_body())),
              "The chat model does not match this Brivet's saved Featherless model.")
        << "a body whose model is not the route";
    (void)chat_runs.cancel("fl-3");
    EXPECT_EQ(sentence(start("fl-3", featherless_model, body)), "Featherless request cancelled.");
}

TEST_F(ChatRelayCommands, FailingStatusesGiveTheirSentenceAndNoMessage) {
    struct Case {
        int status;
        std::string sentence;
    };
    int index = 0;
    for (const auto& c : std::vector<Case>{
             {300, "OpenRouter could not accept this chat request. Check the model setup and try again."},
             {301, "OpenRouter returned a redirect; the chat request was stopped."},
             {403, "OpenRouter rejected the saved key. Reconnect OpenRouter in Settings."},
             {429, "OpenRouter is rate limiting requests. Wait a moment and try again."},
             {503, "OpenRouter is temporarily unavailable. Try again shortly."},
             {504, "OpenRouter timed out. Try again."},
         }) {
        SCOPED_TRACE(c.status);
        auto page = std::make_shared<RecordingChannel>();
        service.answer(StreamScript{.status = c.status, .content_type = "text/event-stream", .body = "data: {}\n\n"});
        EXPECT_EQ(sentence(start("s" + std::to_string(index++), model, chat_body(), page)), c.sentence);
        EXPECT_EQ(page->count(), 0u);
    }
}

TEST_F(ChatRelayCommands, FeatherlessErrorBodiesAreReadWithinTheirBounds) {
    services.upstream.error_body_time = 200ms;
    install();
    Json body = chat_body("org/model-7b");
    struct Case {
        std::string name;
        testing::Reply reply;
        std::string sentence;
    };
    testing::Reply declared_large = testing::Reply::json(503, R"({"error":{"code":"model_cold"}})");
    declared_large.declared_length = 20000;
    testing::Reply stalled = testing::Reply::json(400, "");
    stalled.pieces = {testing::Piece{R"({"error":{"code":"model_cold"})"}, testing::Piece{"}", 20s}};
    testing::Reply oversized = testing::Reply::json(400, "");
    oversized.close_delimited = true;
    oversized.pieces = {testing::Piece{"{\"detail\":\"" + std::string(16384, 'x') + "\"}"}};
    for (auto& c : std::vector<Case>{
             {"cold model", testing::Reply::json(503, R"({"error":{"code":"Model-Cold","message":"x"}})"),
              "This Featherless model is unavailable while cold or loading. Warm it on Featherless or choose another "
              "model, then retry."},
             {"not JSON", testing::Reply::with_body(404, "no such model", "text/plain"),
              "This model is currently unavailable on Featherless. Refresh the model catalog or choose another model."},
             {"declared too large", declared_large,
              "Featherless has no available capacity for this model, so it is temporarily unavailable. Wait a moment "
              "and retry, or choose another model."},
             {"stalled", stalled,
              "Featherless could not accept this chat request (HTTP 400). Try again or review the "
              "model setup."},
             {"grows too large", oversized,
              "Featherless could not accept this chat request (HTTP 400). Try again or "
              "review the model setup."},
         }) {
        SCOPED_TRACE(c.name);
        service.answer([reply = c.reply](const testing::RecordedRequest&) { return reply; });
        auto began = Clock::now();
        EXPECT_EQ(sentence(start("fl-" + c.name.substr(0, 3), featherless_model, body)), c.sentence);
        EXPECT_LT(Clock::now() - began, 3s);
    }
    EXPECT_EQ(channel->count(), 0u);
}

TEST_F(ChatRelayCommands, OnlyAnEventStreamIsRelayed) {
    for (std::optional<std::string> type :
         {std::optional<std::string>("application/json"), std::optional<std::string>("text/event-streams"),
          std::optional<std::string>()}) {
        SCOPED_TRACE(type.value_or("(none)"));
        service.answer(StreamScript{.content_type = type, .body = "data: {}\n\n"});
        EXPECT_EQ(sentence(start()), "OpenRouter did not return a streaming chat response. Try again.");
    }
    EXPECT_EQ(channel->count(), 0u);
}

TEST_F(ChatRelayCommands, AReplyMayBeExactly8MiBButNotOneByteMore) {
    constexpr std::size_t cap = 8 * 1024 * 1024;
    // Sixteen MiB through the relay: a sanitized build on a busy machine needs longer than the usual deadline.
    services.deadline = testing::time_bound(20s);
    install();
    service.answer(StreamScript{.body = testing::event_stream_of_size(cap), .piece_bytes = 64 * 1024});
    EXPECT_EQ(start("exact"), Json(nullptr));
    EXPECT_EQ(channel->chunk_bytes(), cap);
    EXPECT_EQ(channel->grammar(), "HC*D");
    EXPECT_LE(channel->largest_chunk(), max_chunk_bytes);

    auto page = std::make_shared<RecordingChannel>();
    service.answer(StreamScript{.body = testing::event_stream_of_size(cap + 1), .piece_bytes = 64 * 1024});
    EXPECT_EQ(sentence(start("over", model, chat_body(), page)),
              "OpenRouter's reply exceeded the size limit. Start a new chat to continue.");
    EXPECT_EQ(page->grammar(), "HC*");
    EXPECT_LT(page->chunk_bytes(), cap) << "the piece that crossed the limit is not forwarded";
}

TEST_F(ChatRelayCommands, BrokenAndStalledRepliesAreStopped) {
    services.upstream.idle = 300ms;
    install();
    std::string events = testing::CompletionStream{}.events();

    service.answer(StreamScript{.body = events, .piece_bytes = 64, .close_mid_body = true});
    EXPECT_EQ(sentence(start("cut")), "OpenRouter's reply was interrupted. Try again.");
    EXPECT_EQ(channel->grammar(), "HC*");

    auto stalled = std::make_shared<RecordingChannel>();
    service.answer(StreamScript{.body = events, .stall_after_head = 20s});
    EXPECT_EQ(sentence(start("stall", model, chat_body(), stalled)), "OpenRouter timed out while replying. Try again.");
    EXPECT_EQ(stalled->grammar(), "H");

    auto slow = std::make_shared<RecordingChannel>();
    service.answer(StreamScript{.body = events, .first_byte = 20s});
    EXPECT_EQ(sentence(start("slow", model, chat_body(), slow)), "OpenRouter timed out. Try again.");
    EXPECT_EQ(slow->count(), 0u);

    services.origins.openrouter_api = "http://127.0.0.1:1";
    services.origins.featherless_api = "http://127.0.0.1:1";
    install();
    EXPECT_EQ(sentence(start("nowhere")), "Could not reach OpenRouter. Check your connection and try again.");
    EXPECT_EQ(sentence(start("nowhere-fl", featherless_model, chat_body("org/model-7b"))),
              "Could not reach Featherless. Check your connection and try again.");
}

TEST_F(ChatRelayCommands, ASlowFirstByteStillStreams) {
    service.answer(StreamScript{.body = "data: [DONE]\n\n", .first_byte = 300ms, .stall_after_head = 200ms});
    EXPECT_EQ(start(), Json(nullptr));
    EXPECT_EQ(channel->grammar(), "HC*D");
}

TEST_F(ChatRelayCommands, TheDeadlineEndsTheRequestAndNothingIsSentAfterIt) {
    services.deadline = 400ms;
    install();
    // Headers at once, then a body that would keep coming after the deadline.
    service.answer(StreamScript{.body = std::string(4096, 'x'), .piece_bytes = 512, .gap = 150ms});
    auto began = Clock::now();
    EXPECT_EQ(sentence(start()), "OpenRouter timed out. Try again.");
    EXPECT_LT(Clock::now() - began, 2s);
    auto seen = channel->count();
    EXPECT_GE(seen, 1u);
    EXPECT_TRUE(service.server.wait_until_idle(3s)) << "the transfer was aborted";
    EXPECT_EQ(channel->count(), seen);
    EXPECT_EQ(channel->grammar(), "HC*");
    EXPECT_EQ(chat_runs.running(), 0u);
}

TEST_F(ChatRelayCommands, ACancelWhileStreamingEndsTheRequestAndItsTransfer) {
    service.answer(StreamScript{.body = std::string(64 * 1024, 'x'), .piece_bytes = 256, .gap = 20ms});
    auto running = start_later("live");
    ASSERT_TRUE(channel->wait_for_count(3, 5s));
    EXPECT_EQ(call("openrouter_chat_cancel", {{"requestId", "live"}}), Json(nullptr));
    ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(sentence(running.get()), "OpenRouter request cancelled.");
    auto seen = channel->count();
    EXPECT_TRUE(service.server.wait_until_idle(3s)) << "the transfer was aborted";
    EXPECT_EQ(channel->count(), seen) << "no message after the cancel decided the outcome";
    EXPECT_NE(channel->grammar().back(), 'D');
    EXPECT_EQ(chat_runs.running(), 0u);
    EXPECT_EQ(call("openrouter_chat_cancel", {{"requestId", "live"}}), Json(nullptr));
}

TEST_F(ChatRelayCommands, ACancelBeforeTheStartStopsItBeforeAnythingIsSent) {
    EXPECT_EQ(call("openrouter_chat_cancel", {{"requestId", "early"}}), Json(nullptr));
    EXPECT_EQ(sentence(start("early")), "OpenRouter request cancelled.");
    EXPECT_EQ(sentence(call("openrouter_chat_cancel", {{"requestId", "bad id"}})), "Invalid chat request ID.");
    EXPECT_TRUE(admission.claims().empty());
    EXPECT_TRUE(service.chat_requests().empty());
    EXPECT_EQ(channel->count(), 0u);
}

// The key read waits here until the test lets it go.
class HeldKeychain : public keychain::MemoryKeychain {
public:
    std::expected<SecretString, keychain::Failure> read(const keychain::Item& item) override {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return MemoryKeychain::read(item);
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

TEST_F(ChatRelayCommands, ACancelWhileTheKeyIsReadSendsNothing) {
    auto held = std::make_shared<HeldKeychain>();
    held->put(openrouter_item, "sk-or-test");
    services.session = std::make_shared<credential_session::CredentialSession>(held);
    install();
    const auto idle_holders = services.session.use_count();
    auto running = start_later("keyed");
    {
        std::unique_lock lock(held->mutex);
        ASSERT_TRUE(held->changed.wait_for(lock, 5s, [&] { return held->entered; }));
    }
    EXPECT_EQ(call("openrouter_chat_cancel", {{"requestId", "keyed"}}), Json(nullptr));
    ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(sentence(running.get()), "OpenRouter request cancelled.");
    {
        std::lock_guard lock(held->mutex);
        held->released = true;
    }
    held->changed.notify_all();
    // The abandoned request's thread holds the key reader, and with it the session, until it ends:
    // once only the others hold the session, the request has had every chance to send.
    ASSERT_TRUE(testing::eventually_true([&] { return services.session.use_count() == idle_holders; }));
    EXPECT_TRUE(service.chat_requests().empty());
    EXPECT_EQ(channel->count(), 0u);
}

TEST_F(ChatRelayCommands, ANinthConcurrentRequestIsRefusedUntilOneEnds) {
    service.answer(StreamScript{.body = std::string(8192, 'x'), .piece_bytes = 64, .gap = 50ms});
    std::list<std::future<Result<Json>>> running;
    std::vector<std::shared_ptr<RecordingChannel>> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back(std::make_shared<RecordingChannel>());
        running.push_back(start_later("r" + std::to_string(i), pages.back()));
    }
    for (auto& page : pages) ASSERT_TRUE(page->wait_for_count(1, 5s));
    EXPECT_EQ(sentence(start("r8")), "Too many chat replies are running. Stop one or wait for it to finish.");
    EXPECT_EQ(sentence(start("r3")), "This chat request is already running.");
    EXPECT_EQ(channel->count(), 0u);

    EXPECT_EQ(call("openrouter_chat_cancel", {{"requestId", "r0"}}), Json(nullptr));
    EXPECT_EQ(sentence(running.front().get()), "OpenRouter request cancelled.");
    running.pop_front();
    service.answer(StreamScript{.body = "data: [DONE]\n\n"});
    EXPECT_EQ(start("r8"), Json(nullptr));
    for (int i = 1; i < 8; ++i) (void)chat_runs.cancel("r" + std::to_string(i));
    for (auto& outcome : running) outcome.wait();
    EXPECT_TRUE(service.server.wait_until_idle(3s));
}

TEST_F(ChatRelayCommands, AClosedViewStopsTheRelayAtTheStageItWasIn) {
    struct Case {
        std::string refused;
        std::size_t accepted;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {"headers", 0, "The chat view closed before the reply arrived."},
             // The first piece: under load the relay reads several pieces as one, so a later one may never come.
             {"chunk", 0, "The chat view closed while the reply was arriving."},
             {"done", 0, "The chat view closed before the reply finished."},
         }) {
        SCOPED_TRACE(c.refused);
        auto page = std::make_shared<RecordingChannel>();
        auto accepted = std::make_shared<std::size_t>(0);
        page->refuse = [c, accepted](const Json& message) {
            if (message["type"] != c.refused) return false;
            return (*accepted)++ >= c.accepted;
        };
        service.answer(StreamScript{.body = testing::CompletionStream{}.events(), .piece_bytes = 50, .gap = 1ms});
        EXPECT_EQ(sentence(start("closed-" + c.refused, model, chat_body(), page)), c.sentence);
    }
}

TEST_F(ChatRelayCommands, EverythingIsCheckedBeforeAdmissionAuthorizes) {
    struct Case {
        std::string name;
        std::string id;
        std::string model;
        Json body;
        std::string sentence;
    };
    Json no_messages = chat_body();
    no_messages.erase("messages");
    Json fractional = chat_body();
    fractional["max_tokens"] = 12.5;
    Json completion_only = chat_body();
    completion_only.erase("max_tokens");
    completion_only["max_completion_tokens"] = 10;
    Json too_many = chat_body();
    too_many["temperature"] = 1;
    for (const auto& c : std::vector<Case>{
             {"bad id", "a.b", model, chat_body(), "Invalid chat request ID."},
             {"unmapped", "u", "openai/gpt-4o", chat_body(),
              "Set up this Brivet's model with OpenRouter before sending a message."},
             {"invalid native id", "n", "open ai", chat_body(), "A valid native model ID is required."},
             {"unmapped featherless", "f", "featherless:org/other", chat_body(),
              "Set up this Brivet's model with Featherless before sending a message."},
             {"no messages", "m", model, no_messages, "Missing messages."},
             {"not an object", "o", model, Json::array({1}), "Missing messages."},
             {"fractional allowance", "a", model, fractional, "Missing output token allowance."},
             {"completion allowance on OpenRouter", "c", model, completion_only, "Missing output token allowance."},
             {"body check", "b", model, too_many, "Unsupported chat request options."},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentence(start(c.id, c.model, c.body)), c.sentence);
    }
    EXPECT_TRUE(admission.claims().empty());
    EXPECT_TRUE(service.chat_requests().empty());
    EXPECT_EQ(chat_runs.running(), 0u);
}

TEST_F(ChatRelayCommands, AdmissionRefusalsAndPermitFaultsStopTheRequest) {
    admission.refuse_with("Invalid or already used usage authorization.");
    EXPECT_EQ(sentence(start()), "Invalid or already used usage authorization.");
    EXPECT_EQ(sentence(start("fl", featherless_model, chat_body("org/model-7b"))),
              "Invalid or already used usage authorization.")
        << "admission's sentences are not rewritten";
    EXPECT_TRUE(service.chat_requests().empty());
    EXPECT_EQ(chat_runs.running(), 0u);

    Json missing = start_arguments("p", model, chat_body());
    missing.erase("usage");
    EXPECT_EQ(sentence(call("openrouter_chat_start", missing)),
              "invalid args `usage` for command `openrouter_chat_start`: command openrouter_chat_start missing "
              "required key usage");
    Json extra = start_arguments("p", model, chat_body());
    extra["usage"]["extra"] = 1;
    EXPECT_TRUE(sentence(call("openrouter_chat_start", extra)).starts_with("invalid args `usage`"));
    (void)chat_runs.cancel("p");
    EXPECT_TRUE(sentence(call("openrouter_chat_start", extra)).starts_with("invalid args `usage`"))
        << "arguments are read before the registry is asked";
}

TEST_F(ChatRelayCommands, KeyProblemsAreReportedForTheRightProvider) {
    auto empty = std::make_shared<keychain::MemoryKeychain>();
    services.session = std::make_shared<credential_session::CredentialSession>(empty);
    install();
    EXPECT_EQ(sentence(start("k1")), "Connect OpenRouter in Settings before sending a message.");
    EXPECT_EQ(sentence(start("k2", featherless_model, chat_body("org/model-7b"))),
              "Connect Featherless in Settings before sending a message.");

    auto failing = std::make_shared<keychain::MemoryKeychain>();
    failing->fail(keychain::MemoryKeychain::Operation::Read, keychain::Failure::Other);
    services.session = std::make_shared<credential_session::CredentialSession>(failing);
    install();
    EXPECT_EQ(sentence(start("k3")),
              "OpenRouter credential access is paused for this session. Open key settings and choose Use locally "
              "saved key to try again.");

    auto throwing = std::make_shared<keychain::MemoryKeychain>();
    throwing->throw_next(keychain::MemoryKeychain::Operation::Read);
    services.session = std::make_shared<credential_session::CredentialSession>(throwing);
    install();
    EXPECT_EQ(sentence(start("k4", featherless_model, chat_body("org/model-7b"))),
              "Credential access could not complete. Reconnect Featherless in Settings.");
    EXPECT_TRUE(service.chat_requests().empty());
}

TEST_F(ChatRelayCommands, RoutesAreReadFromTheMappingFilesEveryTime) {
    EXPECT_EQ(call("openrouter_chat_route", {{"model", model}}), Json(model));
    EXPECT_EQ(call("openrouter_chat_route", {{"model", featherless_model}}), Json("org/model-7b"));
    EXPECT_EQ(sentence(call("openrouter_chat_route", {{"model", "~"}})), "A valid native model ID is required.");
    EXPECT_EQ(sentence(call("openrouter_chat_route", {{"model", "openai/gpt-4o"}})),
              "Set up this Brivet's model with OpenRouter before sending a message.");
    write_mapping("openrouter-models.json",
                  Json{{"openai/gpt-4o", {{"provider", "OpenAI"}, {"openrouterId", "openai/gpt-4o"}}}});
    EXPECT_EQ(call("openrouter_chat_route", {{"model", "openai/gpt-4o"}}), Json("openai/gpt-4o"));
    std::filesystem::remove(home / "data/app.brivet.desktop/openrouter-models.json");
    EXPECT_EQ(sentence(call("openrouter_chat_route", {{"model", "openai/gpt-4o"}})),
              "Set up this Brivet's model with OpenRouter before sending a message.");
}

TEST_F(ChatRelayCommands, ConfiguredModelsLeaveOutUnusableRecordsAndUnavailableProviders) {
    Json mapping = {
        {model, {{"provider", "OpenAI"}, {"openrouterId", model}}},
        {"anthropic/claude-sonnet-4", {{"provider", "Anthropic"}, {"openrouterId", "anthropic/claude-sonnet-4"}}},
        {"openai/long", {{"provider", "OpenAI"}, {"openrouterId", "openai/" + std::string(506, 'x')}}}};
    write_mapping("openrouter-models.json", mapping);
    EXPECT_EQ(call("configured_hosted_chat_models", Json::object()),
              Json({"anthropic/claude-sonnet-4", model, featherless_model}));

    // Known to be absent once a read found no key; merely unread keys do not count.
    (void)keychain->remove(openrouter_item);
    ASSERT_FALSE(session->read(credential_session::openrouter(), false).value());
    EXPECT_EQ(call("configured_hosted_chat_models", Json::object()), Json({featherless_model}));
    ASSERT_TRUE(session->block("FEATHERLESS_API_KEY", "paused"));
    EXPECT_EQ(call("configured_hosted_chat_models", Json::object()), Json::array());
}

}  // namespace
}  // namespace brivet::openrouter_chat
