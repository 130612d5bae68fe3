// The record of host functions every plugin receives, and the tables of the
// script engine, the system services, graphics, the libraries and the
// plugin list. The entries of the subsystems above the plugin system
// (displays and events, requesters, brushes, sound, fonts) go through the
// services those subsystems hand over when their groups open, before any
// plugin is loaded.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H
#include FT_ADVANCES_H
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
// libjpeg needs these first.
#include <jpeglib.h>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "plugins/player_links.h"
#include "core/player_records.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/codecs/image_loader.h"
#include "graphics/graphics_group.h"
#include "graphics/pixel_ops.h"
#include "graphics/row_bands.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "os/os_paths.h"
#include "os/os_time.h"
#include "os/os_timers.h"
#include "plugins/audio_services.h"
#include "plugins/brush_services.h"
#include "plugins/font_services.h"
#include "plugins/image_handle.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_api_tables.h"
#include "plugins/plugin_display_links.h"
#include "plugins/plugin_event_links.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "plugins/requester_services.h"
#include "stdlib/system_group.h"
#include "runtime/charset.h"
#include "runtime/console.h"
#include "runtime/current_date.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer_adapters.h"
#include "runtime/hooks.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Plugins are called through C, which nothing may unwind into: an entry that
// runs the player's own code answers its failure when memory runs out there.
template <class Body>
auto WithoutUnwinding(decltype(std::declval<Body>()()) failure, Body body) {
  // The body runs at once and its result passes straight through, so the failure value has the
  // body's own return type. Only std::bad_alloc is turned into that value; a body handed in here
  // has to keep any other exception to itself.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure;
  }
}

}  // namespace

// An array of one tag type can be walked as the other only while both agree in size and in where
// the value sits; the build stops as soon as they drift apart.
static_assert(sizeof(PluginTagItem) == sizeof(FileTagItem) && offsetof(PluginTagItem, value) == offsetof(FileTagItem, value));

