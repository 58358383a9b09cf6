/*
 * Holds a list of stream colour spaces with unique ids, finds them by id, name or index, and fills
 * the list with built-in spaces. StreamInputPlugin does the filling in its constructor: the input
 * space mode selects the transform function and decides whether a single table-based space or the
 * longer list is offered. The first space added there also becomes the default.
 */
#include "korvesta/framework/pipeline/StreamInput.h"

#include "korvesta/framework/pipeline/StreamLutTables.h"
#include "korvesta/framework/state/Settings.h"

namespace korvesta::processor {

StreamInput::StreamInput() = default;

StreamInput::~StreamInput() = default;

// An index past the end gives the default space instead of failing. A result of -1 from the find
// methods, converted to std::size_t, is such an index. The reference may dangle once add_stream()
// makes the vector grow.
const KRVS_StreamSpace& StreamInput::get_stream(std::size_t index) const {
  return index < streams_.size() ? streams_[index] : default_space_;
}

std::int64_t StreamInput::find_by_id(const std::string& id) const {
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].id == id) {
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

std::int64_t StreamInput::find_by_name(const std::string& name) const {
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].name == name) {
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

// Only the id has to be unique. Two spaces may share a name, and find_by_name() then returns the
// one added first.
bool StreamInput::add_stream(const KRVS_StreamSpace& space) {
  if (find_by_id(space.id) >= 0) {
    return false;
  }
  streams_.push_back(space);
  return true;
}

// The base is 1 / 0.9, about 1.111. The struct is declared without an initialiser, so each part is
// set here, the log part included. With is_identity at 0, PointwiseChainKernel switches the curves
// on and does not shorten the transform to a copy.
KRVS_StreamSpace_TransformFunc stream_gamma_function() {
  KRVS_StreamSpace_TransformFunc function;
  function.is_identity = 0;
  function.cs_forward_matrix = stream_matrix_transform_identity;
  function.cs_inverse_matrix = stream_matrix_transform_identity;
  KRVS_GammaParameters& gamma = function.cs_params.gamma;
  gamma.enabled = 1;
  gamma.base = 1.0f / 0.9f;
  gamma.lin_side_break = 0.0f;
  gamma.lin_side_coeff = 1.0f;
  gamma.lin_side_offset = 0.0f;
  gamma.lin_side_slope = 1.0f;
  gamma.gamma_side_break = 0.0f;
  function.cs_params.log = {};
  return function;
}

KRVS_StreamSpace_TransformFunc stream_default_function(int input_space_mode) {
  // Mode 1 works in the gamma-adjusted space. Its matrices are the identity: no formula applies
  // them, but a zero matrix would turn any future use into a black frame.
  return input_space_mode == 1 ? stream_gamma_function() : stream_space_transform_func_identity;
}

namespace video {

namespace {

KRVS_StreamSpace make_space(const char* id, const char* name, KRVS_StreamSpace_Type type, bool expandable,
                            const KRVS_StreamSpace_TransformFunc& function) {
  KRVS_StreamSpace space;
  space.type = type;
  space.expandable = expandable ? 1 : 0;
  space.transform_func = function;
  space.transform_lut = stream_space_transform_lut_identity;
  space.id = id;
  space.name = name;
  return space;
}

// A space converted by built-in tables. A missing inverse table is a disabled record, so the input
// transform applies no table for it.
KRVS_StreamSpace make_lut_space(const char* id, const char* name, const KRVS_StreamSpace_TransformFunc& function,
                                StreamLut forward, const StreamLut* inverse) {
  KRVS_StreamSpace space = make_space(id, name, KRVS_ColorSpace, false, function);
  // make_space() starts from the identity table record, so the flag has to be cleared along with
  // setting the tables.
  space.transform_lut.is_identity = 0;
  space.transform_lut.forward = stream_lut_parameters(forward);
  space.transform_lut.inverse = inverse ? stream_lut_parameters(*inverse) : KRVS_LutParameters{};
  return space;
}

// Taking the address of the by-value parameter is fine, because the other overload reads it during
// the call and does not keep the pointer.
KRVS_StreamSpace make_lut_space(const char* id, const char* name, const KRVS_StreamSpace_TransformFunc& function,
                                StreamLut forward, StreamLut inverse) {
  return make_lut_space(id, name, function, forward, &inverse);
}

}  // namespace

StreamInputPlugin::StreamInputPlugin() {
  const int mode = input_space_mode();
  const KRVS_StreamSpace_TransformFunc function = stream_default_function(mode);

  // Adds a space and makes it the default, so each mode needs exactly one call, for its first
  // space.
  auto add_first = [this](const KRVS_StreamSpace& space) {
    add_stream(space);
    set_default_stream(space);
  };

  // Modes 3 and 2 offer one table-based space and return early, so neither the table nor the
  // camera switch below affects them.
  if (mode == 3) {
    add_first(make_lut_space("aces_cct_ap1", "ACEScct (AP1)", function, StreamLut::aces_cct_forward,
                             StreamLut::aces_cct_inverse));
    return;
  }
  if (mode == 2) {
    add_first(make_lut_space("aces_linear", "ACES/linear", function, StreamLut::aces_cct_forward,
                             StreamLut::aces_cct_inverse));
    return;
  }

  add_first(make_space("rec_709_g22", "Rec.709", KRVS_ColorSpace, true, function));
  add_stream(make_space("rec_2020_g22", "Rec.2020", KRVS_ColorSpace, true, function));
  // This space uses the gamma function in whichever mode reaches this point, while its neighbours
  // follow the mode and use the identity function unless the mode is 1.
  add_stream(make_space("apple_gamma", "Apple Gamma 2.0", KRVS_ColorSpace, true, stream_gamma_function()));

  if (lut_spaces_enabled()) {
    add_stream(make_lut_space("aces_cct_ap1", "ACEScct (AP1)", function, StreamLut::aces_cct_forward,
                              StreamLut::aces_cct_inverse));
    add_stream(make_lut_space("dvr_wg_rec709", "DVR WG/Rec709", function, StreamLut::dvr_wg_rec709_forward,
                              StreamLut::dvr_wg_rec709_inverse));
    add_stream(make_lut_space("dvr_wg_intermediate", "DVR WG/Intermediate", function,
                              StreamLut::dvr_wg_intermediate_forward, StreamLut::dvr_wg_intermediate_inverse));
    // No inverse table is given, so the record for that direction is a disabled one.
    add_stream(make_lut_space("cineon_log", "Cineon Film Log", function, StreamLut::cineon_forward, nullptr));
  }

  // The one space here of type KRVS_Camera. The overlay image cache includes the type in its key,
  // so it stores images for this space apart from those of the colour spaces.
  if (camera_input_enabled()) {
    add_stream(make_space("camera", "Choose Camera", KRVS_Camera, true, function));
  }
}

}  // namespace video

}  // namespace korvesta::processor
