// The checkout's real install script, on executables that are already built:
// installing a release, verifying it at every start, and the markers of a
// relaunch. A build runs against a stand-in CMake: compiling the whole
// application is left out.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/crypto.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet {
namespace {

using testing::permission_bits;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// BRIVET_TESTS_DIR has to come without a trailing slash: parent_path() would then strip only the
// slash, and the script would be looked for inside the tests folder.
const fs::path script = fs::path(BRIVET_TESTS_DIR).parent_path() / "scripts/install-app.mjs";

// Without BRIVET_APP_EXECUTABLE the running test binary takes its place, found through Linux's
// /proc/self/exe. The test that installs it looks at size, permissions and the checksum list, so a
// real executable of another program serves as well.
fs::path built_executable() {
#ifdef BRIVET_APP_EXECUTABLE
    return BRIVET_APP_EXECUTABLE;
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

// A script that exits with an error is an ordinary result here: callers judge the status and both
// outputs themselves. Only a failure to run node at all fails the test, and the empty result
// returned then lets the caller go on to its own checks. The second parameter is for the build
// test, which runs a copy of the script inside its own checkout.
process::Captured run_script(const std::vector<std::string>& args, const fs::path& script_path = script) {
    process::Command command;
    command.argv = {"/usr/bin/node", script_path.string()};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    auto ran = process::run_captured(command);
    EXPECT_TRUE(ran) << ran.error();
    return ran ? *ran : process::Captured{};
}

// Until the file holds something: a marker is created empty and then written,
// and a read in between would see it empty.
bool wait_for_file(const fs::path& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    // For a missing file file_size returns the largest value, not 0, and sets the error, so both
    // conditions are needed: the first waits on an empty file, the second on one that is not there
    // yet.
    while (fs::file_size(path, error) == 0 || error) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class InstallAppTest : public ::testing::Test {
protected:
    // With XDG_DATA_HOME set in the tester's environment, the data folder could lie outside the
    // temporary home, and releases() would name the wrong place.
    InstallAppTest() { home.env.unset("XDG_DATA_HOME"); }

    fs::path releases() { return home.dir / ".local/share/app.brivet.desktop/releases"; }

    // Comes up (writes its ready marker) when $HOME/come-up exists, else quits with status 3.
    fs::path stand_in() {
        fs::path path = home.dir / "stand-in";
        write_file(path,
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" > \"$HOME/started-args\"\n"
                   "[ -e \"$HOME/come-up\" ] || exit 3\n"
                   "printf %s $$ > \"$HOME/.local/share/app.brivet.desktop/releases/.$2.ready\"\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    testing::TempHome home;
};

TEST_F(InstallAppTest, ABuiltExecutableIsInstalledPrivatelyWithItsChecksumList) {
    fs::path executable = built_executable();
    auto installed = run_script({"install", "1.2.3", executable.string()});
    ASSERT_EQ(installed.status.code, 0) << installed.err;
    fs::path release = releases() / "1.2.3";
    EXPECT_EQ(installed.out, "Installed Brivet 1.2.3 at " + release.string() + "\n");
    EXPECT_EQ(permission_bits(releases()), 0700u);
    EXPECT_EQ(permission_bits(release), 0700u);
    // Readable and executable by the owner, writable by nobody: a later test has to change the
    // permissions before it can alter the installed file.
    EXPECT_EQ(permission_bits(release / "brivet"), 0500u);
    EXPECT_EQ(fs::file_size(release / "brivet"), fs::file_size(executable));
    EXPECT_TRUE(read_file(release / "SHA256SUMS").ends_with("  brivet\n"));

    // Installing the same version again replaces it whole.
    auto again = run_script({"install", "1.2.3", stand_in().string()});
    ASSERT_EQ(again.status.code, 0) << again.err;
    EXPECT_EQ(read_file(release / "brivet"), read_file(stand_in()));
    // The list reads as sha256sum writes it, so `sha256sum -c` checks a release by hand too.
    EXPECT_EQ(read_file(release / "SHA256SUMS"), crypto::sha256_hex(read_file(stand_in())) + "  brivet\n");
    // Directory iteration also lists names that start with a dot, so a leftover temporary folder
    // or marker from either install would raise the count above one.
    EXPECT_EQ(std::distance(fs::directory_iterator(releases()), fs::directory_iterator()), 1);
}

// Each outcome in a home of its own: a watcher of an earlier relaunch that
// has not yet seen its marker would report on the next relaunch's markers.
class RelaunchOutcomeTest : public InstallAppTest, public ::testing::WithParamInterface<bool> {};

// Follows a relaunch from the handover to its marker. The script answers while the old instance
// still runs, and the release starts only after that instance is gone, so the order install,
// relaunch, kill, wait for the marker is what the test is about.
TEST_P(RelaunchOutcomeTest, ARelaunchStartsTheReleaseOnceTheOldInstanceQuitsAndReportsHowItWent) {
    const bool comes_up = GetParam();
    const char* marker = comes_up ? ".1.2.3.ready" : ".1.2.3.failed";
    ASSERT_EQ(run_script({"install", "1.2.3", stand_in().string()}).status.code, 0);
    if (comes_up) write_file(home.dir / "come-up", "");
    process::Command old_instance;
    old_instance.argv = {"/bin/sleep", "60"};
    auto old = process::spawn(old_instance);
    ASSERT_TRUE(old);

    auto relaunched = run_script({"relaunch", "1.2.3", std::to_string(old->pid())});
    EXPECT_EQ(relaunched.status.code, 0) << relaunched.err;
    EXPECT_EQ(relaunched.out, "Brivet relaunch ready\n");
    // Nothing starts while the old instance runs.
    EXPECT_FALSE(fs::exists(home.dir / "started-args"));
    // The wait that follows also reaps the process. Until then a killed child stays a zombie whose
    // process id still exists, and something watching that id could take it for running.
    old->signal_group(SIGKILL);
    ASSERT_TRUE(old->wait());

    ASSERT_TRUE(wait_for_file(releases() / marker));
    EXPECT_EQ(read_file(home.dir / "started-args"), "--brivet-deployment\n1.2.3\n");
    if (comes_up) {
        EXPECT_FALSE(read_file(releases() / marker).empty());
    } else {
        EXPECT_EQ(read_file(releases() / marker), "Brivet 1.2.3 quit with status 3 before it came up.");
    }
}

INSTANTIATE_TEST_SUITE_P(ComesUpOrNot, RelaunchOutcomeTest, ::testing::Bool());

// The cases share one installation and their damage adds up: the executable is still altered when
// the extra file is planted. The second case therefore also fixes the order of reports, the extra
// file before the wrong checksum.
TEST_F(InstallAppTest, AReleaseThatFailsVerificationIsNeverHandedOver) {
    ASSERT_EQ(run_script({"install", "1.2.3", stand_in().string()}).status.code, 0);
    fs::path installed = releases() / "1.2.3/brivet";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string complaint;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"changed executable",
              [&] {
                  // The release is installed without write permission, so the owner needs it back
                  // before the contents can be changed.
                  fs::permissions(installed, fs::perms::owner_all);
                  write_file(installed, read_file(installed) + "exit 0\n");
              },
              installed.string() + " does not match its checksum."},
             {"planted file", [&] { write_file(releases() / "1.2.3/extra.so", ""); },
              (releases() / "1.2.3/extra.so").string() + " is not part of the release."},
             {"not installed", [] {}, releases().string() + "/9.9.9 is not a folder."},
         }) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // Compared as a string_view because `what` is a plain pointer, and == on two pointers
        // would compare addresses instead of text.
        std::string version = std::string_view(c.what) == "not installed" ? "9.9.9" : "1.2.3";
        // Process 1 runs as long as the system does, so no old instance has to be spawned. The
        // refusal must come at once, without waiting for that process to quit.
        auto relaunched = run_script({"relaunch", version, "1"});
        EXPECT_NE(relaunched.status.code, 0);
        EXPECT_EQ(relaunched.out, "");
        EXPECT_EQ(relaunched.err, c.complaint + "\n");
    }
    EXPECT_FALSE(fs::exists(home.dir / "started-args"));
}

// Checks the same rule at two moments: the relaunch command refuses an open folder directly on its
// error output, while a folder opened after the handover can only be reported through the failed
// marker.
TEST_F(InstallAppTest, AReleasesFolderOthersCanWriteIsRefusedAtRelaunchAndAtStart) {
    ASSERT_EQ(run_script({"install", "1.2.3", stand_in().string()}).status.code, 0);
    write_file(home.dir / "come-up", "");
    const std::string complaint = releases().string() + " can be reached by other users.";
    fs::permissions(releases(), fs::perms::all);
    auto refused = run_script({"relaunch", "1.2.3", "1"});
    EXPECT_NE(refused.status.code, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, complaint + "\n");

    // Opened up between the relaunch and the start: the release is not started.
    fs::permissions(releases(), fs::perms::owner_all);
    process::Command old_instance;
    old_instance.argv = {"/bin/sleep", "60"};
    auto old = process::spawn(old_instance);
    ASSERT_TRUE(old);
    ASSERT_EQ(run_script({"relaunch", "1.2.3", std::to_string(old->pid())}).out, "Brivet relaunch ready\n");
    // Must happen before the kill: once the old instance is gone the start may follow at any
    // moment, and the check could still see the private folder.
    fs::permissions(releases(), fs::perms::all);
    old->signal_group(SIGKILL);
    ASSERT_TRUE(old->wait());
    ASSERT_TRUE(wait_for_file(releases() / ".1.2.3.failed"));
    EXPECT_EQ(read_file(releases() / ".1.2.3.failed"), "Brivet 1.2.3 was not started: " + complaint);
    EXPECT_FALSE(fs::exists(home.dir / "started-args"));
}

// Runs the build command on a small repository, first with a change in it and then clean. The fake
// cmake records its calls, which shows whether a refusal came before any building.
TEST_F(InstallAppTest, OnlyACheckoutWithNothingUncommittedIsBuiltAndInstalled) {
    // A checkout tagged v1.2.3, with the script, and a CMake that "builds" a stand-in.
    const fs::path checkout = home.dir / "checkout";
    // run_script sets no working directory, yet the refusal has to name this checkout, so the
    // script is run from a copy that lies inside it.
    write_file(checkout / "scripts/install-app.mjs", read_file(script));
    write_file(checkout / "CMakeLists.txt", "project(Brivet)\n");
    write_file(checkout / "ui/package.json", "{}\n");
    // The identity is passed on the command line because a commit needs one and the temporary home
    // has no Git settings. A failed assertion in here leaves only the lambda, not the test.
    auto git = [&](std::vector<std::string> args) {
        process::Command command;
        command.argv = {"/usr/bin/git", "-c", "user.name=Test", "-c", "user.email=test@example.test"};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        command.cwd = checkout;
        auto ran = process::run_captured(command);
        ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error());
    };
    git({"init", "-q"});
    git({"add", "-A"});
    git({"commit", "-q", "-m", "Release"});
    git({"tag", "v1.2.3"});
    // Called as `-S source -B folder`, the third argument is -B and the fourth is created as the
    // build folder; called as `--build folder`, it writes the executable there. The final exit 0
    // is needed because the last test fails on a configure call and would otherwise become the
    // status.
    write_file(home.dir / "bin/cmake",
               "#!/bin/sh\n"
               "echo \"$*\" >> \"$HOME/cmake-calls\"\n"
               "[ \"$3\" = -B ] && mkdir -p \"$4\"\n"
               "[ \"$1\" = --build ] && printf '#!/bin/sh\\n' > \"$2/brivet\"\n"
               "exit 0\n");
    fs::permissions(home.dir / "bin/cmake", fs::perms::owner_all);
    // In front of the existing PATH, so this cmake is found first while the other tools stay
    // reachable.
    home.env.set("PATH", (home.dir / "bin").string() + ":" + std::getenv("PATH"));
    const fs::path copied_script = checkout / "scripts/install-app.mjs";
    const std::string refusal = "The desktop checkout " + checkout.string() +
                                " contains uncommitted changes. Commit or move them before building Brivet 1.2.3.\n";

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"a changed source", [&] { write_file(checkout / "CMakeLists.txt", "project(Other)\n"); }},
             {"a new source", [&] { write_file(checkout / "src/new.cpp", "int x;\n"); }},
         }) {
        SCOPED_TRACE(c.what);
        // Both commands are needed to give each case a clean start: reset restores the changed
        // CMakeLists.txt but leaves src/new.cpp, and clean removes the new file but leaves edits
        // to tracked ones.
        git({"reset", "-q", "--hard"});
        git({"clean", "-q", "-fd"});
        c.change();
        auto built = run_script({"build", "1.2.3"}, copied_script);
        EXPECT_NE(built.status.code, 0);
        EXPECT_EQ(built.err, refusal);
        EXPECT_FALSE(fs::exists(home.dir / "cmake-calls"));
        EXPECT_FALSE(fs::exists(releases() / "1.2.3"));
    }

    // The last case left src/new.cpp behind, which would make this build a refusal too.
    git({"reset", "-q", "--hard"});
    git({"clean", "-q", "-fd"});
    auto built = run_script({"build", "1.2.3"}, copied_script);
    ASSERT_EQ(built.status.code, 0) << built.err;
    EXPECT_TRUE(built.out.ends_with("Installed Brivet 1.2.3 at " + (releases() / "1.2.3").string() + "\n"));
    EXPECT_TRUE(fs::exists(home.dir / "cmake-calls"));
}

}  // namespace
}  // namespace brivet
