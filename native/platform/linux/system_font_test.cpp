/*
 * Checks how the size is cut from a font setting and how the family is quoted, on plain strings
 * without GTK's live settings.
 */
#include "system_font.hpp"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

TEST(SystemFont, TheFamilyIsTheSettingWithoutItsSize) {
  const struct {
    const char* setting;
    const char* family;
  } cases[] = {
      {"Cantarell 11", "Cantarell"},
      {"Noto Sans CJK SC 10", "Noto Sans CJK SC"},
      {"Sans", "Sans"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(system_font_family(c.setting), c.family) << c.setting;
}

TEST(SystemFont, TheStyleSheetQuotesTheFamilySoNothingInItLeavesTheString) {
  EXPECT_EQ(system_font_style_sheet("Cantarell"), ":root{--ui-font:\"Cantarell\"}");
  EXPECT_EQ(system_font_style_sheet("思源黑体"), ":root{--ui-font:\"思源黑体\"}");
  // The inner quote gains a backslash, so the brace after it stays text.
  EXPECT_EQ(system_font_style_sheet("A\"}body{color:red"), ":root{--ui-font:\"A\\\"}body{color:red\"}");
  // The backslash is doubled and the newline becomes "\a" plus its closing space.
  EXPECT_EQ(system_font_style_sheet("A\\\nB"), ":root{--ui-font:\"A\\\\\\a B\"}");
  EXPECT_EQ(system_font_style_sheet(""), "");
}

}  // namespace
}  // namespace quorvel::platform
