#pragma once

// What git would answer about one repository to the questions a sync asks
// of it (the files at HEAD, the configurations they hold, the last commit of
// each, whether every version carries its tag), read through one
// `git cat-file --batch` instead of a process per question.
//
// Only answers that are exactly git's are given: a repository that is not
// plain (history rewritten through grafts or replacements, a shallow clone,
// configuration beyond git's core settings, merges, packed tags, anything
// git would refuse or print quoted) gets no answer to that question, and its
// git is asked the usual way, reporting what it reports.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brivet_versions/git.hpp"
#include "brivet_versions/head_cache.hpp"
#include "brivet_versions/references.hpp"
#include "common/json.hpp"

namespace brivet::brivet_versions {

struct RepositorySurvey {
    std::filesystem::path repository;
    HeadIdentity head;                                  // taken before git was asked
    std::optional<TagsIdentity> tags;                   // the same
    std::optional<std::vector<std::string>> files;      // as `git ls-tree --name-only HEAD` lists them
    std::map<std::string, Json> configurations;         // file -> its configuration at HEAD
    std::map<std::string, std::string> revisions;       // file -> the last commit that changed it
    std::map<std::string, HeadCache::Tagged> tagged;    // file -> every version carries its tag
};

// Nothing when the references cannot vouch for an answer or git cannot be
// asked. Touches no cache: it may run on any thread.
std::optional<RepositorySurvey> survey_repository(const Git& git, const std::filesystem::path& repository,
                                                  std::chrono::steady_clock::time_point deadline);

// Keeps the answers, under the identities they were read under.
void remember_survey(HeadCache& cache, RepositorySurvey survey);

}  // namespace brivet::brivet_versions
