/*
 * Ties the library's ErrorCode values to std::error_code through one category object and builds
 * the texts that errors carry. An Error's own message wins; the category's generic text is the
 * fallback when that message is empty.
 */
#include "korvesta/base/Error.h"

#include <cstdarg>
#include <cstdio>

namespace korvesta {

const char* ErrorCategory::name() const noexcept { return "Korvesta"; }

std::string ErrorCategory::message(int value) const {
  switch (value) {
    case static_cast<int>(ErrorCode::ok):
      return "OK";
    case static_cast<int>(ErrorCode::not_supported_format):
      return "Not supported format";
    // Codes without a case above share this text, so their detail has to travel in the Error's own
    // message.
    default:
      return "Unknown error";
  }
}

std::error_condition ErrorCategory::default_error_condition(int value) const noexcept {
  return std::error_category::default_error_condition(value);
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
  return code.value() == condition;
}

bool ErrorCategory::equivalent(int value, const std::error_condition& condition) const noexcept {
  return std::error_category::equivalent(value, condition);
}

const ErrorCategory& error_category() {
  // Standard error codes compare categories by address, so every code has to refer to this one
  // object, built on first use.
  static const ErrorCategory category;
  return category;
}

std::error_code make_error_code(ErrorCode value) {
  return {static_cast<int>(value), error_category()};
}

std::string Error::get_message() const {
  if (!message.empty()) {
    return message;
  }
  return code.category().message(code.value());
}

std::string error_message(const char* format, ...) {
  // vsnprintf cuts the text at 1023 characters and always writes the terminating zero.
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return std::string("Korvesta error: ") + buffer;
}

}  // namespace korvesta
