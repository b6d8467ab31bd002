#include "host/desktop_font.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace brivet::host {
namespace {

struct FontCase {
    std::string_view gtk_font_name;
    std::string_view script;
};

TEST(DesktopFont, NamesTheSettingsFamiliesToTheStyleSheet) {
    for (const auto& c : std::initializer_list<FontCase>{
             {"Cantarell 11",
              R"(document.documentElement.style.setProperty('--brivet-desktop-font', "\"Cantarell\"");)"},
             {"Sans 10", R"(document.documentElement.style.setProperty('--brivet-desktop-font', "\"Sans\"");)"},
             // Style, weight and size are Pango's, not part of the family.
             {"Noto Sans Bold Italic 10",
              R"(document.documentElement.style.setProperty('--brivet-desktop-font', "\"Noto Sans\"");)"},
             // Pango's comma-separated families stay a list, in order.
             {"Inter,  Noto Sans, 11",
              R"(document.documentElement.style.setProperty('--brivet-desktop-font', "\"Inter\", \"Noto Sans\"");)"},
             // A quote or backslash in a name can neither end the CSS string nor the script's.
             {R"(Evil"); alert(1); // 10)",
              R"(document.documentElement.style.setProperty('--brivet-desktop-font', "\"Evil\\\"); alert(1); //\"");)"},
             // No family: the style sheet keeps its own default.
             {"", ""},
             {"12", ""},
         }) {
        SCOPED_TRACE(c.gtk_font_name);
        EXPECT_EQ(desktop_font_script(c.gtk_font_name), c.script);
    }
}

}  // namespace
}  // namespace brivet::host
