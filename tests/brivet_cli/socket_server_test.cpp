#include "brivet_cli/socket_server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "brivet_cli/cli_bridge.hpp"
#include "brivet_cli/cli_socket_support.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_cli {
namespace {

using namespace std::chrono_literals;
using testing::exchange;
using testing::ListeningPage;

std::string failure(std::string_view sentence) {
    return R"({"error":")" + std::string(sentence) + R"(","ok":false})" + "\n";
}

// A client that sends its request one byte at a time, `gap` apart, until the
// server stops taking bytes, then reads the answer. `connected` is set once
// its first byte is sent.
std::string trickle_exchange(const std::filesystem::path& socket, std::string_view request,
                             std::chrono::milliseconds gap, std::promise<void>& connected) {
    auto connection = connect_unix_socket(socket);
    if (!connection) {
        connected.set_value();
        return "connect failed: " + connection.error().text;
    }
    int fd = connection->get();
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (::send(fd, request.data() + i, 1, MSG_NOSIGNAL) != 1) break;
        if (i == 0) connected.set_value();
        std::this_thread::sleep_for(gap);
    }
    std::string received;
    char buffer[4096];
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) != 1) return received + "<no answer>";
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

// A server in a private directory of the test, with short limits.
class CliSocketTest : public ::testing::Test {
protected:
    std::expected<std::unique_ptr<SocketServer>, std::string> start() {
        return SocketServer::start(bridge, {directory, limits});
    }
    std::unique_ptr<SocketServer> started() {
        auto server = start();
        EXPECT_TRUE(server) << server.error();
        return server ? std::move(*server) : nullptr;
    }
    // The interface answers every request with {"ok": true, "result": request}.
    std::shared_ptr<ListeningPage> echoing_page() {
        auto page = std::make_shared<ListeningPage>(bridge);
        page->answer = [](const Json& request) -> std::optional<Json> {
            Json reply = Json::object();
            reply["ok"] = true;
            reply["result"] = request;
            return reply;
        };
        EXPECT_TRUE(bridge.listen(page));
        return page;
    }

    // The directory as a server left it, for tests that place files in it first.
    void prepare_directory() {
        std::filesystem::create_directory(directory);
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    }

    testing::TempDir temp;
    std::filesystem::path directory = temp / "brivet-desktop";
    std::filesystem::path socket = directory / "rpc.sock";
    // Short, so the silent clients' cases end quickly, yet long enough for a
    // 1 MiB line to cross under the sanitizers on a busy machine.
    SocketLimits limits{.io_timeout = 1s, .answer_timeout = 1500ms};
    CliBridge bridge;
};

TEST_F(CliSocketTest, TheInterfacesAnswerIsSentBackWithKeysInByteOrder) {
    auto server = started();
    auto page = std::make_shared<ListeningPage>(bridge);
    ASSERT_TRUE(bridge.listen(page));

    auto client = std::async(std::launch::async, [&] {
        return exchange(socket, R"(  {"command":"status"} )"
                                "\n");
    });
    auto message = page->message(0);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->dump(), R"({"id":0,"request":{"command":"status"}})");

    // The interface answers later, from another thread, as the page does.
    Json reply = Json::object();
    reply["result"] = Json::object();
    reply["result"]["b"] = 1;
    reply["result"]["a"] = "é";
    reply["ok"] = true;
    ASSERT_TRUE(bridge.reply(0, reply));
    EXPECT_EQ(client.get(), "{\"ok\":true,\"result\":{\"a\":\"é\",\"b\":1}}\n");

    // Each connection gets the next number.
    auto second = std::async(std::launch::async, [&] { return exchange(socket, "[]\n"); });
    ASSERT_TRUE(page->message(1));
    EXPECT_EQ((*page->message(1))["id"], 1);
    ASSERT_TRUE(bridge.reply(1, Json{{"ok", false}, {"error", "no"}}));
    EXPECT_EQ(second.get(), "{\"error\":\"no\",\"ok\":false}\n");
}

