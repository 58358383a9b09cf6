/*
 * Pins down the error type that the framework returns: its numeric codes, its category, the text
 * shown to users and the way a failed expected<> hands its error over. Codes are compared by value
 * and categories by address, since the standard library treats two category objects as equal only
 * if they are the same object.
 */
#include "korvesta/base/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace korvesta {
namespace {

// A given message is returned as it stands, and the category text is used only for an empty one;
// file_error and exception get "Unknown error" there. Whether an Error counts as a failure depends
// on its code, not on its message.
TEST(Error, message_falls_back_to_category_text_only_when_empty) {
  struct Case {
    ErrorCode code;
    std::string message;
    std::string expected;
    bool failure;
  };
  const Case cases[] = {
      {ErrorCode::ok, "", "OK", false},
      {ErrorCode::not_supported_format, "", "Not supported format", true},
      {ErrorCode::file_error, "", "Unknown error", true},
      {ErrorCode::exception, "", "Unknown error", true},
      {ErrorCode::not_found, "Gate x not found: ", "Gate x not found: ", true},
      {ErrorCode::not_supported_format, "Image pixel depth is not supported", "Image pixel depth is not supported",
       true},
  };
  for (const Case& c : cases) {
    const Error error(make_error_code(c.code), c.message);
    EXPECT_EQ(error.get_message(), c.expected) << static_cast<int>(c.code);
    EXPECT_EQ(static_cast<bool>(error), c.failure) << static_cast<int>(c.code);
    EXPECT_EQ(&error.code.category(), &error_category());
  }
}

TEST(Error, default_is_success_and_enum_converts_to_error_code) {
  const Error success;
  EXPECT_FALSE(success);
  EXPECT_EQ(success.code.value(), 0);
  EXPECT_TRUE(success.message.empty());

  const std::error_code code = ErrorCode::data_error;
  EXPECT_EQ(code.value(), 604);
  EXPECT_STREQ(code.category().name(), "Korvesta");
  const Error error(ErrorCode::memory_error, "Memory object is null");
  EXPECT_EQ(error.code.value(), 603);
  EXPECT_EQ(&error.code.category(), &error_category());
}

TEST(Error, category_names_and_values_are_stable) {
  // The numbers are written out so that reordering or renumbering the enum fails here.
  const std::pair<ErrorCode, int> values[] = {
      {ErrorCode::ok, 0},          {ErrorCode::not_supported_format, 300}, {ErrorCode::exception, 400},
      {ErrorCode::system_error, 500}, {ErrorCode::not_found, 602},        {ErrorCode::memory_error, 603},
      {ErrorCode::data_error, 604}, {ErrorCode::file_error, 605},
  };
  for (const auto& [code, value] : values) {
    EXPECT_EQ(make_error_code(code).value(), value);
  }
  EXPECT_EQ(&error_category(), &error_category());
}

// A plain error_code 604 from another category must equal the framework's condition 604. The
// standard categories do not provide this, so it rests on the framework category's own equivalence
// check.
TEST(Error, code_of_other_category_is_equivalent_by_value) {
  const std::error_condition framework_data_error(604, error_category());
  EXPECT_TRUE(std::error_code(604, std::generic_category()) == framework_data_error);
  EXPECT_TRUE(std::error_code(604, std::system_category()) == framework_data_error);
  EXPECT_FALSE(std::error_code(605, std::generic_category()) == framework_data_error);
  EXPECT_TRUE(make_error_code(ErrorCode::data_error) == framework_data_error);
}

TEST(Error, error_message_prefixes_and_formats) {
  EXPECT_EQ(error_message("File %s could not be found or has no certain permissions", "/a/b.db"),
            "Korvesta error: File /a/b.db could not be found or has no certain permissions");
  EXPECT_EQ(error_message("%d of %d", 3, 4), "Korvesta error: 3 of 4");
}

// The limit applies to the formatted text alone: 2000 characters become 1023, and with the
// 16-character prefix the result is 1039 long. A text of exactly 1023 is kept whole.
TEST(Error, error_message_cuts_text_at_1023_characters_before_prefix) {
  const std::string long_text(2000, 'q');
  const std::string message = error_message("%s", long_text.c_str());
  EXPECT_EQ(message, "Korvesta error: " + std::string(1023, 'q'));
  const std::string exact(1023, 'r');
  EXPECT_EQ(error_message("%s", exact.c_str()), "Korvesta error: " + exact);
}

TEST(Expected, failed_value_access_throws_with_the_error) {
  const expected<int> failed = make_unexpected(Error(ErrorCode::not_found, "Could not find profile repository: x"));
  ASSERT_FALSE(failed.has_value());
  try {
    (void)failed.value();
    // Reached only if value() returns; without it the test would pass when nothing is thrown.
    FAIL() << "value() of a failed result must throw";
  } catch (const bad_expected_access& access) {
    EXPECT_EQ(access.error().code.value(), 602);
    EXPECT_EQ(access.error().get_message(), "Could not find profile repository: x");
  }
  const expected<int> good = 5;
  EXPECT_EQ(good.value(), 5);
}

}  // namespace
}  // namespace korvesta
