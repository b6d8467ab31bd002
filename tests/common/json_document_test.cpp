/*
 * Holds two JSON readers against each other: a one-pass reader that may decline a text, and a
 * general one that explains its refusals. Fixed rows pin what both accept, what is left to the
 * general reader and what both refuse, and a seeded mutation run then looks for disagreements
 * nobody listed. Values are compared by same(), which is stricter than the == of Json, so a number
 * read as another type counts as a difference.
 */
#include "common/json_document.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

namespace brivet::json {
namespace {

// Equal values of equal types all the way down: 1, 1u and 1.0 compare equal
// as Json, but the readers of the commands tell them apart.
bool same(const Json& a, const Json& b) {
    // Has to come first: the cases below read b as the type found in a.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!same(a[i], b[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            // Walks both objects in step, so the members must also come out in the same order. The
            // equal sizes checked above keep y from running past its end.
            for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
                if (x.key() != y.key() || !same(x.value(), y.value())) return false;
            }
            return true;
        }
        case Json::value_t::number_float:
            // Compares bits because 0.0 == -0.0 holds, so a lost minus sign would go unnoticed
            // with ==.
            return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        default: return a == b;
    }
}

// nested(2) gives "[[]]". The tests use it at the depth limit: 512 levels are read, 513 refused.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Writes {"k0":0,"k1":1,...}. With repeat_last the final member is named k3 again, which is a
// duplicate only from five members up: object_of(40, true) ends in "k3":39.
std::string object_of(int members, bool repeat_last) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        text +=
            (i ? ",\"k" : "\"k") + std::to_string(repeat_last && i == members - 1 ? 3 : i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

TEST(JsonDocument, TheOnePassReaderReadsWhatTheGeneralReaderReads) {
    struct Case {
        std::string text;
        bool one_pass;  // false: refused by the one-pass reader, left to the general one
    };
    // 18446744073709551615 is the largest unsigned 64-bit value and -9223372036854775809 lies one
    // below the smallest signed one, so the rows sit on both sides of where integers turn into
    // doubles.
    for (const auto& c : std::initializer_list<Case>{
             {"0", true},
             {"-0", true},
             {" [1, -1, 1.5, -0.0, 1E+2, 2e-3] ", true},
             {"18446744073709551615", true},
             {"18446744073709551616", true},  // past 64 bits: a double, as the general reader makes it
             {"-9223372036854775809", true},
             {"123456789012345678901234567890", true},
             {"1e-400", false},  // underflow: the general reader decides
             {R"("a\u0000b\/\ud83d\ude00é\n")", true},
             {R"({"":{"":[]},"x":null,"t":true,"f":false})", true},
             {object_of(40, false), true},  // past the linear duplicate check
             {"\xEF\xBB\xBF{}", false},     // a byte order mark
             {nested(512), true},
         }) {
        SCOPED_TRACE(c.text.substr(0, 60));
        auto general = read_document_explained(c.text);
        ASSERT_TRUE(general) << general.error();
        auto own = read_document(c.text);
        ASSERT_EQ(own.has_value(), c.one_pass);
        if (own) {
            EXPECT_TRUE(same(*own, *general)) << own->dump() << " against " << general->dump();
        }
        // Must hold for the rows the one-pass reader declines too, so parse_strict has to give the
        // general reader's value there.
        EXPECT_TRUE(same(parse_strict(c.text).value(), *general));
    }
}

TEST(JsonDocument, BothReadersRefuseTheSameFaults) {
    // The texts with a NUL byte carry an explicit length. Without it the string would end at the
    // NUL, and "{}\0garbage" would shrink to a valid "{}". 1e400 overflows and is refused by both,
    // unlike the underflowing 1e-400 above.
    for (const std::string& text : {
             std::string(R"({"a":1,"a":2})"),
             object_of(40, true),
             nested(513),
             std::string("[1,]"),
             std::string("01"),
             std::string("1."),
             std::string("-"),
             std::string("+1"),
             std::string(".5"),
             std::string("1e400"),
             std::string(R"("\ud800")"),
             std::string(R"("\udc00x")"),
             std::string("\"tab\there\""),
             std::string("\"\xC0\xAF\""),
             std::string("\"\xED\xA0\x80\""),
             std::string("nul"),
             std::string("[true false]"),
             std::string("{\"a\" 1}"),
             std::string(""),
             std::string("{} {}"),
             std::string("{}\0garbage", 10),
             std::string("{\"a\":1}\0{\"a\":2}", 15),
             std::string("[1]\0", 4),
             std::string("[\"\\x\"]"),
         }) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_FALSE(read_document(text));
        EXPECT_FALSE(read_document_explained(text));
    }
}

TEST(JsonDocument, TheReadersAgreeOnMutatedText) {
    const std::string valid =
        R"({"scope":{"workspaceId":"w 1","userId":"u","apiOrigin":"https://a.test"},"n":[0,-7,18446744073709551615,)"
        R"(-9223372036854775808,1.25,-2.5e-3,1E9],"s":"\u00e9\ud83d\ude00\\\"\/\n","t":true,"f":false,"z":null,)"
        "\"u\":\"\xe2\x82\xac\xf0\x9f\x98\x80\",\"deep\":[[{\"a\":[{}]}]],\"e\":{},\"arr\":[]}";
    // If the unchanged text were refused, the rounds below would mostly compare refusals.
    ASSERT_TRUE(read_document(valid));
    // Mixes JSON punctuation, number and literal letters, control characters and stray UTF-8
    // bytes, so that a single edit can break structure, numbers, escapes or encoding.
    const std::string alphabet = "\"\\{}[],: 019-.eEutfnrl\x80\xc3\xa9\xed\xa0\n\t";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261214);
    // Counts the texts both readers accepted, so the test cannot pass by refusing nearly
    // everything.
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = valid;
        int mutations = 1 + static_cast<int>(random() % 3);
        for (int m = 0; m < mutations; ++m) {
            // The remainder needs a text that is not empty. At most three single bytes are erased
            // per round, so the long starting text never runs out.
            std::size_t at = random() % text.size();
            char byte = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
                case 0: text.erase(at, 1); break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
                case 2: text[at] = byte; break;
                default: {
                    // Copies 1 to 24 bytes, fewer near the end, to a random place. That can repeat
                    // whole members and so produce duplicate keys, which single-byte edits rarely
                    // do.
                    std::size_t length = std::min<std::size_t>(1 + random() % 24, text.size() - at);
                    text.insert(random() % text.size(), text.substr(at, length));
                }
            }
        }
        auto own = read_document(text);
        auto general = read_document_explained(text);
        SCOPED_TRACE(text);
        // If the one-pass reader accepts, the general one must accept with the same value. If both
        // refuse, there is nothing left to compare.
        if (own) {
            ASSERT_TRUE(general) << general.error();
            ASSERT_TRUE(same(*own, *general));
            ++accepted;
        } else if (general) {
            // Only an underflowing exponent is left to the general reader.
            ASSERT_NE(text.find_first_of("eE"), std::string::npos);
        }
    }
    // Some mutations keep the text valid (white space, digits, text inside strings).
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace brivet::json
