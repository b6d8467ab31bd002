#include "project_remote_sources/bounded_output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "common/utf8.hpp"
#include "platform/files.hpp"

namespace brivet::project_remote_sources {
namespace {

constexpr auto poll_interval = std::chrono::milliseconds(25);
constexpr std::size_t diagnostics_read_limit = 2048;
constexpr std::size_t diagnostic_characters = 400;

constexpr std::string_view over_limit = "The project source exceeded its bounded export limit.";
constexpr std::string_view no_answer =
    "The project source host did not respond in time. Its assignment and saved link remain intact.";

Result<UniqueFd> duplicate(const UniqueFd& fd, std::string_view sentence) {
    int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(std::string(sentence));
    return UniqueFd(copy);
}

std::optional<std::size_t> size_of(const UniqueFd& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

Result<UniqueFd> script_input(std::string_view script) {
    constexpr std::string_view sentence = "Could not prepare source reader input.";
    auto file = files::anonymous_temp_file();
    if (!file) return fail(std::string(sentence));
    if (!files::write_all(file->get(), script, "source reader input")) return fail(std::string(sentence));
    if (::lseek(file->get(), 0, SEEK_SET) != 0) return fail(std::string(sentence));
    return std::move(*file);
}

// The last line of what the reader said, as the user's reason for the failure.
std::string diagnostic_of(std::string_view text) {
    if (!utf8::is_valid(text)) return {};
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t end = 0;
    for (std::size_t kept = 0; end < line.size() && kept < diagnostic_characters; ++kept) {
        end += utf8::sequence_length(line, end);
    }
    return std::string(line.substr(0, end));
}

}  // namespace

void stop_reader(process::Child& child) {
    child.signal_group(SIGKILL);
    if (child.pid() > 0) ::kill(child.pid(), SIGKILL);
    (void)child.wait();
}

Result<std::string> bounded_output(process::Command command, std::optional<std::string_view> script, std::size_t cap,
                                   std::chrono::seconds limit) {
    auto output = files::anonymous_temp_file();
    if (!output) return fail("Could not prepare the project source reader.");
    auto diagnostics = files::anonymous_temp_file();
    if (!diagnostics) return fail("Could not prepare source diagnostics.");
    UniqueFd input;
    if (script) input = TRY(script_input(*script));

    UniqueFd child_output = TRY(duplicate(*output, "Could not prepare source output."));
    UniqueFd child_diagnostics = TRY(duplicate(*diagnostics, "Could not prepare source diagnostics."));
    command.stdin_mode = process::Stdio::Null;
    command.stdin_fd = input ? std::optional<int>(input.get()) : std::nullopt;
    command.stdout_fd = child_output.get();
    command.stderr_fd = child_diagnostics.get();
    command.new_process_group = true;

    const auto started = std::chrono::steady_clock::now();
    auto spawned = process::spawn(command);
    if (!spawned) return fail("Could not start the project source reader.");
    process::Child& child = *spawned;
    child_output.reset();
    child_diagnostics.reset();
    input.reset();

    while (true) {
        auto out_size = size_of(*output);
        auto err_size = size_of(*diagnostics);
        if (!out_size || !err_size || *out_size > cap || *err_size > diagnostics_cap) {
            stop_reader(child);
            return fail(std::string(over_limit));
        }
        auto status = child.try_wait();
        if (!status) {
            stop_reader(child);
            return fail(std::string(no_answer));
        }
        if (*status) {
            if ((*status)->success()) break;
            if (::lseek(diagnostics->get(), 0, SEEK_SET) != 0) return fail("Could not read source diagnostics.");
            auto said = files::read_up_to(diagnostics->get(), diagnostics_read_limit, diagnostics_read_limit);
            if (!said) return fail("Could not read source diagnostics.");
            std::string reason = diagnostic_of(*said);
            if (reason.empty()) reason = "SSH or the source reader is unavailable.";
            return fail("Could not read this linked session: " + reason);
        }
        if (std::chrono::steady_clock::now() - started >= limit) {
            stop_reader(child);
            return fail(std::string(no_answer));
        }
        std::this_thread::sleep_for(poll_interval);
    }

    if (::lseek(output->get(), 0, SEEK_SET) != 0) return fail("Could not read the source export.");
    auto bytes = files::read_up_to(output->get(), cap + 1, std::min(cap, size_of(*output).value_or(0)));
    if (!bytes) return fail("Could not read the source export.");
    if (bytes->size() > cap) return fail("The linked session exceeds the source export limit.");
    return std::move(*bytes);
}

}  // namespace brivet::project_remote_sources
