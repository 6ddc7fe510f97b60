/*
 * Pins the exact text the JSON writer produces and what the parser accepts back. Numbers and
 * strings are checked on their own first, then whole documents in both layouts, then written
 * output is fed back into the parser for values that standard JSON cannot hold. The last test
 * bounds the nesting depth. Expected texts are literals, so a changed space, escape or exponent
 * fails here.
 */
#include "foundation/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace foundation::json_text {
namespace {

TEST(JsonTextTest, FormatsDoublesInShortestRoundTripForm) {
  // The pairs around each switch of notation matter most: 0.0001 stays positional while 1e-05
  // takes an exponent, and 9999999999999998.0 stays positional while 1e16 does not. Whole values
  // keep a trailing .0, and negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2.0"},          {0.0001, "0.0001"},     {1e-05, "1e-05"},
      {1e16, "1e+16"},       {9999999999999998.0, "9999999999999998.0"},
      {0.0, "0.0"},          {-0.0, "-0.0"},         {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},             {123456.789, "123456.789"},
      {-1.5e-07, "-1.5e-07"}, {1.2345e+20, "1.2345e+20"}, {5e-324, "5e-324"},
      {std::nan(""), "NaN"}, {HUGE_VAL, "Infinity"}, {-HUGE_VAL, "-Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_double(value), text) << text;
}

TEST(JsonTextTest, EscapesEverythingOutsidePrintableAscii) {
  EXPECT_EQ(quote_string("a\"b\\c\n\r\t\b\f"), R"("a\"b\\c\n\r\t\b\f")");
  EXPECT_EQ(quote_string("\x01\x7f"), R"("\u0001\u007f")");
  EXPECT_EQ(quote_string("caf\xc3\xa9"), R"("caf\u00e9")");
  // Surrogate pair: 0x1F3AF - 0x10000 = 0xF3AF, whose upper bits 0x3C give d83c and whose lower
  // ten bits 0x3AF give dfaf.
  EXPECT_EQ(quote_string("\xf0\x9f\x8e\xaf"), R"("\ud83c\udfaf")");  // U+1F3AF above the BMP
}

TEST(JsonTextTest, IndentedAndCompactForms) {
  Json doc = Json::object();
  doc["b"] = Json::array({1, 2.5, nullptr, true});
  doc["a"] = Json::array();
  doc["c"] = Json::object();
  // Members keep insertion order, b before a, unless sort_keys is set; empty containers stay on
  // one line.
  EXPECT_EQ(dump(doc), "{\n  \"b\": [\n    1,\n    2.5,\n    null,\n    true\n  ],\n  \"a\": [],\n  \"c\": {}\n}");
  WriteOptions compact;
  compact.indent = -1;
  compact.sort_keys = true;
  compact.item_separator = ",";
  compact.key_separator = ":";
  EXPECT_EQ(dump(doc, compact), R"({"a":[],"b":[1,2.5,null,true],"c":{}})");
}

TEST(JsonTextTest, ParsesNonFiniteNumbersItWrites) {
  Json doc = Json::array({std::nan(""), HUGE_VAL, -HUGE_VAL, "NaN inside a string"});
  const Json back = parse(dump(doc));
  // NaN compares unequal even to itself, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(back[0].get<double>()));
  EXPECT_EQ(back[1].get<double>(), HUGE_VAL);
  EXPECT_EQ(back[2].get<double>(), -HUGE_VAL);
  EXPECT_EQ(back[3].get<std::string>(), "NaN inside a string");
  // Beyond the double range: malformed, like any other text that is no document.
  EXPECT_THROW(parse("[1e400]"), Json::parse_error);
  EXPECT_THROW(parse("{\"a\": -1e999}"), Json::parse_error);
}

TEST(JsonTextTest, RefusesDocumentsNestedDeeperThanTheLimit) {
  const auto nested = [](int depth, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_NO_THROW(parse(nested(MAX_NESTING_DEPTH, "[", "]")));
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(parse("[\"" + std::string(100000, '[') + "\"]"));
  // One level past the limit tests the boundary; a million levels must end in the same exception,
  // not in an exhausted stack.
  for (const int depth : {MAX_NESTING_DEPTH + 1, 1000000}) {
    EXPECT_THROW(parse(nested(depth, "[", "]")), Json::parse_error) << depth;
    EXPECT_THROW(parse(nested(depth, "{\"a\":", "}")), Json::parse_error) << depth;
  }
}

}  // namespace
}  // namespace foundation::json_text