namespace {

// Its function pointers are null until SetPluginRequesterServices copies a filled record in. Tag
// 32 and the requester entries call through it without testing, so that copy has to come before
// any plugin call.
PluginRequesterServices g_requester_services{};

// --- system table ---------------------------------------------------------

int32_t GetPlayerInfoTags(PluginTagItem* tags) {
  // A tag array ends at tag 0, and a null array counts as empty. Most known tags are answered in
  // their own value field, while 31 and 33 read that field as an on/off switch. The result counts
  // the tags recognised: 25, 99, 31 gives 2.
  int32_t known = 0;
  const AppletInfo* applet = PluginAppletInfo();
  for (PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
    // The value becomes the address of the applet record's own string, not a copy. The plugin must
    // not free it, and it stays good only as long as the record and that string are left alone.
    // Without an applet the value is 0.
    auto text_of = [&](const std::string AppletInfo::*field) -> uint64_t {
      return applet != nullptr ? reinterpret_cast<uint64_t>((applet->*field).c_str()) : 0;
    };
    switch (t->tag) {
      case 25: t->value = 0; break;
      case 26: t->value = text_of(&AppletInfo::title); break;
      case 27: t->value = text_of(&AppletInfo::version); break;
      case 28: t->value = text_of(&AppletInfo::copyright); break;
      case 29: t->value = text_of(&AppletInfo::author); break;
      case 30: t->value = text_of(&AppletInfo::description); break;
      case 31: SetRuntimeAttrs(nullptr, RTATTR_CALLBACK_DEPTH, t->value != 0 ? 1 : 0, RTATTR_END); break;
      case 32: t->value = g_requester_services.dialog_libraries_loaded() ? 1 : 0; break;
      case 33: SetLineHookDisabled(t->value != 0 ? 1 : 0); break;
      case 35: t->value = GetFPSLimit(); break;
      // Inside the switch, continue belongs to the for loop, so an unknown tag skips the counter
      // below and keeps its value untouched.
      default: continue;
    }
    ++known;
  }
  return known;
}

char* GetErrorTextEntry(int32_t code, char* out, size_t size) { return GetErrorText(code, out, size); }

size_t FormatCurrentDateEntry(char* buffer, size_t size) { return FormatCurrentDate(buffer, size); }

// Only bit 0 of the plugin's flags reaches the allocator; flags 3 arrive there as 1, so higher
// bits have no effect.
void* PluginAllocMem(size_t size, uint32_t flags) { return OSAlloc(size, flags & 1); }
void PluginFreeMem(void* block) { OSFree(block); }

HookNode* PluginAddHook(int32_t kind, HookFunction fn, void* userdata) { return AddHook(kind, fn, userdata, 0); }

// The event entries go to the event group through its links.
int32_t PluginRegisterEventValue(const char* name, void* value) {
  // The single value is wrapped in a one-element array to fit the call that PluginRegisterEvent
  // also uses, here with kind 0. The array lives on this stack frame, so the event group has to
  // take the value out before it returns.
  void* const functions[1] = {value};
  return GetPluginEventLinks().register_custom_event(name, 0, functions, 0);
}
int32_t HandlePluginEvent(VMState* L, int32_t type, void* data) {
  return GetPluginEventLinks().handle_plugin_event(L, type, data);
}
// Same path as HandlePluginEvent, but without a script state: the event group receives a null L
// and has to cope with it.
int32_t PostPluginEvent(int32_t type, void* data) { return HandlePluginEvent(nullptr, type, data); }
int32_t DisplayHookNotify(void* hook, int32_t kind, void* data) {
  GetPluginDisplayLinks().report_hook_input(hook, kind, static_cast<const int32_t*>(data));
  return 0;
}
int32_t PluginRunEventLoop(VMState* L, int32_t flags) { return GetPluginEventLinks().run_event_loop(L, flags); }
// The event loop of the display subsystem, through the hooks it installs
// for the OS layer's waits.
int32_t PluginPumpEvents(VMState* L, int32_t flags, int32_t* stop) {
  int32_t error = 0;
  // Once shutdown has begun the display's hook is no longer called: the plugin then sees no stop
  // request and error 0. Otherwise the hook's result goes to stop, when that is given, and its
  // error code becomes the return value.
  const int stopped = ShutdownInProgress ? 0 : OSGetEventLoopHooks().pump_events(L, flags, &error);
  if (stop != nullptr) *stop = stopped;
  return error;
}
int32_t PluginWaitEvents(VMState* L, int32_t) {
  if (!ShutdownInProgress) OSGetEventLoopHooks().wait_for_events(L);
  return 0;
}
int32_t PluginRegisterEvent(const char* name, int32_t kind, void* const* functions) {
  // Kinds are passed on unsigned, so a negative one is refused first; -1 would otherwise arrive as
  // 4294967295.
  if (kind < 0) return 0;
  return GetPluginEventLinks().register_custom_event(name, static_cast<uint32_t>(kind), functions, 0);
}
int32_t RunTimerCallback(VMState* L, uintptr_t handle) { return GetPluginEventLinks().dispatch_adapter_timer(L, handle); }
int32_t PluginSetTimerAdapter(PluginInfo* plugin, uint32_t flags) {
  return GetPluginEventLinks().set_timer_adapter(plugin, flags);
}

int ConsoleVPrintF(const char* format, va_list arguments) { return VPrintF(format, arguments); }

// RegisterObjectType is given the address of one of these heads, so they sit in static storage
// where they never move or go away. The fixed size limits all plugins together to 64 types.
ObjectHeader* g_plugin_type_lists[64];
int g_plugin_type_count = 0;

int32_t PluginRegisterObjectType(uintptr_t, const char* name, ObjectTypeHandler handler, uint32_t flags) {
  // Each type gets a list head the plugin never sees; objects of plugin types
  // live in the plugin's own records.
  if (g_plugin_type_count >= 64) return 0;
  int32_t type = 0;
  // The counter moves on only after a successful registration, so a failed one leaves its slot to
  // the next call. The plugin gets 0 both for a failure and for a full table, and the new type
  // number otherwise.
  if (RegisterObjectType(&g_plugin_type_lists[g_plugin_type_count], name, handler, &type, 0) != 0) return 0;
  ++g_plugin_type_count;
  return type;
}

void PluginFreeObjectData(VMState* L, ObjectHeader* object) {
  if (object != nullptr) FreeObjectData(L, object);
}

int32_t AddPluginFileType(PluginInfo* info, int32_t type, const char* name, const char* mimetype,
                          const char* extensions, uint32_t formatid, uint32_t flags) {
  if (info == nullptr) return 0;
  auto length = [](const char* s) { return s != nullptr ? std::strlen(s) + 1 : 0; };
  size_t n_name = length(name), n_mime = length(mimetype), n_ext = length(extensions);
  // Node and strings share one block, so a single free releases the whole entry. A null string
  // takes 0 bytes and an empty one takes 1: name "PNG", type "image/png" and no extensions need 4
  // + 10 + 0 bytes after the node.
  auto* node = static_cast<PluginFileType*>(OSAlloc(sizeof(PluginFileType) + n_name + n_mime + n_ext, 1));
  if (node == nullptr) return 0;
  char* text = reinterpret_cast<char*>(node + 1);
  // Each call copies one string with its terminator and moves text past it, so the copies must run
  // with the same lengths that were summed for the block. In the example above the name starts at
  // offset 0 and the type at offset 4. A null string stays null in the node.
  auto copy = [&](const char* s, size_t n) -> const char* {
    if (s == nullptr) return nullptr;
    std::memcpy(text, s, n);
    const char* at = text;
    text += n;
    return at;
  };
  node->type = type;
  node->name = copy(name, n_name);
  node->mimetype = copy(mimetype, n_mime);
  node->extensions = copy(extensions, n_ext);
  // The format id counts only when bit 0 of the flags announces it; otherwise 0 is stored,
  // whatever the plugin passed.
  node->formatid = (flags & 1) ? formatid : 0;
  node->flags = flags;
  // New entries go to the end, so a plugin's file types keep the order in which it added them. The
  // walk follows the link fields themselves, which makes an empty list no special case. It relies
  // on the last node's next being null, and that comes from the allocation above, not from an
  // assignment here.
  PluginFileType** tail = &info->file_types;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 1;
}

// Gives the void removal a result for the plugin table: 0 whether or not the list held a node for
// the plugin.
int32_t RemoveFromLoaderListEntry(PluginInfo* info, uint32_t capability) {
  RemoveFromLoaderList(info, capability);
  return 0;
}

// --- graphics table -----------------------------------------------------

// Lock words handed to plugins are the address of the host's lock record.
uintptr_t PluginLockBitmap(const BitmapHandle* bitmap, const PluginTagItem* tags, uintptr_t* record) {
  // Locks are writable unless tag 1 carries a non-zero value. When tag 1 occurs more than once the
  // last one decides, and other tags are ignored.
  bool read_only = false;
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) read_only = t->value != 0;
  }
  auto* lock = static_cast<BitmapLock*>(OSAlloc(sizeof(BitmapLock), 1));
  if (lock == nullptr || bitmap == nullptr) {
    OSFree(lock);
    return 0;
  }
  // Mode 3 is used for a read-only lock and 2 for a writable one. A result of 0 means no lock was
  // taken, so only the record is freed and UnlockBitmapPixels is not called.
  if (LockBitmapPixels(bitmap, read_only ? 3 : 2, lock) == 0) {
    OSFree(lock);
    return 0;
  }
  // The plugin's array needs room for six words, and their order is fixed by contract: pixels, row
  // length, format, bytes per pixel, width, height. A plugin that only wants the lock may pass
  // null.
  if (record != nullptr) {
    record[0] = reinterpret_cast<uintptr_t>(lock->pixels);
    record[1] = static_cast<uintptr_t>(lock->rowLength);
    record[2] = static_cast<uintptr_t>(lock->format);
    record[3] = static_cast<uintptr_t>(lock->bytesPerPixel);
    record[4] = static_cast<uintptr_t>(lock->width);
    record[5] = static_cast<uintptr_t>(lock->height);
  }
  return reinterpret_cast<uintptr_t>(lock);
}

