#include "korvesta/base/Hash.h"

#include <gtest/gtest.h>

#include <string>

namespace korvesta {
namespace {

TEST(Fnv1a64, matches_reference_values) {
  // Reference values of 64-bit FNV-1a.
  struct Case {
    std::string text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fnv1a64(c.text), c.hash) << c.text;
  }
}

TEST(Fnv1a64, hashes_bytes_above_127_and_embedded_zeros_unsigned) {
  // FNV-1a works on unsigned octets: a byte 0xff must be xored as 255, not as a sign-extended value.
  const std::string high("\xff", 1);
  EXPECT_EQ(fnv1a64(high), (0xcbf29ce484222325ULL ^ 0xffULL) * 0x100000001b3ULL);
  const std::string with_zero("a\0b", 3);
  EXPECT_NE(fnv1a64(with_zero), fnv1a64("ab"));
  static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cULL);
}

}  // namespace
}  // namespace korvesta
