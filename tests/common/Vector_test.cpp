/*
 * Tests float2, float3 and float4, whose x, y, z and w properties reach into the element storage
 * of the vector itself. The central rule is that a property refers to the vector that contains it,
 * never to the one it was copied or moved from. Copying, moving, assignment and container growth
 * are therefore followed by a check of addresses, in several cases after the source is destroyed.
 * The remaining tests cover initialiser lists, writes through properties and conversion from
 * Armadillo expressions.
 */
#include "korvesta/base/Vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvesta::math {
namespace {

// Compares addresses rather than values, because a property bound to another vector with equal
// values would pass a comparison of values. The requires checks skip z and w for types that lack
// them.
template <typename V>
void expect_bound_to_itself(const V& v) {
  // Every property reaches an element of the vector that contains it.
  const float* first = v.memptr();
  EXPECT_EQ(&v.x.ref(), first + 0);
  EXPECT_EQ(&v.y.ref(), first + 1);
  if constexpr (requires { v.z; }) {
    EXPECT_EQ(&v.z.ref(), first + 2);
  }
  if constexpr (requires { v.w; }) {
    EXPECT_EQ(&v.w.ref(), first + 3);
  }
}

template <typename V>
class MathVector : public ::testing::Test {};

using VectorTypes = ::testing::Types<float2, float3, float4>;
TYPED_TEST_SUITE(MathVector, VectorTypes);

TYPED_TEST(MathVector, copy_binds_properties_to_its_own_elements) {
  // The original lives on the heap so that it can be destroyed while the copy is still in use.
  auto original = std::make_unique<TypeParam>(TypeParam{1.0f, 2.0f});
  TypeParam copy(*original);
  expect_bound_to_itself(copy);
  copy.x.set(10.0f);
  EXPECT_EQ(original->x.get(), 1.0f);
  EXPECT_EQ(copy[0], 10.0f);

  original.reset();
  // With the original gone, this write and the reads below work only if the copy's properties use
  // its own elements.
  copy.y.set(20.0f);
  EXPECT_EQ(copy.y.get(), 20.0f);
  EXPECT_EQ(copy[1], 20.0f);
  EXPECT_EQ(copy.x.get(), 10.0f);
}

TYPED_TEST(MathVector, move_binds_properties_to_its_own_elements) {
  auto source = std::make_unique<TypeParam>(TypeParam{3.0f, 4.0f});
  TypeParam moved(std::move(*source));
  source.reset();
  expect_bound_to_itself(moved);
  EXPECT_EQ(moved.x.get(), 3.0f);
  moved.y.ref() = 7.0f;
  EXPECT_EQ(moved[1], 7.0f);
}

TYPED_TEST(MathVector, assignment_copies_values_and_keeps_own_bindings) {
  auto source = std::make_unique<TypeParam>(TypeParam{5.0f, 6.0f});
  TypeParam target;
  // The target already exists, so this runs the assignment operator and not a constructor. Values
  // are taken over, but the properties stay with the target.
  target = *source;
  expect_bound_to_itself(target);
  target.x.set(50.0f);
  EXPECT_EQ(source->x.get(), 5.0f);

  TypeParam moved_into;
  moved_into = std::move(*source);
  source.reset();
  expect_bound_to_itself(moved_into);
  EXPECT_EQ(moved_into.y.get(), 6.0f);

  // Self-assignment through a second name must keep both the values and the bindings. x is still
  // 5, since the 50 above went to target alone.
  TypeParam& alias = moved_into;
  moved_into = alias;
  EXPECT_EQ(moved_into.x.get(), 5.0f);
  expect_bound_to_itself(moved_into);
}

TYPED_TEST(MathVector, vectors_in_a_growing_container_stay_self_bound) {
  // No capacity is reserved, so the vector reallocates several times and its elements change
  // address. The checks wait until the growth is over.
  std::vector<TypeParam> values;
  for (int i = 0; i < 100; ++i) {
    values.push_back(TypeParam{static_cast<float>(i)});
  }
  for (int i = 0; i < 100; ++i) {
    expect_bound_to_itself(values[static_cast<std::size_t>(i)]);
    EXPECT_EQ(values[static_cast<std::size_t>(i)].x.get(), static_cast<float>(i));
  }
}

TYPED_TEST(MathVector, short_lists_fill_zeros_and_long_lists_throw) {
  const TypeParam empty{};
  for (arma::uword i = 0; i < empty.n_elem; ++i) {
    EXPECT_EQ(empty[i], 0.0f);
  }
  const TypeParam single{3.0f};
  EXPECT_EQ(single.x.get(), 3.0f);
  EXPECT_EQ(single.y.get(), 0.0f);

  // Builds a list one element too long for the type under test. The lambda delays the construction
  // until the call inside the try block.
  auto too_long = [] {
    if constexpr (std::is_same_v<TypeParam, float2>) {
      return TypeParam{1.0f, 2.0f, 3.0f};
    } else if constexpr (std::is_same_v<TypeParam, float3>) {
      return TypeParam{1.0f, 2.0f, 3.0f, 4.0f};
    } else {
      return TypeParam{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    }
  };
  try {
    (void)too_long();
    FAIL() << "a list longer than the vector must throw";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Col::fixed: initialiser list is too long");
  }

  TypeParam assigned{9.0f, 9.0f};
  // The extra parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_THROW((assigned = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}), std::logic_error);
  // A shorter list also clears the rest: y becomes 0 and does not keep an earlier value.
  assigned = {1.0f};
  EXPECT_EQ(assigned.x.get(), 1.0f);
  EXPECT_EQ(assigned.y.get(), 0.0f);
}

TEST(Float2, components_by_property_and_column_agree) {
  const float2 v{1.0f, 2.0f};
  EXPECT_EQ(v.x.get(), 1.0f);
  EXPECT_EQ(v.y.get(), 2.0f);
  EXPECT_NE(&v.x.ref(), &v.y.ref());
  // v is const, yet ref() gives write access, so const on the vector does not protect its elements
  // from writes through a property.
  v.x.ref() = 4096.0f;
  EXPECT_EQ(v.x.get(), 4096.0f);
  EXPECT_EQ(v[0], 4096.0f);
  float2 scaled{0.0f, 0.0f};
  scaled.y.ref() = 2.0f;
  scaled.x.ref() *= 3.0f;
  scaled.y.ref() *= 3.0f;
  EXPECT_EQ(scaled[0], 0.0f);
  EXPECT_EQ(scaled[1], 6.0f);
}

TEST(Float3, property_writes_reach_the_column) {
  float3 v{0.2125f, 0.7154f};
  EXPECT_EQ(v.z.get(), 0.0f);
  v.z.set(0.0721f);
  // Property and column share one element, so the value is copied unchanged and exact comparison
  // works, in both directions.
  EXPECT_EQ(v(2), 0.0721f);
  v(0) = 0.5f;
  EXPECT_EQ(v.x.get(), 0.5f);
}

TEST(Float3, armadillo_arithmetic_converts_back_with_size_check) {
  const float3 a{1.0f, 2.0f, 3.0f};
  const float3 b{0.5f, 0.5f, 0.5f};
  // The expression converts back to float3: x = 1 + 0.5 * 2 = 2 and z = 3 + 0.5 * 2 = 4.
  const float3 sum = a + b * 2.0f;
  expect_bound_to_itself(sum);
  EXPECT_EQ(sum.x.get(), 2.0f);
  EXPECT_EQ(sum.z.get(), 4.0f);
  float3 assigned;
  // Armadillo's % multiplies element by element, so y = 2 * 0.5 = 1.
  assigned = a % b;
  EXPECT_EQ(assigned.y.get(), 1.0f);
  const float4 four{1.0f, 2.0f, 3.0f, 4.0f};
  // The sum has four elements, and converting it to a float3 throws instead of dropping the last
  // one.
  EXPECT_THROW(float3{four + four}, std::logic_error);
  const float4 scaled = four * 0.5f;
  EXPECT_EQ(scaled.w.get(), 2.0f);
}

}  // namespace
}  // namespace korvesta::math
