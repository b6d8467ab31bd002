// The job store and queue under SIGKILL at random moments of submitting,
// running and controlling jobs: nothing acknowledged is lost, every job file
// reads, the next listing turns what the dead process left active into
// "interrupted", and the agents it left running are ended first.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "chief_jobs/attempt_process.hpp"
#include "chief_jobs/chief_fixture.hpp"

namespace brivet::chief_jobs::testing {
namespace {

constexpr int rounds = 10;
constexpr int messages = 400;

struct Acknowledged {
    std::uint32_t attempt = 0;
    bool cancelled = false;  // seen "cancelled" at that attempt
};

class ChiefJobCrash : public ChiefJobsTest {
protected:
    // The recorded attempts whose agent still runs as it was recorded.
    std::vector<AttemptProcess> live_recorded_agents() {
        std::vector<AttemptProcess> live;
        std::error_code error;
        for (const auto& entry :
             fs::recursive_directory_iterator(directory(test_scope(), conversation).value(), error)) {
            if (!entry.path().string().ends_with(".process.json")) continue;
            auto process = read_attempt_process(entry.path());
            if (!process) continue;
            auto state = process_state(process->group);
            if (state && is_running(*state) && process_start(process->group) == process->leader_start) {
                live.push_back(*process);
            }
        }
        return live;
    }

    // The fixture's own commands run only in the parent; each child makes its own.
    [[noreturn]] void work_until_killed(std::uint32_t seed, int acknowledgements, int& next_message) {
        std::mt19937 random(seed);
        CommandRunner child;
        child.state.manage<AgentRuns>();
        child.state.manage<credential_session::CredentialSession>(keychain::secret_service());
        auto& repositories = child.state.manage<brivet_versions::Repositories>();
        brivet_usage::register_commands(child.table, brivet_usage::admission_over(repositories));
        chat_history::ChatJournal chat_journal;
        register_commands(child.table, std::make_shared<ChiefJobs>(chat_journal));
        std::vector<std::string> known;
        if (auto listed = child.call("list_chief_jobs", {{"scope", scope_json()}, {"conversationId", conversation}})) {
            for (const auto& job : *listed) known.push_back(job["id"]);
        }
        auto acknowledge = [&](const std::string& line) {
            std::string text = line + "\n";
            if (::write(acknowledgements, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
        };
        auto permit = [&](int n) {
            return reserve_usage(child, "crash-" + std::to_string(seed) + "-" + std::to_string(n));
        };
        const char* agents[] = {"write a.txt\n", "exit 1\n", "write a.txt\nbackground 30\nsleep 30\n"};
        for (int step = 0;; ++step) {
            // A person's pace, not a tight loop: the worker gets its turns at the queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(random)));
            int choice = std::uniform_int_distribution<int>(0, 19)(random);
            if ((choice < 10 || known.empty()) && next_message < messages) {
                std::string source = "m" + std::to_string(next_message++);
                auto submitted =
                    child.call("submit_chief_job", {{"scope", scope_json()},
                                                    {"conversationId", conversation},
                                                    {"sourceId", source},
                                                    {"chiefId", chief},
                                                    {"context", std::string("[]\n") + agents[random() % 3]},
                                                    {"usage", permit(step)}});
                if (!submitted) continue;
                known.push_back((*submitted)["id"]);
                acknowledge("job " + known.back() + " " + std::to_string((*submitted)["attempt"].get<int>()));
                continue;
            }
            if (known.empty()) continue;
            const std::string id = known[random() % known.size()];
            const bool retry = choice < 17;
            std::string source = "m" + std::to_string(next_message < messages ? next_message++ : messages - 1);
            auto controlled = child.call("control_chief_job", {{"scope", scope_json()},
                                                               {"conversationId", conversation},
                                                               {"sourceId", source},
                                                               {"chiefId", chief},
                                                               {"jobId", id},
                                                               {"action", retry ? "retry" : "cancel"},
                                                               {"usage", retry ? permit(step) : Json(nullptr)}});
            if (!controlled) continue;
            const std::string status = (*controlled)["status"];
            acknowledge((status == "cancelled" ? "cancelled " : "job ") + id + " " +
                        std::to_string((*controlled)["attempt"].get<int>()));
        }
    }
};

TEST_F(ChiefJobCrash, NothingAcknowledgedIsLostAndNoAgentOutlivesTheNextListing) {
    for (int i = 0; i < messages; ++i) owner_says("m" + std::to_string(i));
    auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::map<std::string, Acknowledged> acknowledged;
    int next_message = 0;
    int ended_by_listing = 0;

    for (int round = 0; round < rounds; ++round) {
        int pipe_fds[2];
        // Close-on-exec: the agents and git processes the child starts must not hold the pipe open.
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        // Each child starts with the owner messages no earlier child reached.
        int first_message = next_message;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            work_until_killed(seed + static_cast<std::uint32_t>(round), pipe_fds[1], first_message);
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(250, 2000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with status " << WEXITSTATUS(status);
        std::string acks;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) acks.append(buffer, got);
        ::close(pipe_fds[0]);
        std::istringstream lines(acks);
        for (std::string kind, id, attempt; lines >> kind >> id >> attempt;) {
            auto& known = acknowledged[id];
            auto number = static_cast<std::uint32_t>(std::stoul(attempt));
            if (number >= known.attempt) known = {number, kind == "cancelled"};
        }
        // Later children use fresh owner messages: a retry source is never reused by mistake.
        next_message = std::min(messages, first_message + 60);

        // What the next launch sees.
        auto left_running = live_recorded_agents();
        auto listed = list();
        ASSERT_TRUE(listed) << "round " << round << ": " << listed.error().sentence;
        std::map<std::string, Json> jobs_now;
        for (const auto& job : *listed) {
            EXPECT_FALSE(is_active(read_status(job["status"]).value())) << job.dump();
            jobs_now[job["id"]] = job;
        }
        for (const auto& [id, known] : acknowledged) {
            ASSERT_TRUE(jobs_now.contains(id)) << "job " << id << " was lost in round " << round;
            const Json& job = jobs_now[id];
            EXPECT_GE(job["attempt"].get<std::uint32_t>(), known.attempt) << job.dump();
            if (known.cancelled && job["attempt"] == known.attempt) {
                EXPECT_EQ(job["status"], "cancelled");
            }
        }
        // Every agent the dead process left running in a recorded attempt was ended by the listing.
        for (const auto& process : left_running) {
            EXPECT_TRUE(ends_soon(process.group)) << "agent " << process.group << " lives on after round " << round;
        }
        ended_by_listing += static_cast<int>(left_running.size());
    }
    // Agents killed in the moment between their start and their record: ended here, counted.
    int unrecorded = 0;
    for (const auto& call : agents.calls()) {
        pid_t agent = std::stoi(call.filename().string());
        auto state = process_state(agent);
        if (state && is_running(*state) && state->group == agent) {
            ::kill(-agent, SIGKILL);
            ++unrecorded;
        }
    }
    std::cout << "[ info ] " << acknowledged.size() << " jobs acknowledged over " << rounds << " kills, "
              << agents.calls().size() << " agents started, " << ended_by_listing << " ended by a listing, "
              << unrecorded << " left unrecorded\n";
}

}  // namespace
}  // namespace brivet::chief_jobs::testing
