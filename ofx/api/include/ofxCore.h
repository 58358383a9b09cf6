/* Our own declarations of the OFX C API, written from the API facts (OFX 1.5.1 ABI). */
#ifndef KORVESTA_OFX_CORE_H
#define KORVESTA_OFX_CORE_H

#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the ground rules between an OFX host and a plug-in binary: C types, status codes, and the
   strings that name actions, object types and properties. The host asks the binary for its plug-in
   count, fetches an OfxPlugin by index, passes an OfxHost to setHost and then drives the plug-in
   by sending action names to mainEntry. The plug-in calls back through suites fetched from
   OfxHost. Both sides are built separately, so numbers, strings and member order must agree at run
   time; the assertions at the end pin the layouts in C++ builds. */
#define OfxExport extern

typedef int OfxStatus;
typedef double OfxTime;
/* The struct has no definition here, so callers can pass the handle on but cannot look inside it;
   properties are reached through the property suite. */
typedef struct OfxPropertySetStruct *OfxPropertySetHandle;

/* A function type (not a pointer type): hosts and plug-ins use OfxPluginEntryPoint *. */
typedef OfxStatus(OfxPluginEntryPoint)(const char *action, const void *handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

typedef struct OfxHost {
  OfxPropertySetHandle host;
  /* The result is untyped: cast it to the struct that belongs to the requested name and version.
     Null means the host does not offer that pair, so test it before the first call through it. */
  const void *(*fetchSuite)(OfxPropertySetHandle host, const char *suiteName, int suiteVersion);
} OfxHost;

typedef struct OfxPlugin {
  const char *pluginApi;
  /* Ends at byte 12, but the pointer after it needs an 8-byte boundary, so four bytes of padding
     follow and pluginIdentifier starts at 16. */
  int apiVersion;
  const char *pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  /* Has to run before the first action reaches mainEntry, since the plug-in needs the host pointer
     to fetch suites. It returns no status, so a failure can be reported no earlier than the load
     action. */
  void (*setHost)(OfxHost *host);
  OfxPluginEntryPoint *mainEntry;
} OfxPlugin;

typedef struct OfxRangeI { int min, max; } OfxRangeI;
typedef struct OfxRangeD { double min, max; } OfxRangeD;
typedef struct OfxPointI { int x, y; } OfxPointI;
typedef struct OfxPointD { double x, y; } OfxPointD;
/* The upper edges are exclusive: {0, 0, 1920, 1080} is 1920 wide (x2 - x1) and its last column is
   1919. */
typedef struct OfxRectI { int x1, y1, x2, y2; } OfxRectI;
typedef struct OfxRectD { double x1, y1, x2, y2; } OfxRectD;
typedef struct OfxRGBAColourB { unsigned char r, g, b, a; } OfxRGBAColourB;
typedef struct OfxRGBAColourS { unsigned short r, g, b, a; } OfxRGBAColourS;
typedef struct OfxRGBAColourF { float r, g, b, a; } OfxRGBAColourF;
typedef struct OfxRGBAColourD { double r, g, b, a; } OfxRGBAColourD;
typedef struct OfxRGBColourB { unsigned char r, g, b; } OfxRGBColourB;
typedef struct OfxRGBColourS { unsigned short r, g, b; } OfxRGBColourS;
typedef struct OfxRGBColourF { float r, g, b; } OfxRGBColourF;
typedef struct OfxRGBColourD { double r, g, b; } OfxRGBColourD;
typedef struct OfxYUVAColourB { unsigned char y, u, v, a; } OfxYUVAColourB;
typedef struct OfxYUVAColourS { unsigned short y, u, v, a; } OfxYUVAColourS;
typedef struct OfxYUVAColourF { float y, u, v, a; } OfxYUVAColourF;
/* The length travels with the pointer, so the data may contain zero bytes and needs no terminator. */
typedef struct OfxBytes {
  const unsigned char *data;
  size_t length;
} OfxBytes;

/* These mark an unbounded edge and are not coordinates to calculate with: x2 - x1 on a rectangle
   infinite both ways would be INT_MAX - INT_MIN, which overflows int. Test for them first. */
#define kOfxFlagInfiniteMax INT_MAX
#define kOfxFlagInfiniteMin INT_MIN

/* Exported entry points of a plug-in binary. OfxSetHost is optional. */
OfxExport OfxStatus OfxSetHost(const OfxHost *host);
OfxExport int OfxGetNumberOfPlugins(void);
/* Indices start at 0, so with a count of 2 the valid values of nth are 0 and 1. */
OfxExport OfxPlugin *OfxGetPlugin(int nth);

/* Status codes */
#define kOfxStatOK 0
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
/* The reply codes are answers, not errors. A plain test for non-zero would take kOfxStatReplyYes
   (12) for a failure. */
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
/* Tells the host that the plug-in did not handle the action, so the host carries on with its
   default behaviour. */
#define kOfxStatReplyDefault ((int)14)
#define kOfxStatUnlicensed ((int)15)

/* Actions */
#define kOfxActionLoad "OfxActionLoad"
/* Actions arrive as const char *, and host and plug-in hold their own copies of the literals.
   Dispatch must therefore compare the characters, as strcmp does, and not the pointers. */
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
/* Begin and End bracket a group of InstanceChanged calls, so costly updates can wait for the End
   action. */
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"
#define kOfxActionDialog "OfxActionDialog"

/* The interact names expand to the same strings as the effect actions. What tells them apart is
   the entry point that receives them, not the text. */
#define kOfxActionDescribeInteract kOfxActionDescribe
#define kOfxActionCreateInstanceInteract kOfxActionCreateInstance
#define kOfxActionDestroyInstanceInteract kOfxActionDestroyInstance

/* Object types (kOfxPropType values) */
#define kOfxTypeImageEffectHost "OfxTypeImageEffectHost"
#define kOfxTypeImageEffect "OfxTypeImageEffect"
#define kOfxTypeImageEffectInstance "OfxTypeImageEffectInstance"
#define kOfxTypeClip "OfxTypeClip"
#define kOfxTypeImage "OfxTypeImage"
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeParameterInstance "OfxTypeParameterInstance"

/* Change reasons (kOfxPropChangeReason values) */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
/* Lets a plug-in recognise changes it made itself; reacting to those by setting the parameter
   again could loop. */
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* Core properties */
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"
/* Holds the plug-in's own pointer for an instance. The plug-in sets it on creation and must
   release what it points to when the instance is destroyed. */
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropIcon "OfxPropIcon"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Two 8-byte pointers give 16. The layout checks assume 64-bit pointers, so a 32-bit C++ build
   stops here. */
static_assert(sizeof(OfxHost) == 16 && alignof(OfxHost) == 8, "OfxHost layout");
static_assert(offsetof(OfxHost, fetchSuite) == 8, "OfxHost layout");
static_assert(sizeof(OfxPlugin) == 48 && alignof(OfxPlugin) == 8, "OfxPlugin layout");
static_assert(offsetof(OfxPlugin, pluginApi) == 0 && offsetof(OfxPlugin, apiVersion) == 8 &&
                  offsetof(OfxPlugin, pluginIdentifier) == 16 && offsetof(OfxPlugin, pluginVersionMajor) == 24 &&
                  offsetof(OfxPlugin, pluginVersionMinor) == 28 && offsetof(OfxPlugin, setHost) == 32 &&
                  offsetof(OfxPlugin, mainEntry) == 40,
              "OfxPlugin layout");
static_assert(sizeof(OfxRangeI) == 8 && alignof(OfxRangeI) == 4, "OfxRangeI layout");
static_assert(sizeof(OfxRangeD) == 16 && alignof(OfxRangeD) == 8, "OfxRangeD layout");
static_assert(sizeof(OfxPointI) == 8 && alignof(OfxPointI) == 4, "OfxPointI layout");
static_assert(sizeof(OfxPointD) == 16 && alignof(OfxPointD) == 8, "OfxPointD layout");
static_assert(sizeof(OfxRectI) == 16 && alignof(OfxRectI) == 4, "OfxRectI layout");
static_assert(sizeof(OfxRectD) == 32 && alignof(OfxRectD) == 8, "OfxRectD layout");
/* Size alone would not notice swapped members, so the offset of the last one is checked too: three
   ints before it make 12, three doubles make 24. */
static_assert(offsetof(OfxRectI, y2) == 12 && offsetof(OfxRectD, y2) == 24, "rectangle member order");
static_assert(sizeof(OfxRGBAColourB) == 4 && alignof(OfxRGBAColourB) == 1, "OfxRGBAColourB layout");
static_assert(sizeof(OfxRGBAColourS) == 8 && alignof(OfxRGBAColourS) == 2, "OfxRGBAColourS layout");
static_assert(sizeof(OfxRGBAColourF) == 16 && alignof(OfxRGBAColourF) == 4, "OfxRGBAColourF layout");
static_assert(sizeof(OfxRGBAColourD) == 32 && alignof(OfxRGBAColourD) == 8, "OfxRGBAColourD layout");
/* Three bytes with alignment 1 mean no padding, so an array of these steps through packed RGB
   pixels. */
static_assert(sizeof(OfxRGBColourB) == 3 && alignof(OfxRGBColourB) == 1, "OfxRGBColourB layout");
static_assert(sizeof(OfxRGBColourS) == 6 && alignof(OfxRGBColourS) == 2, "OfxRGBColourS layout");
static_assert(sizeof(OfxRGBColourF) == 12 && alignof(OfxRGBColourF) == 4, "OfxRGBColourF layout");
static_assert(sizeof(OfxRGBColourD) == 24 && alignof(OfxRGBColourD) == 8, "OfxRGBColourD layout");
static_assert(sizeof(OfxYUVAColourB) == 4 && sizeof(OfxYUVAColourS) == 8 && sizeof(OfxYUVAColourF) == 16,
              "OfxYUVAColour layouts");
static_assert(sizeof(OfxBytes) == 16 && alignof(OfxBytes) == 8 && offsetof(OfxBytes, length) == 8, "OfxBytes layout");
#endif

#endif /* KORVESTA_OFX_CORE_H */
