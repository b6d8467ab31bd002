// The store file: where it lives, what it reads and refuses, and how it is
// replaced.

#include "projects/store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dead_process.hpp"
#include "support/fifo.hpp"
#include "support/files.hpp"
#include "support/flush_watch.hpp"
#include "support/temp_dir.hpp"

namespace brivet::projects {
namespace {

namespace fs = std::filesystem;

// Runs the store's path, load and save functions on real files in temporary directories. A test
// writes a file or builds a record in memory, calls load or save, then checks the result, the
// exact error sentence and what the folder holds afterwards. Load turns a missing file into an
// empty store but refuses one it cannot read. Save writes a temporary file beside the store,
// renames it into place and flushes the folder, so a failed save leaves the previous content;
// several tests check one stage of that sequence.
constexpr std::string_view unreadable = "Could not read the saved projects.";
constexpr std::string_view too_large = "The project store exceeds its size limit.";

// The user is fixed; tests vary the workspace and the origin, the two parts whose limits are
// checked below.
chat_history::ChatScope scope(std::string workspace = "w", std::string origin = "o") {
    return {std::move(workspace), "u", std::move(origin)};
}

// The id is in upper case without dashes, so every text built from this also exercises the reading
// of other UUID forms. The extra text goes after the last member and has to bring its own leading
// comma.
std::string project_text(std::string_view extra = "") {
    return R"({"id":"0A1B2C3D4E5F60718293A4B5C6D7E8F9","name":"N","description":"","directories":[],)"
           R"("brivetIds":[],"links":[])" +
           std::string(extra) + "}";
}

TEST(ProjectStorePath, HashesTheScopesJsonUnderTheDataDirectory) {
    fs::path data = "/data";
    auto path = store_path(data, scope());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), data / "projects");
    EXPECT_EQ(*path, *store_path(data, scope()));
    // The origin is part of the name, so one workspace and user on two origins have separate
    // stores.
    EXPECT_NE(*path, *store_path(data, scope("w", "o2")));

    const std::string scope_error = "Local chat storage: invalid workspace/user/origin scope";
    // Covers a leading space, a control character, an empty part and lengths one over the limit.
    // The limits themselves, 512 for the workspace and 2048 for the origin, are accepted further
    // down.
    for (const auto& bad : {scope(" w"), scope("w\x01"), scope(std::string(513, 'w')), scope("w", ""),
                            scope("w", std::string(2049, 'o'))}) {
        auto refused = store_path(data, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().sentence, scope_error);
    }
    EXPECT_TRUE(store_path(data, scope(std::string(512, 'w'), std::string(2048, 'o'))));
    // Without a data directory there is no path at all, even for a valid scope.
    EXPECT_EQ(store_path(std::nullopt, scope()).error().sentence, "Application data directory is unavailable.");
}

TEST(ProjectStorePath, NamesTheFileAfterTheSha256OfTheCompactScope) {
    // The digest depends on the key order and on there being no spaces or final newline. A change
    // to any of these gives the file another name, and an existing store would then read as
    // missing, which load reports as empty.
    auto path = store_path(fs::path("/d"), scope());
    // printf '{"workspaceId":"w","userId":"u","apiOrigin":"o"}' | sha256sum
    EXPECT_EQ(path->filename().string(), "4a294f4d782a9552bf0d8eeb305b8e226443619e256b394d90583f977c44a455.json");
}

