/*
 * Checks the path of one request over SSH: the host alias is validated, the operation is encoded
 * as JSON together with the worker source, ssh is started with a reduced environment, and its
 * output is decoded into data or a single error sentence. The alias and size checks come before
 * ssh starts, while the output and time limits act on the running process. Most tests send a real
 * request through a fake ssh that records its calls under ssh-calls. The "fake-host" alias runs
 * the remote .profile, which lets a test script its behaviour, and "replay-host" answers with the
 * contents of the reply file.
 */
#include <gtest/gtest.h>

#include "remote_fixture.hpp"
#include "remote_workspaces/transport.hpp"
#include "remote_workspaces/worker_source.hpp"

namespace brivet::testing {
namespace {

using remote_workspaces::decode_response;
using remote_workspaces::request;
using remote_workspaces::request_body;

// Shared by the tests that are about how a request travels, not about what it asks for.
const Json kProbe = Json{{"operation", "probe"}, {"path", ""}};

// The program carries the worker inside itself and sends it along with each request. An embedded
// copy that differs from worker.py by even one byte fails here.
TEST(SshTransport, TheEmbeddedWorkerIsTheModulesOwnFile) {
    EXPECT_EQ(remote_workspaces::worker_source(),
              read_file(fs::path(BRIVET_TESTS_DIR) / "../src/remote_workspaces/worker.py"));
}

// The alias ends up on the ssh command line, where a leading hyphen would be read as an option, as
// in "-oProxyCommand=x". The cases also fix the length boundary (128 characters pass, 129 do not)
// and turn away user names, ports, spaces and letters outside ASCII.
TEST(SshTransport, OnlyPlainAliasesReachSsh) {
    RemoteHome host;
    for (auto [alias, valid] : std::initializer_list<std::pair<std::string, bool>>{
             {std::string(128, 'a'), true},
             {"build-box.example_1", true},
             {"9host", true},
             {std::string(129, 'a'), false},
             {"", false},
             {"-oProxyCommand=x", false},
             {".hidden", false},
             {"two words", false},
             {"user@host", false},
             {"host:22", false},
             {"h\xc3\xb6st", false},
         }) {
        SCOPED_TRACE(alias);
        EXPECT_EQ(remote_workspaces::valid_host_alias(alias), valid);
        // Valid aliases are tested against the check only. Sending them would start ssh for hosts
        // this test does not set up.
        if (valid) continue;
        auto answered = request(alias, kProbe);
        ASSERT_FALSE(answered);
        EXPECT_EQ(answered.error().sentence,
                  "REMOTE_INVALID_HOST: Use an existing SSH alias containing only letters, numbers, dots, underscores "
                  "or hyphens.");
    }
    // The fake ssh creates this directory when it is called, so its absence proves that the
    // refusals came before any process was started.
    EXPECT_FALSE(fs::exists(host.home / "ssh-calls"));
}

TEST(SshTransport, SshGetsTheFixedCommandAndAClearedEnvironment) {
    RemoteHome host;
    // Both variables are set in the calling environment, so the checks below compare one that must
    // get through with one that must be held back.
    host.home.env.set("SSH_AUTH_SOCK", "/run/agent.sock").set("DISPLAY", ":5");
    // The stand-in refuses any other argument vector.
    auto answered = request("fake-host", kProbe);
    ASSERT_TRUE(answered) << answered.error().sentence;
    auto names = read_file(host.home / "ssh-calls/env-names");
    for (const char* passed : {"HOME\n", "PATH\n", "SSH_AUTH_SOCK\n"})
        EXPECT_NE(names.find(passed), std::string::npos) << passed;
    for (const char* kept_back : {"DISPLAY\n", "XDG_DATA_HOME\n", "BRIVET_TEST_PYTHON\n"}) {
        EXPECT_EQ(names.find(kept_back), std::string::npos) << kept_back;
    }
    // The PATH entry is a fixed list and comes first. The caller's own PATH has no influence on
    // which programs ssh can find.
    EXPECT_EQ(remote_workspaces::ssh_environment()[0],
              "PATH=/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin");
}

// The keys go in unsorted and must come out in order, without spaces, and with "é" as plain UTF-8
// instead of an escape. Only the beginning is compared, because the whole worker source follows.
TEST(SshTransport, TheBodyIsSortedCompactJsonWithTheWorkerLast) {
    auto body = request_body(Json{{"runId", "r"}, {"operation", "poll"}, {"cursor", 5}, {"text", "é\n"}});
    ASSERT_TRUE(body);
    auto prefix = std::string(R"({"cursor":5,"operation":"poll","runId":"r","text":"é\n","workerSource":")");
    EXPECT_EQ(body->substr(0, prefix.size()), prefix);
    // The byte 0xff cannot occur in UTF-8, so the text has no JSON form. The failure has to come
    // back as an error sentence, not as an exception.
    EXPECT_EQ(request_body(Json{{"text", std::string("\xff")}}).error().sentence,
              "REMOTE_PROTOCOL: Could not encode the remote request.");
}

TEST(SshTransport, BodiesAreLimitedBeforeSshStarts) {
    RemoteHome host;
    write_file(host.remote / "reply", R"({"ok":true,"data":"sent"})");
    // The size of a body with empty padding covers the keys, the punctuation and the worker
    // source. Each "p" adds exactly one byte, so padding of 2,097,152 - base + extra gives a body
    // of 2,097,152 bytes, which is sent, or 2,097,153, which is refused. The test therefore stays
    // exact when the worker grows.
    auto base = request_body(Json{{"pad", ""}})->size();
    for (auto [extra, sent] : std::initializer_list<std::pair<std::size_t, bool>>{{0, true}, {1, false}}) {
        Json operation{{"pad", std::string(2'097'152 - base + extra, 'p')}};
        auto answered = request("replay-host", operation);
        if (sent) {
            ASSERT_TRUE(answered) << answered.error().sentence;
            EXPECT_EQ(*answered, "sent");
        } else {
            ASSERT_FALSE(answered);
            EXPECT_EQ(answered.error().sentence,
                      "REMOTE_INVALID_REQUEST: The remote request exceeds the transport limit.");
        }
    }
}

TEST(SshTransport, EnvelopesDecodeIntoDataOrOneSentence) {
    const std::string protocol =
        "REMOTE_PROTOCOL: The remote shell did not return the workspace JSON protocol. Check Python 3 and shell "
        "startup "
        "output.";
    // The message has 5,000 bytes but 4,999 characters, since "é" takes two bytes. Cutting it at
    // 2,000 characters keeps 2 + 1,999 = 2,001 bytes, which is the length expected in the last
    // case.
    std::string long_message(5'000, 'm');
    long_message[0] = '\xc3';
    long_message[1] = '\xa9';  // one two-byte character first: the cut counts characters
    struct Case {
        std::string output;
        // An empty optional means that decoding must fail. A JSON null inside the optional is a
        // valid result, so "data":null and a missing "data" key remain different cases.
        std::optional<Json> data;
        std::string sentence;
    };
    // White space around the envelope is accepted, but a banner before it breaks the protocol.
    // JSON that parses but lacks a boolean true in "ok" counts as a worker error. A worker's code
    // is passed on only if it fits the expected form: REMOTE_A and REMOTE_ with 72 capitals are
    // kept, while a lower-case letter, the digit in REMOTE_2 or a 73rd capital turns it into
    // REMOTE_WORKER_ERROR with the message unchanged.
    for (const auto& c : std::initializer_list<Case>{
             {" {\"ok\":true,\"data\":{\"a\":1}}\n", Json{{"a", 1}}, ""},
             {R"({"ok":true,"data":null})", Json(nullptr), ""},
             {R"({"ok":true})", std::nullopt, "REMOTE_PROTOCOL: Remote data is missing."},
             {"Welcome!\n{\"ok\":true,\"data\":1}", std::nullopt, protocol},
             {"", std::nullopt, protocol},
             {R"({"ok":"true","data":1})", std::nullopt, "REMOTE_WORKER_ERROR: The remote workspace request failed."},
             {R"([1])", std::nullopt, "REMOTE_WORKER_ERROR: The remote workspace request failed."},
             {R"({"ok":false,"code":"REMOTE_RUN_CONFLICT","error":"Taken."})", std::nullopt,
              "REMOTE_RUN_CONFLICT: Taken."},
             {R"({"ok":false,"code":"REMOTE_Bad","error":"x"})", std::nullopt, "REMOTE_WORKER_ERROR: x"},
             {R"({"ok":false,"code":"REMOTE_2","error":"x"})", std::nullopt, "REMOTE_WORKER_ERROR: x"},
             {R"({"ok":false,"code":"OTHER_CODE","error":"x"})", std::nullopt, "REMOTE_WORKER_ERROR: x"},
             {R"({"ok":false,"code":"REMOTE","error":"x"})", std::nullopt, "REMOTE_WORKER_ERROR: x"},
             {R"({"ok":false,"code":"REMOTE_A","error":"x"})", std::nullopt, "REMOTE_A: x"},
             {R"({"ok":false,"code":"REMOTE_)" + std::string(73, 'A') + R"(","error":"x"})", std::nullopt,
              "REMOTE_WORKER_ERROR: x"},
             {R"({"ok":false,"code":"REMOTE_)" + std::string(72, 'A') + R"(","error":"x"})", std::nullopt,
              "REMOTE_" + std::string(72, 'A') + ": x"},
             {R"({"ok":false,"code":"REMOTE_X","error":7})", std::nullopt,
              "REMOTE_X: The remote workspace request failed."},
             {R"({"ok":false,"error":")" + long_message + "\"}", std::nullopt,
              "REMOTE_WORKER_ERROR: " + long_message.substr(0, 2'001)},
         }) {
        SCOPED_TRACE(c.output.substr(0, 60));
        auto decoded = decode_response(c.output);
        if (c.data) {
            ASSERT_TRUE(decoded) << decoded.error().sentence;
            EXPECT_EQ(*decoded, *c.data);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().sentence, c.sentence);
        }
    }
}

TEST(SshTransport, SshFailuresQuoteItsDiagnosticsAndIgnoreItsOutput) {
    RemoteHome host;
    auto down = request("down-host", kProbe);
    ASSERT_FALSE(down);
    EXPECT_EQ(
        down.error().sentence,
        "REMOTE_TRANSPORT: SSH could not complete this request: ssh: connect to host down-host port 22: Connection "
        "refused");
    // The profile prints a perfectly valid success envelope and then exits with 3. The exit status
    // wins, so the envelope is not decoded, and the quoted diagnostics are empty because nothing
    // went to stderr.
    write_file(host.remote / ".profile", "echo '{\"ok\":true,\"data\":1}'; exit 3\n");
    auto silent = request("fake-host", kProbe);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().sentence, "REMOTE_TRANSPORT: SSH could not complete this request: ");
    // Writes 5,000 "d" characters to stderr, of which the error sentence may quote only the first
    // 2,000.
    write_file(host.remote / ".profile", "head -c 5000 /dev/zero | tr '\\0' d >&2; exit 1\n");
    auto long_diagnostics = request("fake-host", kProbe);
    ASSERT_FALSE(long_diagnostics);
    EXPECT_EQ(long_diagnostics.error().sentence,
              "REMOTE_TRANSPORT: SSH could not complete this request: " + std::string(2'000, 'd'));
}

TEST(SshTransport, OutputCapsAndTheTimeLimitStopSsh) {
    RemoteHome host;
    const std::string over_limit =
        "REMOTE_PROTOCOL: The SSH response exceeded its output limit. A started job has not been repeated.";
    // Exactly the limit is decoded; one byte more is not.
    std::string envelope = R"({"ok":true,"data":"big"})";
    for (auto [size, decoded] :
         std::initializer_list<std::pair<std::size_t, bool>>{{8'388'608, true}, {8'388'609, false}}) {
        // Trailing spaces bring the reply to the exact size without changing its meaning. At
        // 8,388,608 bytes it still decodes, so the failure at 8,388,609 is due to the size alone.
        write_file(host.remote / "reply", envelope + std::string(size - envelope.size(), ' '));
        auto answered = request("replay-host", kProbe);
        if (decoded) {
            ASSERT_TRUE(answered) << answered.error().sentence;
            EXPECT_EQ(*answered, "big");
        } else {
            ASSERT_FALSE(answered);
            EXPECT_EQ(answered.error().sentence, over_limit);
        }
    }
    // Diagnostics that keep growing stop the request even with little output.
    write_file(host.remote / ".profile", "head -c 70000 /dev/zero >&2; sleep 20\n");
    auto started = std::chrono::steady_clock::now();
    auto flooded = request("fake-host", kProbe);
    ASSERT_FALSE(flooded);
    EXPECT_EQ(flooded.error().sentence, over_limit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

    write_file(host.remote / ".profile", "sleep 20\n");
    remote_workspaces::TransportLimits short_limit;
    // The limit is passed in for this one request, so the timeout can be tested in half a second.
    short_limit.time_limit = std::chrono::milliseconds(500);
    started = std::chrono::steady_clock::now();
    auto slow = request("fake-host", kProbe, short_limit);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().sentence,
              "REMOTE_TRANSPORT: SSH request timed out. A previously started remote run may still be running; poll its "
              "saved run ID instead of submitting new work.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // Its whole process group went with it.
    pid_t ssh = std::stoi(read_file(host.home / "ssh-calls/pid"));
    // Signal 0 delivers nothing and only asks whether the target exists, and the negative number
    // addresses the whole process group that ssh leads. The check is repeated for up to five
    // seconds because killed processes take a moment to disappear.
    EXPECT_TRUE(eventually([&] { return ::kill(-ssh, 0) != 0; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace brivet::testing
