// A file of the GPU library that reaches up into the framework built on it.
#include "korvesta/base/Log.h"
#include "korvesta/framework/pipeline/Film.h"