TEST(ProjectStoreLoad, ReadsRecordsLenientlyExceptForCitations) {
    testing::TempDir dir;
    // Citations are the strict part: a key that would be ignored on a project makes the whole file
    // unreadable here.
    const std::string citation =
        R"({"linkId":"11111111-2222-4333-8444-555555555555","offset":0,"endOffset":4,"sha256":"ab"})";
    struct Case {
        std::string name;
        std::string text;
        bool readable;
    };
    // Projects may carry unknown keys and omit their citations, and a Brivet may omit its working
    // directory, but one that is given must be a UUID. For the unknown citation key, the closing
    // brace is cut off the citation and put back after the added member, so x lands inside the
    // citation object.
    for (
        const auto& c : std::vector<Case>{
            {"empty store", R"({"projects":[],"brivets":{}})", true},
            {"trailing white space", "{\"projects\":[],\"brivets\":{}} \n\t", true},
            {"unknown keys are ignored",
             R"({"v":2,"projects":[)" + project_text(R"(,"colour":"red")") + R"(],"brivets":{}})", true},
            {"citations may be missing", R"({"projects":[)" + project_text() + R"(],"brivets":{}})", true},
            {"citation",
             R"({"projects":[)" + project_text(R"(,"briefCitations":[)" + citation + "]") + R"(],"brivets":{}})", true},
            {"citation with an unknown key",
             R"({"projects":[)" +
                 project_text(R"(,"briefCitations":[)" + citation.substr(0, citation.size() - 1) + R"(,"x":1}])") +
                 R"(],"brivets":{}})",
             false},
            {"no brivets", R"({"projects":[]})", false},
            {"project without links",
             R"({"projects":[{"id":"0a1b2c3d4e5f60718293a4b5c6d7e8f9","name":"N","description":"","directories":[],"brivetIds":[]}],"brivets":{}})",
             false},
            {"duplicate key", R"({"projects":[],"projects":[],"brivets":{}})", false},
            {"capitalised provider",
             R"({"projects":[)" + project_text().substr(0, project_text().size() - 4) +
                 R"([{"id":"11111111-2222-4333-8444-555555555555","provider":"Codex","title":"t","source":{"kind":"url","url":"https://a/"}}]}],"brivets":{}})",
             false},
            {"unknown source kind",
             R"({"projects":[)" + project_text().substr(0, project_text().size() - 4) +
                 R"([{"id":"11111111-2222-4333-8444-555555555555","provider":"codex","title":"t","source":{"kind":"file","url":"https://a/"}}]}],"brivets":{}})",
             false},
            {"working directory may be missing", R"({"projects":[],"brivets":{"b":{"directories":[]}}})", true},
            {"bad uuid", R"({"projects":[],"brivets":{"b":{"directories":[],"workingDirectory":"nope"}}})", false},
            {"text after the record", R"({"projects":[],"brivets":{}} x)", false},
            {"not json", "garbage", false},
        }) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir / "s.json", c.text);
        auto loaded = load(dir / "s.json");
        EXPECT_EQ(loaded.has_value(), c.readable) << (loaded ? "" : loaded.error().sentence);
        if (!loaded) {
            // Every refusal gives the same sentence, whether the JSON or the record is at fault.
            EXPECT_EQ(loaded.error().sentence, unreadable);
        }
    }
}

TEST(ProjectStoreLoad, MissingFileIsTheEmptyStoreAndCreatesNothing) {
    testing::TempDir dir;
    // The parent folder is missing too, and reading must not create it; only a save brings it into
    // being.
    auto loaded = load(dir / "projects" / "none.json");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->projects.empty());
    EXPECT_TRUE(loaded->brivets.empty());
    EXPECT_FALSE(fs::exists(dir / "projects"));
}

TEST(ProjectStoreLoad, AFifoAtTheStoresNameIsRefusedAtOnce) {
    testing::TempDir dir;
    const fs::path fifo = dir / "s.json";
    // Opening a FIFO for reading normally blocks until a writer turns up, so a plain open of this
    // path could hang the program. The load has to refuse it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(
        fifo, O_WRONLY, [&] { EXPECT_EQ(load(fifo).error().sentence, "Could not read the saved projects."); }));
}

TEST(ProjectStoreLoad, ReadsUpToExactlyTheCapAndRefusesOneByteMore) {
    testing::TempDir dir;
    const std::string record = R"({"projects":[],"brivets":{}})";
    // White space after the record is allowed, so padding changes the size and nothing else. The
    // record has 28 bytes; adding the limit less 28 spaces fills the file exactly, and one more
    // space takes it over.
    testing::write_file(dir / "at-cap.json", record + std::string(store_size_limit - record.size(), ' '));
    EXPECT_TRUE(load(dir / "at-cap.json"));
    testing::write_file(dir / "over.json", record + std::string(store_size_limit - record.size() + 1, ' '));
    auto over = load(dir / "over.json");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().sentence, too_large);
}

