#pragma once
// Behind the exported entry points (src/PluginEntry.cpp, compiled into each plug-in binary).

#include "ofxCore.h"

namespace OFX::Private {
int pluginCount();
OfxPlugin* pluginAt(int nth);
void setHost(OfxHost* host);
}  // namespace OFX::Private
