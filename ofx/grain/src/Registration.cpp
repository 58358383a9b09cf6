// The bundle's plug-in list. The tool mask, the option word and (for bundles other than the product)
// the plug-in identifier and label suffix are build settings of the bundle.
#include "korvesta/ofx/grain/Factory.h"
#include "korvesta/ofx/grain/Identity.h"

#ifndef KORVESTA_TOOL_MASK
#error "the bundle's build sets KORVESTA_TOOL_MASK"
#endif
#ifndef KORVESTA_OPTION_WORD
#error "the bundle's build sets KORVESTA_OPTION_WORD"
#endif

#ifdef KORVESTA_PLUGIN_IDENTIFIER
static constexpr const char* plugin_identifier = KORVESTA_PLUGIN_IDENTIFIER;
#else
static constexpr const char* plugin_identifier = korvesta::ofx::identity::identifier;
#endif

#ifdef KORVESTA_PLUGIN_LABEL_SUFFIX
static constexpr const char* label_suffix = KORVESTA_PLUGIN_LABEL_SUFFIX;
#else
static constexpr const char* label_suffix = "";
#endif

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
  korvesta::ofx::KorvestaTessavoriaGrainOpenCL_x86_64::v7::register_factory(ids, KORVESTA_TOOL_MASK,
                                                                              KORVESTA_OPTION_WORD,
                                                                              korvesta::ofx::make_tool_context,
                                                                              plugin_identifier, label_suffix);
}