TEST(ProjectStoreSave, WritesTheCompactFormAndNormalisesIdsWithoutTemporaryFiles) {
    testing::TempDir dir;
    // The input mixes UUID forms: bare upper case, braces and a urn prefix. It also has an unknown
    // project key, no citations, one Brivet without a working directory, and the Brivets out of
    // alphabetical order.
    testing::write_file(
        dir / "projects" / "s.json",
        R"({"projects":[)" + project_text(R"(,"extra":true)") +
            R"(],"brivets":{"zeta":{"directories":[{"id":"{11111111-2222-4333-8444-555555555555}","path":"/srv"}]},)"
            R"("alpha":{"directories":[{"id":"22222222-2222-4333-8444-555555555555","path":"/r","sshHost":"box"}],"workingDirectory":"urn:uuid:22222222-2222-4333-8444-555555555555"}}})");
    auto loaded = load(dir / "projects" / "s.json");
    ASSERT_TRUE(loaded) << loaded.error().sentence;
    ASSERT_TRUE(save(dir / "projects" / "s.json", *loaded));
    // All ids come out in lower case with dashes, the unknown key is gone, missing citations
    // become an empty list and a missing working directory becomes null. Brivets are sorted by
    // name, so alpha comes before zeta.
    EXPECT_EQ(
        testing::read_file(dir / "projects" / "s.json"),
        R"({"projects":[{"id":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","name":"N","description":"","directories":[],)"
        R"("brivetIds":[],"links":[],"briefCitations":[]}],"brivets":{"alpha":{"directories":[{"id":)"
        R"("22222222-2222-4333-8444-555555555555","path":"/r","sshHost":"box"}],"workingDirectory":)"
        R"("22222222-2222-4333-8444-555555555555"},"zeta":{"directories":[{"id":"11111111-2222-4333-8444-555555555555",)"
        R"("path":"/srv"}],"workingDirectory":null}}})");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "projects" / "s.json").c_str(), &info), 0);
    // Only the owner may read or write the replaced file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The store is the only entry left in the folder, so the temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "projects"), fs::directory_iterator()), 1);
}

TEST(ProjectStoreSave, RefusesAnOversizedOrUnencodableRecordAndLeavesTheFile) {
    testing::TempDir dir;
    const fs::path file = dir / "projects" / "s.json";
    testing::write_file(file, R"({"projects":[],"brivets":{}})");
    Projects big;
    Project project;
    project.name = "n";
    // Everything but the description is the fixed frame; size it one byte over the cap.
    Projects probe;
    probe.projects.push_back(project);
    // Measured with an empty description. Each 'd' is encoded as one byte, so the encoded size is
    // this frame plus the description's length.
    std::size_t frame = encode(probe)->size();
    project.description = std::string(store_size_limit - frame + 1, 'd');
    big.projects.push_back(project);
    EXPECT_EQ(save(file, big).error().sentence, too_large);
    // One byte less brings the text to exactly the limit, which is accepted. The file size then
    // equals the limit, so nothing such as a final newline is added after the check.
    big.projects.back().description.pop_back();
    EXPECT_TRUE(save(file, big));
    EXPECT_EQ(fs::file_size(file), store_size_limit);

    Projects bad;
    // The byte 0xFF never occurs in UTF-8, so this path cannot be written as JSON. Refusing is
    // better than replacing the byte, which would store the path of a different file.
    bad.brivets["b"].directories.push_back(Directory{Uuid::random_v4(), "/srv/\xff", std::nullopt});
    // Any text will do here; finding it unchanged shows that encoding fails before the file is
    // touched.
    testing::write_file(file, "before");
    EXPECT_EQ(save(file, bad).error().sentence, "Could not encode projects.");
    EXPECT_EQ(testing::read_file(file), "before");
}