TEST_F(CliSocketTest, RequestLinesAreFramedReadAndParsedStrictly) {
    auto server = started();
    auto page = echoing_page();
    std::string longest = "\"" + std::string(limits.max_line_bytes - 3, 'a') + "\"\n";
    struct Case {
        std::string what;
        std::string request;
        bool close_writing;
        std::string answer;
    };
    for (const auto& c : std::vector<Case>{
             {"a line of exactly 1 MiB", longest, true,
              "{\"ok\":true,\"result\":\"" + longest.substr(1, longest.size() - 3) + "\"}\n"},
             {"one byte more", "\"" + longest, true, failure("Invalid CLI request framing.")},
             {"no final line feed", R"({"command":"status"})", true, failure("Invalid CLI request framing.")},
             {"nothing at all", "", true, failure("Invalid CLI request framing.")},
             {"invalid UTF-8", "\"\xFF\"\n", true, failure("Could not read CLI request.")},
             {"a silent client", "", false, failure("Could not read CLI request.")},
             {"not JSON", "status please\n", true, failure("Invalid CLI request JSON.")},
             {"an empty line", "\n", true, failure("Invalid CLI request JSON.")},
             {"a duplicate key",
              R"({"a":1,"a":2})"
              "\n",
              true, failure("Invalid CLI request JSON.")},
             {"a NUL byte after the request", std::string("{\"command\":\"agents.list\"}\0\n", 27), true,
              failure("Invalid CLI request JSON.")},
             {"nesting 100,000 levels deep", std::string(100'000, '[') + std::string(100'000, ']') + "\n", true,
              failure("Invalid CLI request JSON.")},
             {"two lines in one write", "{\"n\":1}\n{\"n\":2}\n", true, "{\"ok\":true,\"result\":{\"n\":1}}\n"},
         }) {
        SCOPED_TRACE(c.what);
        auto answer = exchange(socket, c.request, {.close_writing = c.close_writing});
        EXPECT_TRUE(answer == c.answer) << answer.substr(0, 200);
    }
    EXPECT_EQ(page->count(), 2u) << "only well-formed requests reach the interface";
}

// Ordinary clients write their whole request before they read, and give up
// when a write fails: the server must take what they send after an overlong
// line, or they never see its answer.
TEST_F(CliSocketTest, AClientThatWritesItsWholeRequestFirstReadsTheAnswer) {
    auto server = started();
    auto page = echoing_page();
    std::string overlong = "\"" + std::string(2 * limits.max_line_bytes, 'a') + "\"\n";
    struct Case {
        std::string what;
        std::string request;
        std::string answer;
    };
    for (const auto& c : std::vector<Case>{
             {"a line of 2 MiB", overlong, failure("Invalid CLI request framing.")},
             {"more after the first line", "{\"n\":1}\n" + overlong, "{\"ok\":true,\"result\":{\"n\":1}}\n"},
         }) {
        SCOPED_TRACE(c.what);
        auto answer = exchange(socket, c.request, {.give_up_when_writing_fails = true});
        EXPECT_TRUE(answer == c.answer) << answer.substr(0, 200);
    }
}

TEST_F(CliSocketTest, WithoutAWorkingInterfaceTheClientIsToldWhy) {
    auto server = started();
    EXPECT_EQ(exchange(socket, "{}\n"), failure("Brivet is still starting."));

    auto gone = std::make_shared<ListeningPage>(bridge);
    gone->gone = true;
    ASSERT_TRUE(bridge.listen(gone));
    EXPECT_EQ(exchange(socket, "{}\n"), failure("The Brivet window is unavailable. Reopen it and retry."));

    auto silent = std::make_shared<ListeningPage>(bridge);
    ASSERT_TRUE(bridge.listen(silent));
    EXPECT_EQ(exchange(socket, "{}\n"), failure("Brivet did not finish the request. Retry with the same message IDs."));
    // The late answer finds nobody waiting and is dropped; the next request is served.
    auto late = silent->message(0);
    ASSERT_TRUE(late);
    EXPECT_TRUE(bridge.reply((*late)["id"].get<std::uint64_t>(), Json{{"ok", true}}));
    auto page = echoing_page();
    EXPECT_EQ(exchange(socket, "7\n"), "{\"ok\":true,\"result\":7}\n");
}

// Each byte arrives well within the time-out, but the line as a whole does
// not: the client is cut off, and served apart from everyone else meanwhile.
TEST_F(CliSocketTest, ATricklingClientIsCutOffAtTheLineDeadlineWithoutHoldingUpOthers) {
    limits.io_timeout = 2s;
    auto server = started();
    auto page = echoing_page();

    std::atomic<int> answers{0};
    int slow_answer_rank = 0;
    std::promise<void> connected;
    auto slow = std::async(std::launch::async, [&] {
        // 60 bytes 100 ms apart: 6 s in all, never more than 100 ms without one.
        auto answer = trickle_exchange(socket, R"({"slow":")" + std::string(48, 'x') + "\"}\n", 100ms, connected);
        slow_answer_rank = ++answers;
        return answer;
    });
    connected.get_future().wait();
    EXPECT_EQ(exchange(socket, "2\n"), "{\"ok\":true,\"result\":2}\n");
    int quick_answer_rank = ++answers;

    EXPECT_EQ(slow.get(), failure("Could not read CLI request."));
    EXPECT_LT(quick_answer_rank, slow_answer_rank) << "the quick client waited for the slow one";
    EXPECT_EQ(page->count(), 1u);
}

