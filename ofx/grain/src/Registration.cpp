// The bundle's plug-in list. The tool mask and the option word are build settings of the bundle.
#include "korvesta/ofx/grain/Factory.h"

#ifndef KORVESTA_TOOL_MASK
#error "the bundle's build sets KORVESTA_TOOL_MASK"
#endif
#ifndef KORVESTA_OPTION_WORD
#error "the bundle's build sets KORVESTA_OPTION_WORD"
#endif

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7::register_factory(ids, KORVESTA_TOOL_MASK,
                                                                              KORVESTA_OPTION_WORD);
}
