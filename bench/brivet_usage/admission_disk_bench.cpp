// What stands between admission and a few milliseconds on the disk a person
// has. A reserve and its settlement each read the whole ledger and write it
// back through a temporary file flushed to the disk, then renamed over it.
// Beside them, the floor of that durability alone: the same ledger's bytes
// written twice to a fresh temporary file, flushed and renamed, nothing else.
// The ledger holds 100 entries, as a Brivet's does after an hour of use.
// Directory: BRIVET_BENCH_DISK_DIR, a directory on the disk (the temporary
// directory of the tests may be a memory file system, where a flush costs
// nothing).
// Run: build/brivet_bench --benchmark_filter='UsageOnDisk'

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "brivet_usage/admission.hpp"
#include "brivet_usage/ledger_file.hpp"
#include "support/temp_dir.hpp"

namespace brivet::brivet_usage {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t start = 1'767'225'600;
constexpr int kept_entries = 100;

// A data directory of its own on the disk, holding one Brivet's ledger.
struct DiskLedger {
    DiskLedger() {
        const char* disk = std::getenv("BRIVET_BENCH_DISK_DIR");
        std::string pattern = ((disk && *disk ? fs::path(disk) : fs::temp_directory_path()) / "brivet-usage-XXXXXX");
        directory = ::mkdtemp(pattern.data());
        env.set("XDG_DATA_HOME", (directory / "data").string());
        admission.clock = [] { return Result<std::uint64_t>(start); };
        admission.committed_policy = [](const ChatScope&, std::string_view) {
            return Result<UsagePolicy>(UsagePolicy{.max_tokens_per_request = 200'000});
        };
        for (int i = 0; i < kept_entries; ++i) {
            ledger.entries.push_back(Entry{.request_id = "req-" + std::to_string(1000 + i),
                                           .at = start - 1800,
                                           .tokens = 4196,
                                           .event = i % 3 == 0,
                                           .cli = false,
                                           .input_tokens = 100,
                                           .max_output_tokens = 4096,
                                           .target = "openai/gpt-5",
                                           .started = true,
                                           .settled = true});
            ledger.tokens += 4196;
        }
        path = ledger_file::path(ledger_file::root().value(), scope, brivet).value();
        ledger_file::write(path, ledger).value();
    }
    ~DiskLedger() {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    fs::path directory;
    testing::ScopedEnv env;
    Admission admission;
    Ledger ledger;
    ChatScope scope{"bench-workspace", "bench-user", "https://api.example.test"};
    std::string brivet = "brivet-bench";
    fs::path path;
};

// A reserve and its settlement, as every model request makes them: two whole-ledger writes, each flushed.
void UsageOnDiskReserveAndSettle(benchmark::State& state) {
    DiskLedger disk;
    int n = 0;
    for (auto _ : state) {
        std::string id = "bench-" + std::to_string(n++);
        UsageRequest request{.request_id = id, .action = "model", .target = "openai/gpt-5", .input_tokens = 600};
        if (auto reserved = disk.admission.reserve(disk.scope, disk.brivet, UsagePolicy{}, request); !reserved) {
            state.SkipWithError(reserved.error().sentence.c_str());
            break;
        }
        if (auto settled = disk.admission.settle(UsagePermit{disk.scope, disk.brivet, id}, 900); !settled) {
            state.SkipWithError(settled.error().sentence.c_str());
            break;
        }
    }
    state.counters["flushes"] = 2;
}
BENCHMARK(UsageOnDiskReserveAndSettle)->Unit(benchmark::kMillisecond)->Iterations(100);

// The floor: the ledger's bytes twice through a fresh temporary file, flushed and renamed.
void UsageOnDiskFlushFloor(benchmark::State& state) {
    DiskLedger disk;
    const std::string bytes = encode_ledger(disk.ledger).value();
    fs::path temporary = disk.path;
    temporary.replace_extension("tmp");
    auto write_flushed = [&] {
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fdatasync(fd) == 0 && ::rename(temporary.c_str(), disk.path.c_str()) == 0;
        if (fd >= 0) ::close(fd);
        return written;
    };
    for (auto _ : state) {
        if (!write_flushed() || !write_flushed()) {
            state.SkipWithError("the flushed write failed");
            break;
        }
    }
    state.counters["ledger_bytes"] = static_cast<double>(bytes.size());
    state.counters["flushes"] = 2;
}
BENCHMARK(UsageOnDiskFlushFloor)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace brivet::brivet_usage