void PluginUnLockBitmap(uintptr_t word) {
  auto* lock = reinterpret_cast<BitmapLock*>(word);
  if (lock == nullptr) return;
  // The unlock reads the record, so it has to come before the free. After this the word is dead
  // and must not be passed in again.
  UnlockBitmapPixels(lock);
  OSFree(lock);
}

// Parameters of PluginBltBitMap.
struct PluginBltParams {
  // Plugins fill this record in themselves, so the order and types of its fields belong to the
  // plugin interface. Changing them would make existing plugins pass their values in the wrong
  // places.
  int32_t source_x, source_y, dest_x, dest_y, width, height, format;
  const uint8_t* mask;
  const uint8_t* alpha;
  int32_t source_row_length, dest_row_length, mask_bytes_per_row, alpha_bytes_per_row;
};

void PluginBltBitMap(const void* source, void* dest, const PluginBltParams* p) {
  if (source == nullptr || dest == nullptr || p == nullptr) return;
  // The plugin names only the format; the bytes per pixel that all three blits need are worked out
  // from it. Source and destination therefore have to share that one format.
  int32_t bpp = PixelFormatBytes(p->format);
  // Alpha wins over a mask when both are given, and the mask is then ignored. Only the blend is
  // told the format as well as the pixel size, since it has to split pixels into channels where
  // the other two blits move them whole.
  if (p->alpha != nullptr) {
    SoftBltAlpha(source, p->source_x, p->source_y, dest, p->dest_x, p->dest_y, p->width, p->height,
                 p->source_row_length, p->dest_row_length, p->alpha, p->alpha_bytes_per_row, nullptr, 0, p->format, bpp,
                 SOFTALPHA_BLEND);
  } else if (p->mask != nullptr) {
    SoftBltMasked(source, p->source_x, p->source_y, dest, p->dest_x, p->dest_y, p->width, p->height,
                  p->source_row_length, p->dest_row_length, p->mask, p->mask_bytes_per_row, bpp);
  } else {
    SoftBltBitmap(source, p->source_x, p->source_y, dest, p->dest_x, p->dest_y, p->width, p->height,
                  p->source_row_length, p->dest_row_length, bpp);
  }
}

// What the drawing entries take from a tag list. The format has a default, but a row length cannot
// be guessed, so has_row_length records whether tag 2 was present at all; the drawing entries do
// nothing without it.
struct DrawTags {
  int32_t format = 10;
  int32_t row_length = 0;
  bool has_row_length = false;
};
// Later tags override earlier ones and unknown tags are passed over. A list holding only tag 2
// with 640 gives format 10 and row length 640; a null list gives the defaults with has_row_length
// false.
DrawTags ReadDrawTags(const PluginTagItem* tags) {
  DrawTags d;
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == 1) d.format = static_cast<int32_t>(t->value);
    if (t->tag == 2) {
      d.row_length = static_cast<int32_t>(t->value);
      d.has_row_length = true;
    }
  }
  return d;
}

void PluginRectFill(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, uint32_t flags,
                    const PluginTagItem* tags) {
  DrawTags d = ReadDrawTags(tags);
  if (!d.has_row_length || pixels == nullptr) return;
  // Bit 0 of the flags makes the colour's top byte the drawing strength: 0x80FF0000 is drawn at
  // level 128. Without the bit the level is 255 and the top byte plays no part in it, so a plain
  // 0x00FF0000 still draws fully.
  int32_t level = (flags & 1) ? static_cast<int32_t>(colour >> 24) : 255;
  SoftFillRect(pixels, x, y, width, height, colour, level, d.row_length, d.format);
}

// A pixel is a rectangle of 1 by 1, so the tags, the flag bit and the need for a row length are
// the same as for PluginRectFill.
void PluginWritePixel(void* pixels, int32_t x, int32_t y, uint32_t colour, uint32_t flags, const PluginTagItem* tags) {
  PluginRectFill(pixels, x, y, 1, 1, colour, flags, tags);
}

void PluginDrawLine(void* pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t flags,
                    const PluginTagItem* tags) {
  DrawTags d = ReadDrawTags(tags);
  // The row length serves twice below, as the step between rows and as the clip width, so a line
  // cannot be drawn without it. With no height to clip against, the caller has to keep the line
  // above the end of its buffer.
  if (!d.has_row_length || pixels == nullptr) return;
  int32_t level = (flags & 1) ? static_cast<int32_t>(colour >> 24) : 255;
  // The buffer's height is not known here: the line is clipped to its width only.
  SoftDrawLine(pixels, x1, y1, x2, y2, colour, level, d.format, d.row_length, d.row_length, INT32_MAX);
}

uint32_t* PluginReadBitmapARGB(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha,
                               const PluginTagItem* tags) {
  if (bitmap == nullptr) return nullptr;
  // The default is the whole bitmap, and each of the tags 1 to 4 replaces just one number. Moving
  // x does not shorten the width: on a bitmap 100 wide, x 30 still asks for 100 columns unless tag
  // 3 says 70.
  int32_t x = 0, y = 0;
  int32_t width = static_cast<int32_t>(GetBitmapAttr(bitmap, BMATTR_WIDTH));
  int32_t height = static_cast<int32_t>(GetBitmapAttr(bitmap, BMATTR_HEIGHT));
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
    int32_t v = static_cast<int32_t>(t->value);
    if (t->tag == 1) x = v;
    if (t->tag == 2) y = v;
    if (t->tag == 3) width = v;
    if (t->tag == 4) height = v;
  }
  return ReadBitmapToARGBMasked(bitmap, x, y, width, height, mask, alpha, -1, true, 2);
}

