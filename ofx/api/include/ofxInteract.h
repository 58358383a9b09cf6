/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_INTERACT_H
#define KORVESTA_OFX_INTERACT_H

#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Covers interacts, the on-screen controls a plug-in draws and handles inside the host's windows.
   The host sends draw, pen, key and focus actions to the interact's entry point, with the details
   in properties, and the plug-in uses the suite to ask for a redraw or to reach the interact's
   property set. */
typedef struct OfxInteract *OfxInteractHandle;

#define kOfxInteractSuite "OfxInteractSuite"
#define kOfxDrawSuite "OfxDrawSuite"
#define kOfxDialogSuite "OfxDialogSuite"

#define kOfxInteractActionDraw "OfxInteractActionDraw"
#define kOfxInteractActionPenMotion "OfxInteractActionPenMotion"
#define kOfxInteractActionPenDown "OfxInteractActionPenDown"
#define kOfxInteractActionPenUp "OfxInteractActionPenUp"
#define kOfxInteractActionKeyDown "OfxInteractActionKeyDown"
#define kOfxInteractActionKeyUp "OfxInteractActionKeyUp"
#define kOfxInteractActionKeyRepeat "OfxInteractActionKeyRepeat"
#define kOfxInteractActionGainFocus "OfxInteractActionGainFocus"
#define kOfxInteractActionLoseFocus "OfxInteractActionLoseFocus"

/* Interact properties */
#define kOfxInteractPropSlaveToParam "OfxInteractPropSlaveToParam"
#define kOfxInteractPropPixelScale "OfxInteractPropPixelScale"
#define kOfxInteractPropBackgroundColour "OfxInteractPropBackgroundColour"
#define kOfxInteractPropSuggestedColour "OfxInteractPropSuggestedColour"
/* In canonical coordinates, so it compares directly with parameter positions; the viewport version
   below is in window pixels. */
#define kOfxInteractPropPenPosition "OfxInteractPropPenPosition"
#define kOfxInteractPropPenViewportPosition "OfxInteractPropPenViewportPosition"
#define kOfxInteractPropPenPressure "OfxInteractPropPenPressure"
#define kOfxInteractPropBitDepth "OfxInteractPropBitDepth"
#define kOfxInteractPropHasAlpha "OfxInteractPropHasAlpha"
#define kOfxInteractPropDrawContext "OfxInteractPropDrawContext"
/* Both key properties keep the leading k in their values, unlike the other strings here. */
#define kOfxPropKeySym "kOfxPropKeySym"
#define kOfxPropKeyString "kOfxPropKeyString"
/* The value ends in Viewport, without the Size of the macro name. */
#define kOfxInteractPropViewportSize "OfxInteractPropViewport"

typedef struct OfxInteractSuiteV1 {
  OfxStatus (*interactSwapBuffers)(OfxInteractHandle interactInstance);
  /* Asks the host to send a draw action; drawing itself belongs in the handler of that action. */
  OfxStatus (*interactRedraw)(OfxInteractHandle interactInstance);
  OfxStatus (*interactGetPropertySet)(OfxInteractHandle interactInstance, OfxPropertySetHandle *property);
} OfxInteractSuiteV1;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Three function pointers of 8 bytes. */
static_assert(sizeof(OfxInteractSuiteV1) == 24, "OfxInteractSuiteV1 layout");
#endif

#endif /* KORVESTA_OFX_INTERACT_H */
