#pragma once

// The settings document handed to the sibling LUT generator: the whole State as JSON text,
// {"state": {...}}, in the key order, number forms and class-version members the generator reads.
// The document is write-only here.

#include <memory>
#include <ostream>

#include "korvesta/base/Error.h"
#include "korvesta/framework/state/State.h"

namespace korvesta {

namespace platform {
class User;
}  // namespace platform

// Binds the profile references of a copy of `state` against `user`'s storages (a failed binding
// still writes the copy as the binding left it) and writes the copy to `out`, then flushes it.
// The document is built in memory first, so `out` receives either the whole text or nothing.
// Code 0 after a complete write; file_error (605) when the stream does not take the text (not
// open, disk full, closed pipe); exception (400) with the exception's text when building the
// document throws, with nothing written.
Error write_state_json(const State& state, std::ostream& out, const std::shared_ptr<platform::User>& user);

}  // namespace korvesta
