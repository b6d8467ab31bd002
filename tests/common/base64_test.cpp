#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <random>

#include "platform/crypto.hpp"

namespace brivet::base64 {
namespace {

TEST(StrictBase64, DecodesTheCanonicalEncodingOfAnyBytes) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 40; ++length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        SCOPED_TRACE(length);
        EXPECT_EQ(decode_strict(crypto::base64_encode(bytes)), bytes);
    }
    EXPECT_EQ(decode_strict("+/+/"), "\xfb\xff\xbf");
}

TEST(StrictBase64, RefusesEveryOtherSpelling) {
    for (const char* text : {
             "QQ",          // padding left out
             "QQ=",         // padding cut short
             "QR==",        // stray bits under the padding
             "QUF=",        // stray bits under one "="
             "QQ==QQ==",    // padding before the end
             "Q===",        // one symbol cannot make a byte
             "QQ=A",        // "=" followed by a symbol
             "QU\nE=",      // a line break
             "QUE =",       // a space
             "QUJD\n",      // a trailing line break
             "QU-_",        // the URL-safe alphabet
             "QU\xC3\xA9",  // not ASCII
             "====",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode_strict(text), std::nullopt);
    }
}

}  // namespace
}  // namespace brivet::base64
