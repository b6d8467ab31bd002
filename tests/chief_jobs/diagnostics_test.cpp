// The tail of an attempt's error log.

#include "chief_jobs/diagnostics.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "chat_history/fixtures.hpp"
#include "chief_jobs/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chief_jobs {
namespace {

using ::brivet::testing::write_file;
namespace fs = std::filesystem;

// The job here lives in memory and is never saved; the tests put files, links and directories at
// the paths that attempt_paths derives and then ask for the tail.
class ChiefJobDiagnostics : public ::testing::Test {
protected:
    ChiefJobDiagnostics() {
        job.id = job_id_for("message-1");
        job.attempt = 3;
        file = home / "jobs" / (job.id + ".json");
        attempt = attempt_paths(file, 3);
        // Job number, paths and checkout agree on attempt 3 at the start, so a test provokes the
        // mismatch error by changing the checkout alone.
        job.checkout = attempt.checkout;
    }
    // Folds the three outcomes into one string: a failure, no log at all, or a tail marked by
    // whether its beginning was cut. One comparison then checks both the flag and the text.
    std::string tail_text() {
        auto tail = diagnostics(file, job);
        if (!tail) return "error: " + tail.error().sentence;
        if (!*tail) return "none";
        return ((*tail)->truncated ? "truncated: " : "whole: ") + (*tail)->text;
    }

    ::brivet::testing::TempDir home;
    Job job;
    fs::path file;
    AttemptPaths attempt;
};

TEST_F(ChiefJobDiagnostics, NothingBeforeTheAttemptHasALog) {
    job.checkout.reset();
    EXPECT_EQ(tail_text(), "none");
    job.checkout = attempt.checkout;
    EXPECT_EQ(tail_text(), "none");
    fs::create_directories(attempt.job_directory);
    EXPECT_EQ(tail_text(), "none");
    // The checkout of attempt 2 while the job says attempt 3 is an error even though no log exists
    // yet, so the mismatch is not mistaken for "none".
    job.checkout = attempt_paths(file, 2).checkout;
    EXPECT_EQ(tail_text(), "error: The saved job checkout does not match this attempt.");
}

TEST_F(ChiefJobDiagnostics, ReturnsTheLastBytesOfTheLog) {
    write_file(attempt.error_log, "error: the build failed\n");
    EXPECT_EQ(tail_text(), "whole: error: the build failed\n");

    // 65535 + 1 = 65536 bytes is the longest log returned whole. One byte more, below, drops the
    // leading "z" and sets the truncated flag.
    write_file(attempt.error_log, std::string(65535, 'a') + "b");
    EXPECT_EQ(tail_text(), "whole: " + std::string(65535, 'a') + "b");
    write_file(attempt.error_log, "z" + std::string(65535, 'a') + "b");
    EXPECT_EQ(tail_text(), "truncated: " + std::string(65535, 'a') + "b");

    // A tail that begins inside a character: each stray byte becomes U+FFFD,
    // and the text, now longer than the tail, loses its beginning again.
    write_file(attempt.error_log, "\xc3\xa9" + std::string(65535, 'e'));
    // The file has 65537 bytes, so the tail starts at the stray \xa9. Its replacement takes three
    // bytes, making 65538; cutting back to 65536 would begin inside that replacement, so it goes
    // entirely and 65535 letters remain.
    EXPECT_EQ(tail_text(), "truncated: " + std::string(65535, 'e'));
    write_file(attempt.error_log, "\xf0\x9f\x98\x80" + std::string(65533, 'e'));
    // Three stray bytes become nine, so 9 + 65533 = 65542. Dropping the first six leaves one
    // complete U+FFFD and exactly 65536 bytes.
    EXPECT_EQ(tail_text(), "truncated: \xef\xbf\xbd" + std::string(65533, 'e'));
}

TEST_F(ChiefJobDiagnostics, RefusesWhatIsNotAPlainLogInAPlainDirectory) {
    fs::create_directories(home / "elsewhere");
    write_file(home / "elsewhere/secret", "secret\n");
    // Writing a placeholder brings the job directory into being, so that the link can then be made
    // under the log's name.
    write_file(attempt.error_log.parent_path() / "placeholder", "");
    fs::create_symlink(home / "elsewhere/secret", attempt.error_log);
    EXPECT_EQ(tail_text(), "error: The job diagnostics file is invalid.");
    fs::remove(attempt.error_log);
    fs::create_directory(attempt.error_log);
    EXPECT_EQ(tail_text(), "error: The job diagnostics file is invalid.");
    fs::remove(attempt.error_log);
    // Opening a FIFO for reading normally waits for a writer, so a log path that names one has to
    // be refused rather than read like a file.
    ASSERT_EQ(::mkfifo(attempt.error_log.c_str(), 0600), 0);
    EXPECT_EQ(tail_text(), "error: The job diagnostics file is invalid.");

    fs::remove_all(attempt.job_directory);
    fs::create_directories(home / "elsewhere/jobs");
    // The log behind this link is an ordinary file with the expected name, so the refusal can come
    // only from checking the directory itself.
    fs::create_symlink(home / "elsewhere/jobs", attempt.job_directory);
    write_file(home / "elsewhere/jobs/attempt-3.stderr.log", "not ours\n");
    EXPECT_EQ(tail_text(), "error: The job diagnostics directory is invalid.");
}

}  // namespace
}  // namespace brivet::chief_jobs
