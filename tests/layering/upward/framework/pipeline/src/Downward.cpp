// A framework file that uses the layers below it only.
#include "korvesta/base/Log.h"
#include "korvesta/framework/state/State.h"
#include "korvesta/gpu/Kernel.h"
