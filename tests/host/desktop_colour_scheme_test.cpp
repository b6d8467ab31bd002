#include "host/desktop_colour_scheme.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <string_view>

namespace brivet::host {
namespace {

struct Case {
    std::string_view text;  // a GVariant in its text form
    bool dark;
};

TEST(DesktopColourScheme, OnlyPreferDarkReadsAsDarkHoweverWrapped) {
    for (const auto& c : std::initializer_list<Case>{
             {"uint32 1", true},
             {"<uint32 1>", true},
             {"<<uint32 1>>", true},
             {"uint32 0", false},
             {"uint32 2", false},
             {"<uint32 7>", false},
             {"int32 1", false},
             {"<'dark'>", false},
             {"<true>", false},
         }) {
        SCOPED_TRACE(c.text);
        GVariant* value = g_variant_parse(nullptr, std::string(c.text).c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(value, nullptr);
        g_variant_ref_sink(value);
        EXPECT_EQ(portal_prefers_dark(value), c.dark);
        g_variant_unref(value);
    }
    EXPECT_FALSE(portal_prefers_dark(nullptr));
}

}  // namespace
}  // namespace brivet::host
