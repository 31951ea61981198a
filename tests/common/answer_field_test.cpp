// The one-field rule of typed answers.
#include <gtest/gtest.h>

#include "common/answer_field.h"

// One row of the table: the line given to FirstField, the field it should return, and whether the
// rest it leaves holds anything but blanks.
struct FieldCase {
  const char* line;
  const char* field;
  bool extra;  // something other than blanks follows the field
};

class FirstField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FirstField, ReadsOneField) {
  std::string rest;
  EXPECT_EQ(common::FirstField(GetParam().line, &rest), GetParam().field);
  // The rest is checked only for some non-blank character, not for its exact text, so "a," and
  // "a,b" both just need extra set.
  EXPECT_EQ(rest.find_first_not_of(' ') != std::string::npos, GetParam().extra) << "rest: " << rest;
}

// Blanks around a field go but inner ones stay, a comma ends an unquoted field, quotes are removed
// and keep a comma inside, and a quote never closed runs to the end of the line.
INSTANTIATE_TEST_SUITE_P(Lines, FirstField,
                         ::testing::Values(FieldCase{"", "", false}, FieldCase{"   abc  ", "abc", false},
                                           FieldCase{"a b", "a b", false}, FieldCase{"a,b", "a", true},
                                           FieldCase{"a,", "a", true}, FieldCase{"\"x, y\"", "x, y", false},
                                           FieldCase{"  \"x\"  ", "x", false}, FieldCase{"\"x\" y", "x", true},
                                           FieldCase{"\"open", "open", false}));
