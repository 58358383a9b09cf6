#pragma once

// Small float vectors over fixed-size Armadillo columns, with named component properties.
//
// Each property holds closures bound to one element of the vector that contains it. The copy and move
// operations below therefore copy only the column and bind the new vector's properties to its own
// elements: the implicit ones would copy the closures and leave them pointing into the source vector.

#include <armadillo>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace korvesta::math {

// One named component of a math vector.
class property {
 public:
  using setter_type = std::function<void(const float&)>;
  using getter_type = std::function<float()>;
  using reference_getter_type = std::function<float&()>;

  property(setter_type setter, getter_type getter, reference_getter_type reference_getter)
      : setter_(std::move(setter)), getter_(std::move(getter)), reference_getter_(std::move(reference_getter)) {}

  void set(const float& value) const { setter_(value); }
  float get() const { return getter_(); }
  float& ref() const { return reference_getter_(); }

 private:
  setter_type setter_;
  getter_type getter_;
  reference_getter_type reference_getter_;
};

namespace detail {

template <arma::uword N>
using column = typename arma::Col<float>::template fixed<N>;

// Armadillo checks the list length only in debug builds (the project builds it with ARMA_NO_DEBUG,
// where a long list would overrun the column), so the length is checked here in every build.
template <arma::uword N>
column<N> column_from_list(std::initializer_list<float> list) {
  if (list.size() > N) {
    throw std::logic_error("Col::fixed: initialiser list is too long");
  }
  column<N> result(arma::fill::zeros);
  std::copy(list.begin(), list.end(), result.memptr());
  return result;
}

template <arma::uword N, typename T1>
column<N> column_from_expression(const arma::Base<float, T1>& expression) {
  const arma::Mat<float> values(expression.get_ref());
  if (values.n_elem != N) {
    throw std::logic_error("Col::fixed: incompatible number of elements");
  }
  column<N> result;
  std::copy(values.memptr(), values.memptr() + N, result.memptr());
  return result;
}

template <arma::uword N>
property bind_property(column<N>& storage, arma::uword index) {
  return property([&storage, index](const float& value) { storage.memptr()[index] = value; },
                  [&storage, index]() { return storage.memptr()[index]; },
                  [&storage, index]() -> float& { return storage.memptr()[index]; });
}

}  // namespace detail

// Two floats; construction, copies and component access only.
class float2 : public detail::column<2> {
 public:
  using column_type = detail::column<2>;

  float2() : column_type(arma::fill::zeros), x(bind(0)), y(bind(1)) {}
  // Up to two values, missing ones are 0; a longer list throws std::logic_error.
  float2(std::initializer_list<float> list)
      : column_type(detail::column_from_list<2>(list)), x(bind(0)), y(bind(1)) {}
  float2(const float2& other) : column_type(other), x(bind(0)), y(bind(1)) {}
  float2(float2&& other) : float2(static_cast<const float2&>(other)) {}
  ~float2() = default;

  float2& operator=(const float2& other) {
    column_type::operator=(other);
    return *this;
  }
  float2& operator=(float2&& other) { return *this = static_cast<const float2&>(other); }
  float2& operator=(std::initializer_list<float> list) {
    column_type::operator=(detail::column_from_list<2>(list));
    return *this;
  }

  property x;
  property y;

 private:
  property bind(arma::uword index) { return detail::bind_property<2>(*this, index); }
};

// Three floats with Armadillo's arithmetic; an Armadillo expression of three elements converts to it.
class float3 : public detail::column<3> {
 public:
  using column_type = detail::column<3>;

  float3() : column_type(arma::fill::zeros), x(bind(0)), y(bind(1)), z(bind(2)) {}
  // Up to three values, missing ones are 0; a longer list throws std::logic_error.
  float3(std::initializer_list<float> list)
      : column_type(detail::column_from_list<3>(list)), x(bind(0)), y(bind(1)), z(bind(2)) {}
  template <typename T1>
  float3(const arma::Base<float, T1>& expression)
      : column_type(detail::column_from_expression<3>(expression)), x(bind(0)), y(bind(1)), z(bind(2)) {}
  float3(const float3& other) : column_type(other), x(bind(0)), y(bind(1)), z(bind(2)) {}
  float3(float3&& other) : float3(static_cast<const float3&>(other)) {}
  ~float3() = default;

  float3& operator=(const float3& other) {
    column_type::operator=(other);
    return *this;
  }
  float3& operator=(float3&& other) { return *this = static_cast<const float3&>(other); }
  float3& operator=(std::initializer_list<float> list) {
    column_type::operator=(detail::column_from_list<3>(list));
    return *this;
  }

  property x;
  property y;
  property z;

 private:
  property bind(arma::uword index) { return detail::bind_property<3>(*this, index); }
};

// Four floats with Armadillo's arithmetic; an Armadillo expression of four elements converts to it.
class float4 : public detail::column<4> {
 public:
  using column_type = detail::column<4>;

  float4() : column_type(arma::fill::zeros), x(bind(0)), y(bind(1)), z(bind(2)), w(bind(3)) {}
  // Up to four values, missing ones are 0; a longer list throws std::logic_error.
  float4(std::initializer_list<float> list)
      : column_type(detail::column_from_list<4>(list)), x(bind(0)), y(bind(1)), z(bind(2)), w(bind(3)) {}
  template <typename T1>
  float4(const arma::Base<float, T1>& expression)
      : column_type(detail::column_from_expression<4>(expression)),
        x(bind(0)),
        y(bind(1)),
        z(bind(2)),
        w(bind(3)) {}
  float4(const float4& other) : column_type(other), x(bind(0)), y(bind(1)), z(bind(2)), w(bind(3)) {}
  float4(float4&& other) : float4(static_cast<const float4&>(other)) {}
  ~float4() = default;

  float4& operator=(const float4& other) {
    column_type::operator=(other);
    return *this;
  }
  float4& operator=(float4&& other) { return *this = static_cast<const float4&>(other); }
  float4& operator=(std::initializer_list<float> list) {
    column_type::operator=(detail::column_from_list<4>(list));
    return *this;
  }

  property x;
  property y;
  property z;
  property w;

 private:
  property bind(arma::uword index) { return detail::bind_property<4>(*this, index); }
};

}  // namespace korvesta::math
