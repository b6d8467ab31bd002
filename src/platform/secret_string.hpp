#pragma once

// A key or password held in memory. It can be moved but not silently copied,
// and its bytes are overwritten before the memory goes back to the allocator,
// so a key leaves no readable trace in freed heap blocks. It has no stream
// operator and no formatter on purpose: a secret is passed on, never printed.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brivet {

class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    ~SecretString();

    // Takes the text over and wipes the string it came from (its whole
    // capacity, so an earlier longer value is gone too).
    static SecretString take(std::string&& text);

    // A deliberate copy, for a caller that needs its own.
    SecretString copy() const { return SecretString(view()); }
    // This secret with `prefix` in front, e.g. "Bearer " for a header value.
    SecretString prefixed(std::string_view prefix) const;

    std::string_view view() const { return {data_.get(), size_}; }
    const char* c_str() const { return data_ ? data_.get() : ""; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    bool operator==(const SecretString& other) const { return view() == other.view(); }

private:
    void wipe() noexcept;

    std::unique_ptr<char[]> data_;  // size_ bytes and a terminating NUL
    std::size_t size_ = 0;
};

// Overwrites the string's whole buffer with zeros and empties it.
void wipe_string(std::string& text) noexcept;

}  // namespace brivet
