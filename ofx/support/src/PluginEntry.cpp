// The C entry points of a plug-in binary. This file is compiled into each bundle's shared library (see
// korvesta_ofx_bundle), whose version script exports these symbols and nothing else.
#include "ofxs/PluginEntry.h"

#define KORVESTA_OFX_EXPORT extern "C" __attribute__((visibility("default")))

KORVESTA_OFX_EXPORT OfxStatus OfxSetHost(const OfxHost* host) {
  OFX::Private::setHost(const_cast<OfxHost*>(host));
  return kOfxStatOK;
}

KORVESTA_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return OFX::Private::pluginCount(); }

KORVESTA_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return OFX::Private::pluginAt(nth); }