uint32_t PluginARGBToPixel(uint32_t colour, int32_t format) { return ARGBToPixel(colour, format, true); }
uint32_t PluginPixelToARGB(uint32_t pixel, int32_t format) { return PixelToARGB(pixel, format, true); }

int32_t PluginGetImageSize(const char* name, int32_t* width, int32_t* height, int32_t* alpha) {
  // The sizes are collected in locals, so the caller's variables stay untouched on failure and
  // each may be null. The loader answers 0 for success while this entry answers 1, and running out
  // of memory counts as an ordinary failure.
  int32_t w = 0, h = 0, a = 0;
  if (WithoutUnwinding(ERR_MEM, [&] {
        return LoadImageFile(name, nullptr, nullptr, nullptr, -1, 0, nullptr, nullptr, nullptr, &w, &h, &a, nullptr);
      }) != 0)
    return 0;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (alpha != nullptr) *alpha = a;
  return 1;
}

LoadedImage* PluginLoadImageRGBA(const char* name, uintptr_t, int32_t* width, int32_t* height, int32_t* alpha) {
  LoadedImage* image = nullptr;
  int32_t w = 0, h = 0, a = 0;
  // Transparency mode 2: the picture's own alpha comes back when it has one.
  if (WithoutUnwinding(ERR_MEM, [&] {
        return LoadImageFile(name, nullptr, nullptr, nullptr, -1, 2, &image, nullptr, nullptr, &w, &h, &a, nullptr);
      }) != 0)
    return nullptr;
  // The pixels stay inside the image object and are rewritten there. A plugin that later calls
  // GetLoadedImagePixels on the returned image therefore finds them in RGBA order already and must
  // not convert them again.
  uint32_t* pixels = GetLoadedImagePixels(image);
  if (pixels != nullptr) {
    // Both sides are widened before multiplying: 70000 by 70000 pixels is 4900000000, more than 32
    // bits hold.
    size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i) {
      uint32_t p = pixels[i];
      // Moves the alpha byte from the top to the bottom: 0x80112233 becomes 0x11223380. A picture
      // without alpha gets 0xFF there instead, so it comes out opaque whatever its top byte held.
      pixels[i] = (p << 8) | (a ? (p >> 24) : 0xFFu);
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (alpha != nullptr) *alpha = a;
  return image;
}

// PluginLockBrush hands out the same kind of lock record as PluginLockBitmap, so one release
// serves both.
void PluginUnLockBrush(uintptr_t word) { PluginUnLockBitmap(word); }

// Display hooks and display handles go to the display subsystem.
void* PluginAddDisplayHook(ObjectID display, void* callback, void* user_data, const PluginTagItem* tags) {
  return GetPluginDisplayLinks().add_display_hook(display, callback, user_data, tags);
}
void RemoveDisplayHook(void* hook) { GetPluginDisplayLinks().remove_display_hook(hook); }
int32_t RefreshHookDisplay(void* hook) {
  GetPluginDisplayLinks().refresh_hook_display(hook);
  return 0;
}
int32_t ResizeHookDisplay(void* hook, int32_t width, int32_t height) {
  return GetPluginDisplayLinks().resize_hook_display(hook, width, height);
}
PluginDisplayMode* GetDisplayModeList() { return GetPluginDisplayLinks().get_display_mode_list(); }
void FreeDisplayModeList(PluginDisplayMode* list) {
  while (list != nullptr) {
    // The link has to be read before the node is freed. Each node also owns its data block, which
    // goes first.
    PluginDisplayMode* next = list->next;
    OSFree(list->data);
    OSFree(list);
    list = next;
  }
}
int32_t GetDisplayAttrs(void* handle, PluginTagItem* tags) {
  return GetPluginDisplayLinks().get_display_attrs(handle, tags);
}
int32_t RefreshAdapterDisplay(void* handle) { return GetPluginDisplayLinks().refresh_adapter_display(handle); }
void* GetDisplayAdapterHandle(ObjectID* id, void* handle) {
  return id != nullptr ? GetPluginDisplayLinks().get_display_adapter_handle(id, handle) : nullptr;
}
int32_t SetDisplayAdapterEntry(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags) {
  return GetPluginDisplayLinks().set_display_adapter(plugin, flags, tags);
}

// --- brushes --------------------------------------------------------------

PluginBrushServices g_brush_services{};

// Answers 0 when there is no such brush. The bitmaps are only borrowed from the brush: the two
// callers below read them and never delete them.
int32_t FindPluginBrush(ObjectID id, BitmapHandle** bitmap, BitmapHandle** mask, BitmapHandle** alpha, int32_t* width,
                        int32_t* height) {
  return g_brush_services.get_brush_bitmaps(nullptr, id, bitmap, mask, alpha, width, height);
}

// Here a tag's value is the address of an int32_t in the plugin. Each tag with this number
// receives the value, and one with address 0 is skipped, so a plugin asks only for the numbers it
// wants.
void WriteTagWord(const PluginTagItem* tags, uint32_t tag, int32_t value) {
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t)
    if (t->tag == tag && t->value != 0) *reinterpret_cast<int32_t*>(static_cast<uintptr_t>(t->value)) = value;
}

