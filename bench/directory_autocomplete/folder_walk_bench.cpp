// The local folder walk at its entry bound: a channel folder of 50 folders,
// each with 300 files and 5 sub-folders of 20 files, so the walk reads its
// full 16,000 entries and stops there. Warm: the tree is read once before
// the timed walks, as the composer's later "!" listings find it.
// Run: ./build/brivet_bench --benchmark_filter=FolderWalk

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "directory_autocomplete/folder_names.hpp"
#include "support/temp_dir.hpp"

namespace brivet::directory_autocomplete {
namespace {

namespace fs = std::filesystem;

void make_files(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        int fd =
            ::open((folder / ("file-" + std::to_string(i) + ".txt")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
}

void BM_FolderWalkAtItsEntryBound(benchmark::State& state) {
    testing::TempDir root;
    for (int top = 0; top < 50; ++top) {
        fs::path folder = root / ("project-" + std::to_string(top));
        fs::create_directories(folder);
        make_files(folder, 300);
        for (int sub = 0; sub < 5; ++sub) {
            fs::path inner = folder / ("module-" + std::to_string(sub));
            fs::create_directories(inner);
            make_files(inner, 20);
        }
    }
    std::size_t listed = directory_names(root.path()).value().size();
    for (auto _ : state) {
        auto names = directory_names(root.path());
        if (!names) state.SkipWithError(names.error().sentence.c_str());
        benchmark::DoNotOptimize(names);
    }
    state.counters["paths"] = static_cast<double>(listed);
}
BENCHMARK(BM_FolderWalkAtItsEntryBound)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivet::directory_autocomplete