TEST_F(CliSocketTest, ARequestWaitingForTheInterfaceDoesNotHoldUpOthers) {
    limits.answer_timeout = 10s;
    auto server = started();
    auto page = std::make_shared<ListeningPage>(bridge);
    page->answer = [](const Json& request) -> std::optional<Json> {
        if (request.is_object() && request.contains("hold")) return std::nullopt;  // answered below
        return Json{{"ok", true}, {"result", request}};
    };
    ASSERT_TRUE(bridge.listen(page));

    auto held = std::async(std::launch::async, [&] {
        return exchange(socket, R"({"hold":true})"
                                "\n");
    });
    auto forwarded = page->message(0);
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(exchange(socket, "2\n"), "{\"ok\":true,\"result\":2}\n");
    EXPECT_EQ(held.wait_for(0s), std::future_status::timeout) << "the held request gave up before the other was served";

    ASSERT_TRUE(bridge.reply((*forwarded)["id"].get<std::uint64_t>(), Json{{"ok", true}, {"result", "late"}}));
    EXPECT_EQ(held.get(), "{\"ok\":true,\"result\":\"late\"}\n");
}

TEST_F(CliSocketTest, TheLatestRegisteredPageGetsTheRequests) {
    auto server = started();
    auto first = echoing_page();
    auto second = echoing_page();
    EXPECT_EQ(exchange(socket, "1\n"), "{\"ok\":true,\"result\":1}\n");
    EXPECT_EQ(first->count(), 0u);
    EXPECT_EQ(second->count(), 1u);
}

TEST_F(CliSocketTest, TheDirectoryMustBeAPrivateDirectoryOfThisUser) {
    auto server = started();
    ASSERT_TRUE(server);
    server.reset();
    struct stat info {};
    ASSERT_EQ(::lstat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(directory.c_str(), 0755);
    EXPECT_EQ(start().error(), "unsafe socket directory");
    struct stat after {};
    ::lstat(directory.c_str(), &after);
    EXPECT_EQ(after.st_mode & 0777, 0755u) << "the mode is never repaired";

    ::chmod(directory.c_str(), 0700);
    auto linked = temp / "linked";
    std::filesystem::create_directory_symlink(directory, linked);
    EXPECT_EQ(SocketServer::start(bridge, {linked, limits}).error(), "unsafe socket directory");

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
        EXPECT_EQ(start().error(), "unsafe socket directory");
    }
}

TEST_F(CliSocketTest, ASecondServerOfTheSameUserFindsTheLockHeld) {
    auto server = started();
    auto page = echoing_page();
    auto second = start();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Resource temporarily unavailable");
    EXPECT_EQ(exchange(socket, "1\n"), "{\"ok\":true,\"result\":1}\n") << "the first keeps serving";
}

TEST_F(CliSocketTest, ASocketLeftByACrashIsReplaced) {
    prepare_directory();
    {
        auto stale = listen_unix_socket(socket);  // bound, then closed without removing the file
        ASSERT_TRUE(stale);
    }
    ASSERT_TRUE(std::filesystem::is_socket(socket));
    auto server = started();
    auto page = echoing_page();
    EXPECT_EQ(exchange(socket, "1\n"), "{\"ok\":true,\"result\":1}\n");
}

TEST_F(CliSocketTest, ASocketPathThatIsNotAStaleSocketOfOursStopsTheStart) {
    prepare_directory();
    {
        auto live = listen_unix_socket(socket);  // someone answers, without the lock
        ASSERT_TRUE(live);
        EXPECT_EQ(start().error(), "another Brivet desktop owns the socket");
    }
    std::filesystem::remove(socket);
    std::ofstream(socket) << "not a socket";
    EXPECT_EQ(start().error(), "unsafe socket path");
    EXPECT_TRUE(std::filesystem::is_regular_file(socket)) << "nothing but a stale socket is removed";

    // A failed start let go of the lock.
    std::filesystem::remove(socket);
    EXPECT_TRUE(start());
}

// The real directory under /tmp belongs to a running Brivet of this user, if
// any: the same per-user name is made and served in a private parent instead.
TEST_F(CliSocketTest, TheDefaultDirectoryIsPerUserUnderTmp) {
    std::string name = "brivet-desktop-" + std::to_string(::geteuid());
    EXPECT_EQ(default_socket_directory(), "/tmp/" + name);

    auto directory = socket_directory_in(temp.path());
    EXPECT_EQ(directory, temp / name);
    auto server = SocketServer::start(bridge, {directory, limits});
    ASSERT_TRUE(server) << server.error();
    struct stat info {};
    ASSERT_EQ(::lstat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(exchange(directory / "rpc.sock", "{}\n"), failure("Brivet is still starting."));
}

}  // namespace
}  // namespace brivet::brivet_cli