uintptr_t PluginLockBrush(ObjectID id, const PluginTagItem* tags, uintptr_t* record) {
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t width = 0, height = 0;
  if (!FindPluginBrush(id, &bitmap, &mask, &alpha, &width, &height)) return 0;
  bool read_only = false;
  for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t)
    if (t->tag == 1) read_only = t->value != 0;
  // From here on this follows PluginLockBitmap, except that a writable lock uses mode 0. The
  // returned word is the address of this record and has to come back through PluginUnLockBrush.
  auto* lock = static_cast<BitmapLock*>(OSAlloc(sizeof(BitmapLock), 1));
  if (lock == nullptr) return 0;
  if (LockBitmapPixels(bitmap, read_only ? LOCKBITMAP_READ : 0, lock) == 0) {
    OSFree(lock);
    return 0;
  }
  // This record has ten words, and its order differs from that of PluginLockBitmap: the format is
  // word 6 here and word 2 there, because the alpha and mask pairs come in between.
  if (record != nullptr) {
    record[0] = reinterpret_cast<uintptr_t>(lock->pixels);
    record[1] = static_cast<uintptr_t>(lock->rowLength);
    // Only the colour bitmap is locked; the alpha and mask addresses are read as attributes. A
    // brush without one of them gives 0 for both the address and its row size, which is how the
    // plugin tells.
    record[2] = alpha != nullptr ? GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS) : 0;
    record[3] = alpha != nullptr ? GetBitmapAttr(alpha, BMATTR_ALPHA_BYTES_PER_ROW) : 0;
    record[4] = mask != nullptr ? GetBitmapAttr(mask, BMATTR_MASK_PIXELS) : 0;
    record[5] = mask != nullptr ? GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW) : 0;
    record[6] = static_cast<uintptr_t>(lock->format);
    record[7] = static_cast<uintptr_t>(lock->bytesPerPixel);
    // Width and height are those the brush service reported, not the ones in the lock record.
    record[8] = static_cast<uintptr_t>(width);
    record[9] = static_cast<uintptr_t>(height);
  }
  return reinterpret_cast<uintptr_t>(lock);
}

uint32_t* GetBrushARGB(ObjectID id, const PluginTagItem* tags) {
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  int32_t width = 0, height = 0;
  if (!FindPluginBrush(id, &bitmap, &mask, &alpha, &width, &height)) return nullptr;
  uint32_t* argb = ReadBitmapToARGBMasked(bitmap, 0, 0, width, height, mask, alpha, -1, true, 0);
  if (argb == nullptr) return nullptr;
  // The plugin's variables are written only once the pixels exist, so a failed call leaves them
  // alone. Tag 3 receives 1 when the brush has neither mask nor alpha, meaning that it is fully
  // opaque.
  WriteTagWord(tags, 1, width);
  WriteTagWord(tags, 2, height);
  WriteTagWord(tags, 3, mask == nullptr && alpha == nullptr ? 1 : 0);
  return argb;
}

// The description: pixels, row length, transparent colour, flags (1 alpha
// from the alpha bytes, 2 colour key, 4 custom loader), custom handle and
// its GetImage, FreeImage and TransformImage functions.
int32_t AddBrushFromARGB(VMState* L, ObjectID* id, int32_t width, int32_t height, const uintptr_t* description) {
  if (id == nullptr || description == nullptr || width < 1 || height < 1) return ERR_WRONGUSAGE;
  // An id without a pointer may already be in use, so its brush is freed first, and an error from
  // that ends the call. Because this comes before the new bitmaps are made, a failure further down
  // does not bring the old brush back.
  if (id->pointer == nullptr)
    if (int32_t e = g_brush_services.free_brush(L, *id)) return e;
  const auto* pixels = reinterpret_cast<const uint32_t*>(description[0]);
  const auto row_length = static_cast<int32_t>(description[1]);
  const auto key = static_cast<uint32_t>(description[2]);
  const auto flags = static_cast<uint32_t>(description[3]);
  BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
  ImageHandle* image = nullptr;
  // Common exit for errors. It captures by reference, so it sees whatever has been created by the
  // time it is called; the handles not reached yet are still null then.
  const auto release = [&](int32_t code) {
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
    if (image != nullptr) ReleaseImageHandle(image);
    return code;
  };
  if (pixels != nullptr) {
    // The key is widened from 32 unsigned bits to a signed 64-bit number, so -1 can mean "no key"
    // without clashing with a real one: key 0xFFFFFFFF is passed as 4294967295. A mask is
    // requested only together with a key.
    const bool keyed = (flags & 2) != 0;
    // A row length of 0 or less means tightly packed rows: for a width of 64 the next row then
    // starts 64 pixels on. The alpha channel below has to use the same rule or it would slip
    // against the colours.
    if (int32_t e = BitmapFromARGB(pixels, keyed ? static_cast<int64_t>(key) : -1, width, height,
                                   row_length > 0 ? row_length : width, false, keyed ? 1 : 0, nullptr, &bitmap,
                                   keyed ? &mask : nullptr, nullptr))
      return release(e);
    // Independent of the colour key: with flags 3 the brush gets both a mask and an alpha channel
    // from the same pixels.
    if (flags & 1) {
      alpha = AlphaChannelFromARGB(pixels, width, height, row_length > 0 ? row_length : width);
      if (alpha == nullptr) return release(StoppedOr(ERR_ALLOCALPHA));
    }
  } else {
    // Without pixels the brush still gets a bitmap of the requested size. Flags 1 and 2 then
    // create no alpha or mask, though the key is still handed on further down.
    bitmap = CreateBitmap(width, height, 0, nullptr);
    if (bitmap == nullptr) return release(ERR_BITMAP);
  }
  // Words 4 to 7 of the description are read only when this flag is set, so without it a
  // description of four words is enough. The custom image comes on top of the bitmap made above
  // and does not replace it.
  if (flags & 4) {
    image = CreateCustomImageHandle(reinterpret_cast<void*>(description[4]),
                                    reinterpret_cast<ImageGetFn>(description[5]),
                                    reinterpret_cast<ImageFreeFn>(description[6]),
                                    reinterpret_cast<ImageTransformFn>(description[7]), 0);
    if (image == nullptr) return release(ERR_MEM);
  }
  if (id->pointer != nullptr) id->pointer = reinterpret_cast<void*>(1);
  // The hand-over point: on success the bitmaps and the image belong to the brush and are not
  // released here. On an error all of them are released, so add_brush must not have kept any when
  // it fails. Without flag 2 the key passed is 0xFFFFFFFF.
  if (int32_t e = g_brush_services.add_brush(id, image != nullptr, width, height, image, bitmap,
                                             (flags & 2) ? key : 0xFFFFFFFFu, mask, alpha))
    return release(e);
  return 0;
}

