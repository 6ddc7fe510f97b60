/*
 * Checks that sort keys rank digit runs by value and ignore letter case, and that a leading tilde
 * becomes the home folder in both string types.
 */
#include "foundation/natural_sort.hpp"

#include <QDir>
#include <gtest/gtest.h>

#include "foundation/user_paths.hpp"

namespace foundation {
namespace {

TEST(NaturalSortKeyTest, OrdersDigitRunsByValueAndTextCaseFolded) {
  const std::pair<const char*, const char*> ascending[] = {
      {"GH9.mp4", "gh10.MP4"},
      {"a2", "a10"},
      {"a", "a1"},
      {"1", "a"},  // the leading non-digit run is empty
      {"apple", "Banana"},
      {"x99999999999999999999999999", "x100000000000000000000000000"},  // beyond 64 bits
      {"x\xd9\xa3", "x10"},                                             // ARABIC-INDIC THREE
      {"run 2/b.mp4", "run 10/a.mp4"},
  };
  for (const auto& [lower, higher] : ascending) {
    EXPECT_LT(natural_sort_key(lower), natural_sort_key(higher)) << lower << " < " << higher;
    // Testing the reverse direction as well catches a comparison that calls both sides smaller.
    EXPECT_FALSE(natural_sort_key(higher) < natural_sort_key(lower)) << higher;
  }
  // Leading zeros do not count, so these names tie instead of having a fixed order.
  EXPECT_EQ(natural_sort_key("clip01.mp4"), natural_sort_key("clip1.mp4"));
  EXPECT_EQ(natural_sort_key("\xc3\x84RGER.mov"), natural_sort_key("\xc3\xa4rger.MOV"));
}

TEST(ExpandUserTest, ReplacesOnlyALeadingTilde) {
  const QString home = QDir::homePath();
  EXPECT_EQ(expand_user(QStringLiteral("~")), home);
  EXPECT_EQ(expand_user(QStringLiteral("~/videos/run.mp4")), home + "/videos/run.mp4");
  EXPECT_EQ(expand_user(std::string("~/a")), (home + "/a").toStdString());
  // A tilde counts only when alone or directly before a slash, so "~user/x" stays as it is.
  for (const char* unchanged : {"a/~/b", "~user/x", "", "/abs/path"}) {
    EXPECT_EQ(expand_user(std::string(unchanged)), unchanged);
  }
}

}  // namespace
}  // namespace foundation
