// The two self-update commands that run on the window thread and return
// without handing work elsewhere: agent_workspace (checkout, agent lookup,
// ready marker, failure marker; budget 20 ms) and debug_in_terminal (files
// written, terminal started and watched for a refusal; budget 1.5 s), with a
// terminal that returns at once and one that stays open as xterm does.
// Run: ./build/brivet_bench --benchmark_filter=SelfUpdate

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "agent_runs/self_update.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace brivet::agent_runs {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all);
}

struct Bench {
    testing::TempHome home;
    testing::RecordingApp app;

    Bench() {
        fs::path project = home.dir / "project";
        for (const char* marker : {"ui/package.json", "CMakeLists.txt", "src/app/run.cpp", "scripts/install-app.mjs"}) {
            write(project / marker, "marker\n");
        }
        home.env.set("BRIVET_PROJECT_DIR", project.string()).set("BRIVET_DESKTOP_DIR", project.string());
        write(home.dir / ".local/bin/codex", "#!/bin/sh\n", true);
        write(home.dir / ".local/bin/claude", "#!/bin/sh\n", true);
        fs::path releases = home.dir / "data/app.brivet.desktop/releases";
        write(releases / ".1.8.3.failed", "Brivet 1.8.3 quit with status 3 before it came up.");
        app.start_arguments = {"--brivet-deployment", BRIVET_VERSION};
    }
};

void BM_SelfUpdateAgentWorkspace(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        auto workspace = agent_workspace(bench.app, std::string("1.8.3"));
        if (!workspace) state.SkipWithError(workspace.error().sentence.c_str());
        benchmark::DoNotOptimize(workspace);
    }
}
BENCHMARK(BM_SelfUpdateAgentWorkspace)->Unit(benchmark::kMillisecond);

// Arg 0: the terminal hands the window over and exits; 1: it stays open.
void BM_SelfUpdateDebugInTerminal(benchmark::State& state) {
    Bench bench;
    write(bench.home.dir / ".local/bin/x-terminal-emulator",
          state.range(0) == 0 ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\nexec sleep 5\n", true);
    for (auto _ : state) {
        auto opened = debug_in_terminal("claude", "Fix the build.");
        if (!opened) state.SkipWithError(opened.error().sentence.c_str());
    }
}
BENCHMARK(BM_SelfUpdateDebugInTerminal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brivet::agent_runs