// --- audio, requesters, fonts -------------------------------------------

PluginAudioServices g_audio_services{};

void* GetSampleAccess(ObjectID id, int32_t flags, uintptr_t ignored, uintptr_t* record) {
  return g_audio_services.get_sample_access(id, flags, ignored, record);
}
void FreeSampleAccess(void* handle) { g_audio_services.free_sample_access(handle); }
int32_t PluginSetAudioAdapter(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags) {
  return g_audio_services.set_audio_adapter(plugin, flags, tags);
}
// The requesters of the display subsystem, for plugins: no script state,
// no display.
int32_t PluginSystemRequest(const char* title, const char* body, const char* buttons) {
  // A requester that could not be shown also answers 0, so the plugin cannot tell that from a
  // choice of 0. Null title and body become empty strings, while buttons goes through as it is.
  int32_t choice = 0;
  if (WithoutUnwinding(ERR_MEM, [&] {
        return g_requester_services.system_request(nullptr, nullptr, title != nullptr ? title : "",
                                                   body != nullptr ? body : "", buttons, 0, 0, &choice);
      }) != 0) {
    return 0;
  }
  return choice;
}
int32_t PluginFileRequest(const char* title, char* out) {
  FileRequestResult result{};
  if (WithoutUnwinding(ERR_MEM, [&] {
        return g_requester_services.file_request(nullptr, nullptr, title != nullptr ? title : "", "#?", 0, nullptr,
                                                 nullptr, 0, 0, &result);
      }) != 0) {
    return 0;
  }
  char full[kPathBufferSize] = "";
  // The order of the tests matters: the directory is copied only once it is known to fit with its
  // terminator, and only then is the file name joined to it within the same limit. An over-long
  // path counts as no choice.
  const bool ok = result.ok && result.count > 0 && std::strlen(result.directory) < sizeof full &&
                  (std::strcpy(full, result.directory), AddPart(full, result.names, sizeof full));
  // Both strings came from the requester and are released here whether or not the path was usable;
  // full holds its own copy by now.
  OSFree(result.directory);
  OSFree(result.names);
  if (!ok) return 0;
  // The plugin's buffer is written only on success, and it needs room for kPathBufferSize bytes
  // since no size is passed along.
  std::memcpy(out, full, std::strlen(full) + 1);
  return 1;
}
int32_t PluginPathRequest(const char* title, char* out) {
  char* chosen = nullptr;
  const int32_t code = WithoutUnwinding(ERR_MEM, [&] {
    return g_requester_services.path_request(nullptr, nullptr, title != nullptr ? title : "", 0, nullptr, 0, &chosen);
  });
  // Strictly less than the buffer size leaves a byte for the terminator. The string is freed only
  // after the copy, and on the refused path as well.
  const bool ok = code == 0 && chosen != nullptr && std::strlen(chosen) < kPathBufferSize;
  if (ok) std::memcpy(out, chosen, std::strlen(chosen) + 1);
  OSFree(chosen);
  return ok ? 1 : 0;
}
int32_t PluginSetRequesterAdapter(PluginInfo* plugin, uint32_t flags) {
  return g_requester_services.set_requester_adapter(plugin, flags);
}
// Null until SetPluginFontLookup is called. FindFontEntry checks the font name but not this
// pointer, so the lookup has to be set before a plugin asks for a font.
PluginFontLookup g_font_lookup = nullptr;
PluginFontData g_font_faces{};
const char* FindFontEntry(const char* name, int32_t weight, int32_t slant, int32_t no_windows, int64_t* offset,
                          int64_t* size, int32_t* temporary) {
  if (name == nullptr) return nullptr;
  return g_font_lookup(name, weight, slant, no_windows, offset, size, temporary);
}

// --- script engine ------------------------------------------------------

void PluginVMError(VMState* L, int32_t code) { VMError(L, code); }
// The plugin interface puts the output last, the host's helper takes it first; this entry and the
// next one only reorder the arguments.
ObjectID* PluginGetObjectIDArg(VMState* L, int index, ObjectID* out) { return GetObjectIDArg(out, L, index); }
NewObjectID* PluginGetNewObjectIDArg(VMState* L, int index, NewObjectID* out) {
  return GetNewObjectIDArg(out, L, index);
}
const char* PluginGetFileNameArg(VMState* L, int index) { return GetFileNameArg(L, index, false, nullptr); }

// An ordinary function for the FreeType table that does the library's 16.16 multiplication:
// 0x20000 times 0x8000, that is 2 times 0.5, gives 0x10000.
FT_Fixed MulFixStub(FT_Long a, FT_Long b) { return FT_MulFix(a, b); }

// --- plugin list --------------------------------------------------------

void SetPluginDisabled(PluginInfo* info, uint32_t value) {
  if (info != nullptr) info->disabled = value;
}
void SetPluginWord(PluginInfo* info, uintptr_t value) {
  // One word per plugin, stored and returned without being interpreted. GetPluginWord answers 0
  // for a null plugin, the same as for a stored 0.
  if (info != nullptr) info->plugin_word = value;
}
uintptr_t GetPluginWord(const PluginInfo* info) { return info != nullptr ? info->plugin_word : 0; }

}  // namespace

// The record is copied, so the caller's may go away afterwards. The plugin tables hold the wrapper
// functions and not these pointers, so setting the services never changes a table.
void SetPluginRequesterServices(const PluginRequesterServices& services) { g_requester_services = services; }
void SetPluginFontLookup(PluginFontLookup lookup) { g_font_lookup = lookup; }
void SetPluginFontFaces(const PluginFontData& faces) { g_font_faces = faces; }

