#include "platform/secret_string.hpp"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace brivet {

SecretString::SecretString(std::string_view text) : data_(new char[text.size() + 1]), size_(text.size()) {
    std::memcpy(data_.get(), text.data(), text.size());
    data_[size_] = '\0';
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        wipe();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecretString::~SecretString() { wipe(); }

void SecretString::wipe() noexcept {
    if (data_) OPENSSL_cleanse(data_.get(), size_ + 1);
    data_.reset();
    size_ = 0;
}

SecretString SecretString::take(std::string&& text) {
    SecretString secret(text);
    wipe_string(text);
    return secret;
}

SecretString SecretString::prefixed(std::string_view prefix) const {
    SecretString joined;
    joined.data_.reset(new char[prefix.size() + size_ + 1]);
    joined.size_ = prefix.size() + size_;
    std::memcpy(joined.data_.get(), prefix.data(), prefix.size());
    if (size_ > 0) std::memcpy(joined.data_.get() + prefix.size(), data_.get(), size_);
    joined.data_[joined.size_] = '\0';
    return joined;
}

void wipe_string(std::string& text) noexcept {
    // The bytes past size() may still hold an earlier, longer value.
    text.resize(text.capacity());
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace brivet
