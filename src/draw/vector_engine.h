// Vector engines: the inbuilt one over FreeType and plugins with the VECTOR
// capability, each a PluginInfo record whose eight VECTOR export slots
// interpret path command buffers. One engine is current for the script; the
// script's vector style (joins, caps, fill rule, dashes) goes with every
// request.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"
#include "orvella/vector_plugin.h"

namespace ov {

struct VMState;

using VectorEngine = PluginInfo;

// Fills the inbuilt record and makes it current (the group opener).
void InitVectorEngines();
const VectorEngine* InbuiltVectorEngine();
bool IsInbuiltVectorEngine(const VectorEngine* engine);
const VectorEngine* CurrentVectorEngine();
void SetCurrentVectorEngine(const VectorEngine* engine);
// "default" (any case) is the inbuilt engine; any other name is a loaded
// plugin file of that name (".ovp" added unless present) with the VECTOR
// capability. Null when there is none.
const VectorEngine* SelectVectorEngine(const char* name);

// The script's vector style.
struct ScriptVectorStyle {
  uint32_t join, cap, fillRule;
  double dashOffset;
  uint32_t dashCount;
  double* dashes;  // owned
};
ScriptVectorStyle& GetScriptVectorStyle();
// A negative first length switches dashes off; 0 or ERR_MEM (then no dashes).
int32_t SetScriptDashes(double offset, const double* lengths, uint32_t count);
void FreeScriptDashes();
// The request style of the script's style.
VectorStyle MakeVectorStyle(const ScriptVectorStyle& s, bool antiAlias);

// ForcePathUse: the draw group's shapes go through paths.
int32_t GetForcePathUse();
void SetForcePathUse(int32_t flag);

// Engine operations through the slots (a foreign plugin's call yields 0).
// The outputs stay as the caller set them when the engine fails.
int32_t EngineGetPathExtents(const VectorEngine* engine, const uint8_t* buffer, const VectorStyle* style, bool filled,
                             int32_t lineWidth, const VectorMatrix* matrix, double* x1, double* y1, double* x2,
                             double* y2, double offsetX, double offsetY);
// Draws the coverage of the path into an 8-bit target; the path point
// (originX, originY) lands on the target's top-left pixel. 0 on failure.
int32_t EngineDrawPath(const VectorEngine* engine, const uint8_t* buffer, const VectorStyle* style, bool filled,
                       int32_t lineWidth, const VectorMatrix* matrix, uint8_t* target, int32_t bytesPerRow,
                       int32_t width, int32_t height, double originX, double originY);
int32_t EngineTranslatePath(const VectorEngine* engine, uint8_t* buffer, double dx, double dy);
int32_t EngineGetCurrentPoint(const VectorEngine* engine, const uint8_t* buffer, const VectorStyle* style, double* x,
                              double* y);

// Vector fonts: one node per font and engine, in the font's list (the text
// subsystem keeps the list with its font records).
struct VectorFontNode {
  VectorFontNode* next;
  const VectorEngine* engine;
  uint32_t handle;
};
// The engine's handle for a font face, made on first use; ERR_MEM or
// ERR_VFONT (a foreign engine never makes one).
int32_t GetVectorFontHandle(VectorFontNode** list, void* face, const VectorEngine* engine, uint32_t* handle);
// Releases the handle through its engine and clears it.
void FreeVectorFontHandle(VectorFontNode* node);
// Frees every node of a list.
void FreeVectorFontList(VectorFontNode** list);

// What path text needs of the text subsystem, which installs these when its
// group opens, before any script runs. The drawing unit tests run without
// it: a path's text command then finds no font (ERR_VFONT).
struct VectorTextFont {
  VectorFontNode** vectorFonts;  // the font's list
  void* face;                    // its FreeType face
  int32_t sizePixels;
};
struct VectorTextHooks {
  // The current text font: 0, or ERR_VFONTTYPE when it is not TrueType.
  int32_t (*currentFont)(VMState* L, VectorTextFont* out);
  // 0 ISO-8859-1, 1 UTF-8.
  int32_t (*defaultEncoding)();
  // The open font whose vector-font list holds the handle; false when none
  // does (its font was closed).
  bool (*findFontByVectorFont)(uint32_t handle, VectorTextFont* out);
};
void SetVectorTextHooks(const VectorTextHooks& hooks);
const VectorTextHooks& GetVectorTextHooks();

}  // namespace ov
