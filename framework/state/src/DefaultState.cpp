/*
 * Hands out one shared immutable State, built on first call.
 */
#include "korvesta/framework/state/DefaultState.h"

namespace korvesta {

const State& default_state() {
  static const State state;
  return state;
}

}  // namespace korvesta
