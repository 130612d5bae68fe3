/*
 * Routes path and vector-font operations to the engine it is handed, through function pointers
 * found by slot offset in the engine's plugin record. The inbuilt engine fills the same kind of
 * record, so callers treat it and plugins alike. InitVectorEngines has to run first, because until
 * then the inbuilt slots are empty and its operations answer 0. The current engine, the script's
 * style, the path-use flag and the text hooks are shared by the whole program.
 */
#include "draw/vector_engine.h"

#include <cstring>
#include <string>

#include "draw/inbuilt_path_engine.h"
#include "os/os_memory.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"
#include "os/os_host.h"
#include "runtime/char_table.h"

namespace ov {

namespace {

constexpr uint32_t kSlotGetPathExtents = 0x13c;
constexpr uint32_t kSlotDrawPath = 0x140;
constexpr uint32_t kSlotTranslatePath = 0x144;
constexpr uint32_t kSlotGetCurrentPoint = 0x148;
constexpr uint32_t kSlotCreateVectorFont = 0x14c;
constexpr uint32_t kSlotFreeVectorFont = 0x150;
constexpr uint32_t kSlotOpenFont = 0x154;
constexpr uint32_t kSlotCloseFont = 0x158;

PluginInfo g_inbuilt;
// Never null: it starts at the inbuilt record, and the setter replaces a null engine with that
// record.
const VectorEngine* g_current = &g_inbuilt;
ScriptVectorStyle g_style;
int32_t g_forcePathUse = 0;
VectorTextHooks g_textHooks;

template <typename Fn>
void SetSlot(uint32_t offset, Fn fn) {
  g_inbuilt.exports[PluginSlot(offset)] = reinterpret_cast<void*>(fn);
}

void* Slot(const VectorEngine* engine, uint32_t offset) { return PluginExport(engine, offset); }

bool Foreign(const VectorEngine* engine) { return engine->call_mode == PLUGIN_CALLMODE_FOREIGN; }


// A request slot called with its own type (a foreign plugin's call yields 0).
template <typename Fn, typename Request>
long CallRequest(const VectorEngine* engine, uint32_t offset, Request* request) {
  // An engine without the slot answers 0, the same as a failure, so callers need no check of their
  // own.
  void* fn = Slot(engine, offset);
  if (!fn) return 0;
  if (Foreign(engine)) return CallForeignFunction(fn, 1, request);
  return reinterpret_cast<Fn>(fn)(request);
}

bool EndsWithOvp(const std::string& s) {
  // The size test comes first so that the subtraction cannot wrap for names shorter than four
  // characters.
  return s.size() >= 4 && StrCaseEqual(std::string_view(s).substr(s.size() - 4), ".ovp");
}

}  // namespace

void InitVectorEngines() {
  std::memset(&g_inbuilt, 0, sizeof g_inbuilt);
  g_inbuilt.capabilities = PLUGINCAPS_VECTOR;
  g_inbuilt.call_mode = 0;
  // This bit makes EngineDrawPath hand over the origin in the translate fields.
  g_inbuilt.extension_words[VECTOR_EXTENSION_WORD] = VECTOR_ORIGIN_IN_TRANSLATE;
  SetSlot(kSlotGetPathExtents, &InbuiltGetPathExtents);
  SetSlot(kSlotDrawPath, &InbuiltDrawPath);
  SetSlot(kSlotTranslatePath, &InbuiltTranslatePath);
  SetSlot(kSlotGetCurrentPoint, &InbuiltGetCurrentPoint);
  SetSlot(kSlotCreateVectorFont, &InbuiltCreateVectorFont);
  SetSlot(kSlotFreeVectorFont, &InbuiltFreeVectorFont);
  SetSlot(kSlotOpenFont, &InbuiltOpenFont);
  SetSlot(kSlotCloseFont, &InbuiltCloseFont);
  g_current = &g_inbuilt;
  // The dashes are freed before the style is reset, since the reset would drop the only pointer to
  // them.
  FreeScriptDashes();
  g_style = ScriptVectorStyle{};
  g_forcePathUse = 0;
}

const VectorEngine* InbuiltVectorEngine() { return &g_inbuilt; }
bool IsInbuiltVectorEngine(const VectorEngine* engine) { return engine == &g_inbuilt; }
const VectorEngine* CurrentVectorEngine() { return g_current; }
void SetCurrentVectorEngine(const VectorEngine* engine) { g_current = engine ? engine : &g_inbuilt; }

const VectorEngine* SelectVectorEngine(const char* name) {
  if (!name) return nullptr;
  if (StrCaseEqual(name, "default")) return &g_inbuilt;
  std::string file(name);
  // "Foo" becomes "Foo.ovp", while "foo.OVP" stays as it is; the comparison with the node names
  // ignores case as well.
  if (!EndsWithOvp(file)) file += ".ovp";
  for (PluginNode* node = FirstPluginNode(); node; node = node->next) {
    if (!node->handle || !StrCaseEqual(node->name, file)) continue;
    if (!(node->capabilities & PLUGINCAPS_VECTOR)) continue;
    return GetPluginInfo(node->handle);
  }
  return nullptr;
}

ScriptVectorStyle& GetScriptVectorStyle() { return g_style; }

void FreeScriptDashes() {
  OSFree(g_style.dashes);
  g_style.dashes = nullptr;
  g_style.dashCount = 0;
}

int32_t SetScriptDashes(double offset, const double* lengths, uint32_t count) {
  // The old dashes go first, so a failed allocation leaves no dashes rather than the previous
  // pattern. For the same reason lengths must not point into the current style's own array.
  FreeScriptDashes();
  // The count is tested before lengths[0] is read, so an empty list may come with a null pointer.
  if (count == 0 || lengths[0] < 0) {
    g_style.dashOffset = 0;
    return 0;
  }
  auto* copy = static_cast<double*>(OSAlloc(sizeof(double) * count, 0));
  if (!copy) return ERR_MEM;
  std::memcpy(copy, lengths, sizeof(double) * count);
  g_style.dashOffset = offset;
  g_style.dashes = copy;
  g_style.dashCount = count;
  return 0;
}

// The dash array is borrowed, not copied: the result is usable only until the script's dashes are
// next set or freed.
VectorStyle MakeVectorStyle(const ScriptVectorStyle& s, bool antiAlias) {
  return VectorStyle{s.join, s.cap, s.fillRule, antiAlias ? 1u : 0u, s.dashOffset, s.dashes, s.dashCount};
}

int32_t GetForcePathUse() { return g_forcePathUse; }
void SetForcePathUse(int32_t flag) { g_forcePathUse = flag; }

int32_t EngineGetPathExtents(const VectorEngine* engine, const uint8_t* buffer, const VectorStyle* style, bool filled,
                             int32_t lineWidth, const VectorMatrix* matrix, double* x1, double* y1, double* x2,
                             double* y2, double offsetX, double offsetY) {
  static constexpr VectorMatrix kIdentity{1, 0, 0, 1};
  PathExtentsRequest r{};
  r.buffer = buffer;
  r.style = style;
  r.filled = filled ? 1 : 0;
  r.lineWidth = lineWidth;
  r.offsetX = offsetX;
  r.offsetY = offsetY;
  // The results are copied back whatever the engine answers, so the caller's values go in first;
  // an engine that fails without writing then leaves them unchanged.
  r.x1 = *x1;
  r.y1 = *y1;
  r.x2 = *x2;
  r.y2 = *y2;
  r.matrix = matrix ? matrix : &kIdentity;
  const long result = CallRequest<VectorGetPathExtentsFn>(engine, kSlotGetPathExtents, &r);
  *x1 = r.x1;
  *y1 = r.y1;
  *x2 = r.x2;
  *y2 = r.y2;
  return static_cast<int32_t>(result);
}

int32_t EngineDrawPath(const VectorEngine* engine, const uint8_t* buffer, const VectorStyle* style, bool filled,
                       int32_t lineWidth, const VectorMatrix* matrix, uint8_t* target, int32_t bytesPerRow,
                       int32_t width, int32_t height, double originX, double originY) {
  static constexpr VectorMatrix kIdentity{1, 0, 0, 1};
  PathDrawRequest r{};
  r.buffer = buffer;
  r.style = style;
  r.filled = filled ? 1 : 0;
  r.lineWidth = lineWidth;
  r.target = target;
  r.bytesPerRow = bytesPerRow;
  r.width = width;
  r.height = height;
  // Only one pair of fields is filled, as the engine's extension bit asks; the other stays 0 from
  // the initialisation, so the origin cannot be applied twice.
  if (engine->extension_words[VECTOR_EXTENSION_WORD] & VECTOR_ORIGIN_IN_TRANSLATE) {
    r.translateX = originX;
    r.translateY = originY;
  } else {
    r.originX = originX;
    r.originY = originY;
  }
  r.matrix = matrix ? matrix : &kIdentity;
  return static_cast<int32_t>(CallRequest<VectorDrawPathFn>(engine, kSlotDrawPath, &r));
}

int32_t EngineTranslatePath(const VectorEngine* engine, uint8_t* buffer, double dx, double dy) {
  PathTranslateRequest r{buffer, dx, dy};
  return static_cast<int32_t>(CallRequest<VectorTranslatePathFn>(engine, kSlotTranslatePath, &r));
}

int32_t EngineGetCurrentPoint(const VectorEngine* engine, const uint8_t* buffer, const VectorStyle* style, double* x,
                              double* y) {
  // This slot takes four separate arguments instead of a request record, so it cannot go through
  // CallRequest and repeats its null and foreign checks here.
  void* fn = Slot(engine, kSlotGetCurrentPoint);
  if (!fn) return 0;
  if (Foreign(engine)) return static_cast<int32_t>(CallForeignFunction(fn, 4, buffer, style, x, y));
  return reinterpret_cast<VectorGetCurrentPointFn>(fn)(buffer, style, x, y);
}

int32_t GetVectorFontHandle(VectorFontNode** list, void* face, const VectorEngine* engine, uint32_t* handle) {
  // When no node matches, link ends on the list's closing null pointer, which is where the new
  // node is hooked in; the list therefore stays in order of creation.
  VectorFontNode** link = list;
  for (; *link; link = &(*link)->next) {
    if ((*link)->engine == engine) {
      *handle = (*link)->handle;
      return 0;
    }
  }
  // The code below relies on next and handle starting at 0, so the node has to come zeroed.
  auto* node = static_cast<VectorFontNode*>(OSAlloc(sizeof(VectorFontNode), 1));
  if (!node) return ERR_MEM;
  node->engine = engine;
  if (!Foreign(engine)) {
    if (auto create = reinterpret_cast<VectorCreateFontFn>(Slot(engine, kSlotCreateVectorFont)))
      node->handle = create(face);
  }
  // A handle of 0 covers a foreign engine, an empty create slot and a create call that failed. The
  // node is not linked yet, so freeing it is all the cleanup needed.
  if (node->handle == 0) {
    OSFree(node);
    return ERR_VFONT;
  }
  *link = node;
  *handle = node->handle;
  return 0;
}

void FreeVectorFontHandle(VectorFontNode* node) {
  if (node->handle && !Foreign(node->engine)) {
    if (auto release = reinterpret_cast<VectorFreeFontFn>(Slot(node->engine, kSlotFreeVectorFont)))
      release(node->handle);
  }
  // With the handle cleared, a second release of the same node does nothing.
  node->handle = 0;
}

void FreeVectorFontList(VectorFontNode** list) {
  while (*list) {
    // The node is taken off the list first, because its next field cannot be read once it is
    // freed.
    VectorFontNode* node = *list;
    *list = node->next;
    FreeVectorFontHandle(node);
    OSFree(node);
  }
}

void SetVectorTextHooks(const VectorTextHooks& hooks) { g_textHooks = hooks; }
const VectorTextHooks& GetVectorTextHooks() { return g_textHooks; }

}  // namespace ov
