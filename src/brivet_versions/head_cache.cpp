#include "brivet_versions/head_cache.hpp"

namespace brivet::brivet_versions {

namespace fs = std::filesystem;

HeadCache::Entry& HeadCache::entry(const fs::path& repository, const HeadIdentity& head) {
    auto found = entries_.find(repository);
    if (found != entries_.end() && found->second.head == head) return found->second;
    if (found == entries_.end() && entries_.size() >= max_entries) entries_.clear();
    Entry& fresh = entries_[repository];
    fresh = Entry{};
    fresh.head = head;
    return fresh;
}

HeadCache::Entry* HeadCache::existing(const fs::path& repository, const HeadIdentity& head) {
    auto found = entries_.find(repository);
    if (found == entries_.end() || !(found->second.head == head)) return nullptr;
    return &found->second;
}

const Json* HeadCache::configuration(const fs::path& repository, const HeadIdentity& head, const std::string& file) {
    Entry* known = existing(repository, head);
    if (!known) return nullptr;
    auto found = known->configurations.find(file);
    return found == known->configurations.end() ? nullptr : &found->second;
}

void HeadCache::remember_configuration(const fs::path& repository, const HeadIdentity& head, const std::string& file,
                                       Json configuration) {
    entry(repository, head).configurations.insert_or_assign(file, std::move(configuration));
}

const std::vector<std::string>* HeadCache::files(const fs::path& repository, const HeadIdentity& head) {
    Entry* known = existing(repository, head);
    return known && known->files ? &*known->files : nullptr;
}

void HeadCache::remember_files(const fs::path& repository, const HeadIdentity& head, std::vector<std::string> files) {
    entry(repository, head).files = std::move(files);
}

const std::string* HeadCache::revision(const fs::path& repository, const HeadIdentity& head, const std::string& file) {
    Entry* known = existing(repository, head);
    if (!known) return nullptr;
    auto found = known->revisions.find(file);
    return found == known->revisions.end() ? nullptr : &found->second;
}

void HeadCache::remember_revision(const fs::path& repository, const HeadIdentity& head, const std::string& file,
                                  std::string revision) {
    entry(repository, head).revisions.insert_or_assign(file, std::move(revision));
}

const HeadCache::Tagged* HeadCache::tagged(const fs::path& repository, const HeadIdentity& head,
                                           const TagsIdentity& tags, const std::string& file) {
    Entry* known = existing(repository, head);
    if (!known || !known->tags || !(*known->tags == tags)) return nullptr;
    auto found = known->tagged.find(file);
    return found == known->tagged.end() ? nullptr : &found->second;
}

void HeadCache::remember_tagged(const fs::path& repository, const HeadIdentity& head, TagsIdentity tags,
                                const std::string& file, Tagged tagged) {
    Entry& known = entry(repository, head);
    if (!known.tags || !(*known.tags == tags)) {
        known.tags = std::move(tags);
        known.tagged.clear();
    }
    known.tagged.insert_or_assign(file, std::move(tagged));
}

void HeadCache::remember_commit(const fs::path& repository, const HeadIdentity& before, HeadIdentity after,
                                TagsIdentity tags, const std::string& file, Json configuration, Tagged tagged) {
    Entry now;
    if (Entry* known = existing(repository, before)) {
        now.files = std::move(known->files);
        now.configurations = std::move(known->configurations);
        now.revisions = std::move(known->revisions);
    }
    now.head = std::move(after);
    now.configurations.insert_or_assign(file, std::move(configuration));
    now.revisions.insert_or_assign(file, tagged.revision);
    now.tags = std::move(tags);
    now.tagged.insert_or_assign(file, std::move(tagged));
    if (!entries_.contains(repository) && entries_.size() >= max_entries) entries_.clear();
    entries_.insert_or_assign(repository, std::move(now));
}

}  // namespace brivet::brivet_versions