TEST(ProjectStoreSave, AFailedRenameKeepsThePreviousFileAndNoTemporaryFile) {
    testing::TempDir dir;
    // A non-empty folder where the store file should be: the rename over it fails.
    fs::create_directories(dir / "projects" / "s.json" / "inside");
    auto saved = save(dir / "projects" / "s.json", Projects{});
    ASSERT_FALSE(saved);
    // What follows the colon depends on the system's error, so only the fixed start is compared.
    EXPECT_TRUE(saved.error().sentence.starts_with("failed to persist temporary file: ")) << saved.error().sentence;
    EXPECT_TRUE(fs::is_directory(dir / "projects" / "s.json" / "inside"));
    // The folder in the way is the only entry, so the failed save has removed its own temporary
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "projects"), fs::directory_iterator()), 1);
}

TEST(ProjectStoreSave, FlushesTheFolderOnceTheNewFileIsInPlace) {
    testing::TempDir dir;
    const fs::path file = dir / "projects" / "s.json";
    testing::write_file(file, R"({"projects":[],"brivets":{}})");
    Projects changed;
    changed.projects.emplace_back().name = "n";
    // Flushed paths are compared for equality, so the folder is resolved first in case the
    // temporary directory lies behind a symbolic link.
    const fs::path folder = fs::canonical(dir / "projects");
    std::vector<std::string> at_folder_flush;
    {
        // Reads the store at the moment the folder is flushed. A flush before the rename would
        // record the old text here.
        testing::FlushWatch watch([&](const fs::path& flushed) {
            if (flushed == folder) at_folder_flush.push_back(testing::read_file(file));
        });
        ASSERT_TRUE(save(file, changed));
    }
    // Exactly one entry, holding the new text: the folder is flushed once, after the rename.
    // Without that flush a crash could lose the rename although save had reported success.
    EXPECT_EQ(at_folder_flush, std::vector<std::string>{*encode(changed)});
}

TEST(ProjectStoreSave, ClearsTemporaryFilesOfWritersThatDiedOnly) {
    testing::TempDir dir;
    const fs::path folder = dir / "projects";
    auto leftover = [&](const std::string& name) {
        testing::write_file(folder / name, R"({"projects":[)");
        return folder / name;
    };
    // Names the store itself could have made, .tmp and six letters or digits, old enough for the
    // writer to be gone and with no lock on them.
    const auto removed = {testing::changed_an_hour_ago(leftover(".tmpAb3dE9")),
                          testing::changed_an_hour_ago(leftover(".tmp000000"))};
    // A live writer holds its file's lock until the rename, in any process.
    const fs::path held = testing::changed_an_hour_ago(leftover(".tmpHe1dXX"));
    int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open file and not to the process, so save meets it as a conflict
    // even though it runs in the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Each entry misses one condition for removal: it is locked, too new, or wrongly named. The
    // wrong names have five characters after .tmp, seven, a dash among the six, or another pattern
    // altogether.
    const auto kept = {
        held,
        // Made a moment ago: its writer may not have locked it yet.
        leftover(".tmpN3wN3w"),
        // Not the store's temporary names.
        testing::changed_an_hour_ago(leftover(".tmpShort")), testing::changed_an_hour_ago(leftover(".tmpAb3dE9x")),
        testing::changed_an_hour_ago(leftover("notes.tmp")), testing::changed_an_hour_ago(leftover(".tmp-b3dE9"))};
    // The name and age fit, but a directory is not a writer's file and has to stay.
    fs::create_directory(folder / ".tmpD1rD1r");
    testing::changed_an_hour_ago(folder / ".tmpD1rD1r");

    // The clearing happens as part of a save. The holder is closed only afterwards, since closing
    // it drops the lock that protects its file.
    ASSERT_TRUE(save(folder / "s.json", Projects{}));
    ::close(holder);
    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_directory(folder / ".tmpD1rD1r"));
    EXPECT_EQ(testing::read_file(folder / "s.json"), *encode(Projects{}));
}

}  // namespace
}  // namespace brivet::projects
