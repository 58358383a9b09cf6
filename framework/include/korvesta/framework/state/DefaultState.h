#pragma once

// The process-wide default State: the source of every parameter default and range the contexts
// show. Built by the first call (concurrent first calls wait for that one construction), read-only
// afterwards, destroyed at exit.

#include "korvesta/framework/state/State.h"

namespace korvesta {

const State& default_state();

}  // namespace korvesta
