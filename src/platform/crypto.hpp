#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace brivet::crypto {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// SHA-256 fed piece by piece, for inputs read in chunks.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Lower-case hexadecimal; the hash is used up afterwards.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A random UUID version 4 in its canonical lower-case form.
std::string uuid_v4();

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace brivet::crypto