// Plugins reach an entry by its position: GetPlayerInfoTags is 0 and PluginAllocMem is 11.
// Swapping or removing entries would make built plugins call the wrong function. The compiler
// rejects more entries than SYS_COUNT, but a shorter list just leaves the last slots zero, so
// count and list have to be changed together. The same holds for the tables below.
const PluginFunction kSystemTable[SYS_COUNT] = {
    API_FN(GetPlayerInfoTags), API_FN(RegisterErrorString), API_FN(SetErrorString),
    API_FN(SetErrorNumber), API_FN(GetErrorTextEntry), API_FN(OSGetTime), API_FN(SubTimeval),
    API_FN(AddTimeval), API_FN(CmpTimeval), API_FN(OSDelay), API_FN(FormatCurrentDateEntry),
    API_FN(PluginAllocMem), API_FN(PluginFreeMem), API_FN(PluginAddHook), API_FN(PluginRegisterEventValue),
    API_FN(PostPluginEvent), API_FN(DisplayHookNotify), API_FN(PluginRegisterObjectType),
    API_FN(PluginFreeObjectData), API_FN(AddPluginFileType), API_FN(PluginRunEventLoop),
    API_FN(AddCommandHook), API_FN(RemoveCommandHook), API_FN(AddHookedCommand),
    API_FN(SetCommandHookErrorFunc), API_FN(GetCommandHookErrorFunc), API_FN(SetCommandHookDisabled),
    API_FN(HandlePluginEvent), API_FN(PluginPumpEvents), API_FN(PluginWaitEvents), API_FN(OSCreateMutex),
    API_FN(OSDeleteMutex), API_FN(OSLockMutex), API_FN(OSUnlockMutex), API_FN(SetHookDisabled),
    API_FN(RemoveHook), API_FN(PluginRegisterEvent), API_FN(ConsoleVPrintF), API_FN(RunTimerCallback),
    API_FN(PluginSetTimerAdapter), API_FN(GetCurrentDate), API_FN(ConvertCharset), API_FN(FreeConvertedText),
    API_FN(AddAdapterPlugin), API_FN(RemoveFromLoaderListEntry), API_FN(SetAdapterFlags)};

// PluginFreeMem appears here a second time, as entry 7 after GetBrushARGB; it is the same function
// as entry 12 of the system table.
const PluginFunction kGraphicsTable[GFX_COUNT] = {
    API_FN(PluginGetImageSize), API_FN(PluginLoadImageRGBA), API_FN(GetLoadedImagePixels),
    API_FN(FreeImageObject), API_FN(PluginLockBrush), API_FN(PluginUnLockBrush), API_FN(GetBrushARGB),
    API_FN(PluginFreeMem), API_FN(PluginAddDisplayHook), API_FN(RemoveDisplayHook), API_FN(RefreshHookDisplay),
    API_FN(ResizeHookDisplay), API_FN(AddBrushFromARGB), API_FN(SetDisplayAdapterEntry), API_FN(GetDisplayModeList),
    API_FN(FreeDisplayModeList), API_FN(PluginLockBitmap), API_FN(PluginUnLockBitmap), API_FN(GetDisplayAttrs),
    API_FN(RefreshAdapterDisplay), API_FN(GetDisplayAdapterHandle), API_FN(PluginBltBitMap),
    API_FN(PluginRectFill), API_FN(PluginWritePixel), API_FN(PluginDrawLine), API_FN(PluginReadBitmapARGB),
    API_FN(GetRawBitmapSize), API_FN(PluginARGBToPixel), API_FN(PluginPixelToARGB)};

const PluginFunction kAudioTable[AUDIO_COUNT] = {API_FN(GetSampleAccess), API_FN(FreeSampleAccess),
                                                 API_FN(PluginSetAudioAdapter)};

void SetPluginAudioServices(const PluginAudioServices& services) { g_audio_services = services; }
void SetPluginBrushServices(const PluginBrushServices& services) { g_brush_services = services; }
const PluginFunction kRequesterTable[REQ_COUNT] = {API_FN(PluginSystemRequest), API_FN(PluginFileRequest),
                                                   API_FN(PluginPathRequest), API_FN(PluginSetRequesterAdapter)};
const PluginFunction kFontTable[FONT_COUNT] = {API_FN(FindFontEntry)};

// Apart from MulFixStub at position 21 these are the library's own functions. Their structures
// pass between plugin and host unchanged, so both sides need FreeType headers that agree on the
// layout.
const PluginFunction kFreeTypeTable[FT_COUNT] = {
    API_FN(FT_Init_FreeType), API_FN(FT_Done_FreeType), API_FN(FT_New_Face), API_FN(FT_New_Memory_Face),
    API_FN(FT_Load_Glyph), API_FN(FT_Render_Glyph), API_FN(FT_Get_Glyph), API_FN(FT_Done_Glyph),
    API_FN(FT_Outline_Transform), API_FN(FT_Outline_Translate), API_FN(FT_Outline_Get_Bitmap),
    API_FN(FT_Outline_Get_CBox), API_FN(FT_Outline_Decompose), API_FN(FT_Done_Face), API_FN(FT_Get_Char_Index),
    API_FN(FT_Get_First_Char), API_FN(FT_Get_Next_Char), API_FN(FT_Set_Transform), API_FN(FT_Set_Charmap),
    API_FN(FT_Set_Pixel_Sizes), API_FN(FT_Set_Char_Size), API_FN(MulFixStub), API_FN(FT_Vector_Transform),
    API_FN(FT_Get_Kerning), API_FN(FT_Get_Sfnt_Table), API_FN(FT_Load_Sfnt_Table), API_FN(FT_Get_X11_Font_Format),
    API_FN(FT_Get_Name_Index), API_FN(FT_Get_Glyph_Name), API_FN(FT_Select_Charmap), API_FN(FT_Get_Advance),
    API_FN(FT_Library_Version), API_FN(FT_Outline_Embolden), API_FN(FT_Stroker_New), API_FN(FT_Stroker_Set),
    API_FN(FT_Stroker_Done), API_FN(FT_Glyph_Stroke), API_FN(FT_Glyph_To_Bitmap)};

