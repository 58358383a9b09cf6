#include "korvesta/user/profiles/MessagePack.h"

#include <string>

namespace korvesta::platform {
namespace {

using json = nlohmann::json;

// Builds the document through the library's own DOM builder, but stops the decoder before it
// descends past the depth limit: the decoder recurses into every array and map it meets, so a
// hostile buffer of nested one-byte arrays would otherwise exhaust the stack.
class DepthLimitedBuilder {
 public:
  DepthLimitedBuilder(json& result, std::size_t max_depth) : dom_(result, true), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) { return dom_.number_float(value, text); }
  bool string(json::string_t& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool key(json::string_t& value) { return dom_.key(value); }

  bool start_object(std::size_t elements) { return enter() && dom_.start_object(elements); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) { return enter() && dom_.start_array(elements); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (++depth_ > max_depth_) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

std::vector<std::uint8_t> encode_msgpack(const json& document) { return json::to_msgpack(document); }

json decode_msgpack(std::span<const std::uint8_t> bytes, std::size_t max_depth) {
  json result;
  DepthLimitedBuilder builder(result, max_depth);
  const bool done = json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::msgpack, true);
  if (builder.too_deep()) {
    throw json::parse_error::create(
        112, 0, "MessagePack value nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
  }
  if (!done) {
    // The builder throws the decoder's own error; this covers a stop without one.
    throw json::parse_error::create(110, bytes.size(), "incomplete MessagePack value", nullptr);
  }
  return result;
}

}  // namespace korvesta::platform
