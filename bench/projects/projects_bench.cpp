// The project commands against a store of 200 projects with 2,000 linked
// sources (half Codex chat links, half session files), 400 directory grants
// and 50 Brivets with grants of their own: load_projects as the interface
// calls it, and one change_projects (assigning a Brivet: load, apply, flush,
// rename), each through the command table.
// Run: ./build/brivet_bench --benchmark_filter=Projects

#include <benchmark/benchmark.h>

#include "common/json.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "platform/paths.hpp"
#include "projects/projects.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::projects {
namespace {

// These three values must equal the ones in the Bench constructor's ChatScope, because the store's
// path is derived from that scope and the commands have to reach the seeded file.
Json scope_json() {
    return Json{
        {"workspaceId", "bench-workspace"}, {"userId", "bench-user"}, {"apiOrigin", "https://api.example.test"}};
}

// The temporary home is the first member, so it exists before the others are built and goes away
// after them. All members are ready when the constructor body starts filling the store.
struct Bench {
    testing::TempHome home;
    CommandTable table;
    std::shared_ptr<ProjectStore> store;
    testing::RecordingApp app;
    ModuleState module_state;
    brivet_versions::Repositories repositories;
    std::string first_project;

    Bench() {
        ProjectServices services = default_services(repositories);
        // Accepts every Brivet id, so the change bench can assign "brivet-new", which is not among
        // the seeded ones. It has to be in place before the services are handed to
        // register_commands.
        services.check_brivet = [](const chat_history::ChatScope&, const std::string&) -> Result<void> { return {}; };
        store = register_commands(table, services);
        Projects seeded;
        for (int p = 0; p < 200; ++p) {
            Project project{Uuid::random_v4(), "Project " + std::to_string(p), std::string(400, 'n'), {}, {}, {}, {}};
            for (int d = 0; d < 2; ++d) {
                project.directories.push_back(Directory{
                    Uuid::random_v4(), "/home/user/code/project-" + std::to_string(p) + "/part-" + std::to_string(d),
                    std::nullopt});
            }
            // Wraps at the 50 seeded Brivets: project 49 gets brivet-49, brivet-0 and brivet-1.
            // With 600 assignments in all, each Brivet belongs to 12 projects.
            for (int b = 0; b < 3; ++b) project.brivet_ids.push_back("brivet-" + std::to_string((p + b) % 50));
            for (int l = 0; l < 10; ++l) {
                Uuid session = Uuid::random_v4();
                // Even links are chat URLs and odd ones session files, five of each in a project.
                LinkSource source = l % 2 == 0
                                        ? LinkSource(UrlSource{"codex://threads/" + session.text()})
                                        : LinkSource(SessionSource{session, "/home/user/.codex/sessions/2026/rollout-" +
                                                                                session.text() + ".jsonl"});
                project.links.push_back(
                    SessionLink{Uuid::random_v4(), Provider::Codex, "Session " + std::to_string(l), source});
            }
            // Cites link 1, a session file, by its id, so the links must be filled in first and
            // the project not yet moved away.
            project.brief_citations.push_back(SourceCitation{project.links[1].id, 0, 512, std::string(64, 'a')});
            seeded.projects.push_back(std::move(project));
        }
        for (int b = 0; b < 50; ++b) {
            // Indexing creates the entry; the names are the same 50 that the projects refer to.
            seeded.brivets["brivet-" + std::to_string(b)].directories.push_back(
                Directory{Uuid::random_v4(), "/srv/brivet-" + std::to_string(b), "build-box"});
        }
        first_project = seeded.projects.front().id.text();
        auto path = store->path(chat_history::ChatScope{"bench-workspace", "bench-user", "https://api.example.test"});
        // A constructor has no benchmark state to report to, so a failed seeding throws.
        if (!path || !save(*path, seeded)) throw std::runtime_error("could not seed the project store");
    }

    // The table lookup and the building of the call happen here, inside the timed loop, so they
    // are part of the measured cost. A refused command marks the benchmark as failed with the
    // command's own sentence.
    void call(benchmark::State& state, const std::string& name, const Json& arguments) {
        const CommandSpec* spec = table.find(name);
        auto command = testing::make_call(name, arguments, std::make_shared<testing::Answers>());
        CommandContext context{app, module_state};
        auto result = run_command(*spec, command, context);
        if (!result) state.SkipWithError(result.error().sentence.c_str());
        benchmark::DoNotOptimize(result);
    }
};

void BM_ProjectsLoad200Projects2000Sources(benchmark::State& state) {
    Bench bench;
    Json arguments = {{"scope", scope_json()}};
    for (auto _ : state) bench.call(state, "load_projects", arguments);
}
BENCHMARK(BM_ProjectsLoad200Projects2000Sources)->Unit(benchmark::kMillisecond);

void BM_ProjectsChangeAssignBrivet(benchmark::State& state) {
    Bench bench;
    bool assigned = false;
    for (auto _ : state) {
        // Alternates between assigning and removing, starting with assigning. Each call thus asks
        // for a real change, and the project gains at most one Brivet however many iterations run.
        assigned = !assigned;
        Json arguments = {{"scope", scope_json()},
                          {"change",
                           {{"kind", "assignBrivet"},
                            {"projectId", bench.first_project},
                            {"brivetId", "brivet-new"},
                            {"assigned", assigned}}}};
        bench.call(state, "change_projects", arguments);
    }
}
BENCHMARK(BM_ProjectsChangeAssignBrivet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::projects