// Most entries are the engine's functions themselves. The four with the Plugin prefix are wrappers
// from above that adapt the arguments, so a change to those host helpers has to be absorbed there
// and not in this table.
const PluginFunction kScriptTable[SCR_COUNT] = {
    API_FN(VMGetTop), API_FN(VMSetTop), API_FN(VMPushValue), API_FN(VMRemove), API_FN(VMInsert),
    API_FN(VMReplace), API_FN(VMIsCFunction), API_FN(VMIsNumber), API_FN(VMIsString), API_FN(VMIsUserdata),
    API_FN(VMGetType), API_FN(VMEqual), API_FN(VMRawEqual), API_FN(VMLessThan), API_FN(VMToNumber),
    API_FN(VMToString), API_FN(VMStrLen), API_FN(VMToCFunction), API_FN(VMToUserdata), API_FN(VMToPointer),
    API_FN(VMPushNil), API_FN(VMPushNumber), API_FN(VMPushLString), API_FN(VMPushString),
    API_FN(VMPushLightUserdata), API_FN(VMPushCClosure), API_FN(VMGetTable), API_FN(VMRawGet), API_FN(VMRawGetI),
    API_FN(VMNewTable), API_FN(VMGetFEnv), API_FN(VMSetTable), API_FN(VMRawSet), API_FN(VMRawSetI),
    API_FN(VMSetFEnv), API_FN(VMPCall), API_FN(VMNext), API_FN(VMConcat), API_FN(VMPushUpvalues),
    API_FN(VMGetUpvalue), API_FN(VMSetUpvalue), API_FN(VMNewUserdata), API_FN(VMSetMetatable),
    API_FN(VMGetMetatable), API_FN(PluginVMError), API_FN(CheckArgString), API_FN(OptArgString),
    API_FN(CheckArgNumber), API_FN(OptArgNumber), API_FN(CheckArgInteger), API_FN(OptArgInteger),
    API_FN(CheckArgTable), API_FN(CheckArgFunction), API_FN(CheckArgType), API_FN(VMRef), API_FN(VMUnref),
    API_FN(PluginGetObjectIDArg), API_FN(NewMetatable), API_FN(PushRegistryField), API_FN(CheckUdataType),
    API_FN(BufInit), API_FN(BufPrepare), API_FN(BufAddLString), API_FN(BufAddString), API_FN(BufAddValue),
    API_FN(BufPushResult), API_FN(FindStringInList), API_FN(VMCheckStack), API_FN(PluginGetFileNameArg),
    API_FN(PluginGetNewObjectIDArg), API_FN(VMPushBoolean), API_FN(VMToBoolean), API_FN(VMCreateTable),
    API_FN(VMTypeName), API_FN(VMCall), API_FN(VMGetGCThreshold), API_FN(VMGetGCCount), API_FN(VMSetGCThreshold)};

// The names ending in an underscore are the real functions behind zlib's init macros. The macros
// add the caller's zlib version and stream size, so a plugin that does not match is turned down by
// the init call with an error.
const PluginFunction kZlibTable[ZLIB_COUNT] = {
    API_FN(inflateInit_), API_FN(inflate), API_FN(inflateEnd), API_FN(deflateInit_), API_FN(deflate),
    API_FN(deflateEnd), API_FN(deflateReset), API_FN(deflateParams), API_FN(inflateReset), API_FN(inflateSync),
    API_FN(inflateInit2_), API_FN(deflateInit2_), API_FN(crc32)};

// As with zlib, the two Create functions stand behind macros that pass the caller's library
// version and structure size, which libjpeg compares with its own.
const PluginFunction kJpegTable[JPEG_COUNT] = {
    API_FN(jpeg_CreateDecompress), API_FN(jpeg_finish_decompress), API_FN(jpeg_destroy_decompress),
    API_FN(jpeg_std_error), API_FN(jpeg_read_header), API_FN(jpeg_read_scanlines), API_FN(jpeg_start_decompress),
    API_FN(jpeg_resync_to_restart), API_FN(jpeg_CreateCompress), API_FN(jpeg_finish_compress),
    API_FN(jpeg_destroy_compress), API_FN(jpeg_start_compress), API_FN(jpeg_set_defaults),
    API_FN(jpeg_write_scanlines), API_FN(jpeg_set_quality), API_FN(jpeg_set_colorspace),
    API_FN(jpeg_default_colorspace), API_FN(jpeg_destroy), API_FN(jpeg_abort), API_FN(jpeg_suppress_tables),
    API_FN(jpeg_write_raw_data), API_FN(jpeg_write_tables), API_FN(jpeg_read_raw_data), API_FN(jpeg_save_markers),
    API_FN(jpeg_calc_output_dimensions)};

const PluginFunction kPluginListTable[PLIST_COUNT] = {API_FN(GetPluginList), API_FN(FreePluginList),
                                                      API_FN(SetPluginDisabled), API_FN(SetPluginWord),
                                                      API_FN(GetPluginWord)};

const PluginAPI* GetPluginAPI() {
  // Built once, on the first call, and shared by all plugins; it lasts until the program ends, so
  // they may keep the pointer. The font entry is the address of g_font_faces and not a copy, so
  // faces set later show up in a record already handed out. The tables are matched to the fields
  // by position.
  static const PluginAPI api = {PLUGIN_API_VERSION, PLUGIN_API_REVISION, kCRuntimeTable,  kSystemTable,
                                kFileTable,         kGraphicsTable,      kAudioTable,     kRequesterTable,
                                kFontTable,         kFreeTypeTable,      kScriptTable,    &g_font_faces,
                                kZlibTable,         kJpegTable,          kPluginListTable, kUtilityTable};
  return &api;
}

}  // namespace ov
