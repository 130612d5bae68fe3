/*
 * Opens anim files and serves their frames and delays through one AnimDecoder, whichever reader is
 * behind it. OpenAnimFile offers the file to the plugins, then picks an inbuilt reader by the
 * first 12 bytes. The kind it stores decides how later calls cast the decoder's state, so the two
 * must always be set together. Frames go back through FreeAnimFileFrame with the same decoder,
 * which must happen before CloseAnimFile deletes it.
 */
#include "media/anim/anim_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/image_stream.h"
#include "graphics/row_bands.h"
#include "media/anim/avi_reader.h"
#include "media/anim/iff_anim_reader.h"
#include "orvella/plugin.h"
#include "os/os_host.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// Offsets by which PluginExport finds a plugin's functions. The argument types at each call must
// match the function behind the offset, as nothing checks them.
constexpr uint32_t kOpenAnim = 0x114, kLoadFrame = 0x118, kFreeFrame = 0x11c, kGetFrameDelay = 0x120,
                   kCloseAnim = 0x124;

// Calls a plugin export directly or, for plugins of the foreign call mode,
// through the host's bridge. Returns 0 when the plugin lacks the export.
template <typename R, typename... Args>
R CallAnimExport(const PluginInfo* info, uint32_t offset, Args... args) {
  void* fn = PluginExport(info, offset);
  // A missing export thus reads as a null handle or frame, which callers take as a refusal, or as
  // a delay of 0.
  if (fn == nullptr) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  // The bridge returns a long whatever R is, so the result is converted back to a pointer or
  // number here.
  if (info->call_mode == PLUGIN_CALLMODE_FOREIGN) {
    const long result = CallForeignFunction(fn, static_cast<int>(sizeof...(Args)), args...);
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R>) {
      return reinterpret_cast<R>(result);
    } else {
      return static_cast<R>(result);
    }
  }
  // The function type is built from the deduced argument types, so changing a variable's type at a
  // call site changes the signature used for the plugin.
  return reinterpret_cast<R (*)(Args...)>(fn)(args...);
}

// Offers the file to each permitted plugin in list order; the first to return a handle wins. The
// decoder is written only on success, so kind is still 0 when this returns false, which
// OpenAnimFile relies on.
bool TryPlugins(AnimDecoder* d, const char* name, const char* loaders, const char* adapter, int32_t load_transparency,
                int32_t* w, int32_t* h, int32_t* frames, int32_t* has_alpha) {
  for (AdapterNode* node = GetDefaultLoaderList(PLUGINCAPS_ANIM); node != nullptr; node = node->next) {
    PluginInfo* info = node->info;
    if (!MayOfferToPlugin(loaders, info)) continue;
    PluginAnimInfo record{};
    record.adapter = adapter;
    record.flags = load_transparency ? 1 : 0;
    void* handle = CallAnimExport<void*>(info, kOpenAnim, name, &record);
    if (handle == nullptr) continue;
    d->kind = ANIMDECODER_PLUGIN;
    d->state = handle;
    d->plugin = info;
    *w = static_cast<int32_t>(record.width);
    *h = static_cast<int32_t>(record.height);
    *frames = static_cast<int32_t>(record.frames);
    *has_alpha = record.hasAlpha != 0 ? 1 : 0;
    return true;
  }
  return false;
}

// The caller must keep at + n within the 12 bytes read: an id at 8 uses bytes 8 to 11, the last
// ones.
bool HasId(const uint8_t* head, int at, const char* id, size_t n = 4) { return std::memcmp(head + at, id, n) == 0; }

}  // namespace

int32_t OpenAnimFile(const char* name, const char* loaders, const char* adapter, int32_t deinterlace,
                     int32_t load_transparency, AnimDecoder** out_decoder, int32_t* out_width, int32_t* out_height,
                     int32_t* out_frames, int32_t* out_has_alpha, PluginInfo** out_loader) {
  *out_has_alpha = 0;
  // Comes first because TryPlugins walks the default loader list.
  ApplyDefaultLoaders(loaders, PLUGINCAPS_ANIM);
  auto* d = new (std::nothrow) AnimDecoder;
  if (d == nullptr) return ERR_MEM;
  // Only a plugin can set has_alpha. Inbuilt readers leave the caller's value at 0, so
  // LoadAnimFrame with loadalpha ends in ERR_NOALPHA for them.
  int32_t w = 0, h = 0, frames = 0, has_alpha = 0;
  if (TryPlugins(d, name, loaders, adapter, load_transparency, &w, &h, &frames, &has_alpha)) {
    *out_decoder = d;
    *out_width = w;
    *out_height = h;
    *out_frames = frames;
    *out_has_alpha = has_alpha;
    if (out_loader != nullptr) *out_loader = d->plugin;
    return 0;
  }
  // If the inbuilt readers are not allowed, kind stays 0 and the open ends in ERR_OPENANIM2 below.
  if (IsLoaderAllowed(loaders, "inbuilt", 0)) {
    FileHandle* file = FileOpen(name, FILEMODE_READ | FILEMODE_ADAPTERS, adapter);
    if (file == nullptr) {
      delete d;
      SetErrorString(name);
      return ERR_READFILE;
    }
    // Seeking is needed because the header is read first and the reader then starts again from
    // byte 0.
    if (FileCannotSeek(file)) {
      FileClose(file);
      delete d;
      return ERR_SEEKFILE;
    }
    uint8_t head[12];
    // A file shorter than 12 bytes is reported as a read error, not as an unknown format.
    if (FileRead(file, head, sizeof head) != sizeof head) {
      FileClose(file);
      delete d;
      return ERR_READ;
    }
    // IFF and RIFF files carry a size in bytes 4 to 7, so their type is compared at 8. Five
    // characters suffice for GIF, which covers both GIF87a and GIF89a.
    int kind = 0;
    if (HasId(head, 0, "FORM") && HasId(head, 8, "ANIM")) {
      kind = ANIMDECODER_IFF;
    } else if (HasId(head, 0, "GIF87", 5) || HasId(head, 0, "GIF89", 5)) {
      kind = ANIMDECODER_GIF;
    } else if (HasId(head, 0, "RIFF") && HasId(head, 8, "AVI ")) {
      kind = ANIMDECODER_AVI;
    }
    if (kind == 0) {
      FileClose(file);
    } else {
      FileSeek64(file, 0, SEEK_BEGINNING);
      // From here on the stream stands for the file and is moved into the reader, so the paths
      // below do not close the handle themselves.
      std::unique_ptr<ImageStream> stream = WrapFileHandle(file, true);
      if (kind == ANIMDECODER_IFF) {
        d->state = OpenIFFAnimFile(std::move(stream), deinterlace, &w, &h, &frames, load_transparency);
      } else if (kind == ANIMDECODER_AVI) {
        d->state = OpenAVIFile(std::move(stream), &w, &h, &frames);
      } else {
        d->state = OpenGIF(std::move(stream), &w, &h, &frames, false, false, load_transparency != 0);
      }
      // A GIF that fails to open is not caught here: its kind stays 0 and it gets the unknown
      // format error below.
      if (d->state == nullptr && kind != ANIMDECODER_GIF) {
        // A damaged IFF ANIM, or an AVI file this reader cannot read, is no
        // unknown format.
        delete d;
        SetErrorString(name);
        return StoppedOr(ERR_OPENANIM);
      }
      if (d->state != nullptr) d->kind = kind;
    }
  }
  // The native decoders of other platforms stand here; this one has none.
  if (d->kind == 0) {
    delete d;
    SetErrorString(name);
    return StoppedOr(ERR_OPENANIM2);
  }
  *out_decoder = d;
  *out_width = w;
  *out_height = h;
  *out_frames = frames;
  if (out_loader != nullptr) *out_loader = nullptr;
  return 0;
}

int32_t GetAnimFileFrameDelay(AnimDecoder* d, int32_t n) {
  switch (d->kind) {
    case ANIMDECODER_IFF: {
      // A reltime counts up to 2^32 - 1 jiffies, more milliseconds than an
      // anim's delay holds: the longest delay stands for those.
      const uint64_t ms = uint64_t{GetIFFAnimDelay(static_cast<IFFAnimReader*>(d->state), n)} * 1000 / 60;
      // For example, 6 jiffies give 6 * 1000 / 60 = 100 ms and 1 jiffy gives 16, rounded down. The
      // maximum of 4294967295 would give 71582788250 and is cut to INT32_MAX. The product is
      // formed in 64 bits, so it cannot overflow.
      return static_cast<int32_t>(std::min<uint64_t>(ms, INT32_MAX));
    }
    case ANIMDECODER_GIF:
      return static_cast<int32_t>(GetGIFFrameDelay(static_cast<GIFReader*>(d->state), n));
    case ANIMDECODER_PLUGIN:
      return CallAnimExport<int32_t>(d->plugin, kGetFrameDelay, d->state, n, d);
    default:
      // AVI files end up here too and report 0 for every frame.
      return 0;
  }
}

// Decodes frame n, counted from 0, with the reader of the decoder's kind. The result may be null,
// and the pixels belong to the caller until FreeAnimFileFrame.
uint32_t* GetAnimFileFrame(AnimDecoder* d, int32_t n, int32_t load_alpha, int32_t* out_has_transparent_pen,
                           bool last) {
  int32_t pen = 0;
  uint32_t* pixels = nullptr;
  switch (d->kind) {
    case ANIMDECODER_IFF:
      pixels = DecodeIFFAnimFrame(static_cast<IFFAnimReader*>(d->state), n, &pen);
      break;
    case ANIMDECODER_GIF: {
      auto* gif = static_cast<GIFReader*>(d->state);
      // Only the GIF case checks n here. Taking the frame instead of loading it saves a copy but
      // is allowed only when no other frame will be read.
      if (n >= 0 && n < gif->frame_count) pixels = last ? TakeGIFFrame(gif, n, &pen) : LoadGIFFrame(gif, n, &pen);
      break;
    }
    case ANIMDECODER_AVI:
      pixels = DecodeAVIFrame(static_cast<AVIReader*>(d->state), n);
      break;
    case ANIMDECODER_PLUGIN: {
      PluginAnimFrameParams params{};
      params.loadAlpha = load_alpha ? 1 : 0;
      params.flag = static_cast<uint32_t>(d->flag);
      pixels = CallAnimExport<uint32_t*>(d->plugin, kLoadFrame, d->state, n, &params, d);
      pen = params.hasTransparentPen != 0 ? 1 : 0;
      break;
    }
    default:
      break;
  }
  // The flag is set but never cleared, so the caller must start it at 0, as DecodeAnimFrame does.
  if (out_has_transparent_pen != nullptr && pen != 0) *out_has_transparent_pen = 1;
  return pixels;
}

// DecodeAnimFrame uses this to decide whether the pixels may be used up while they are read.
bool AnimFileFramesAreOwn(const AnimDecoder* d) { return d->kind != ANIMDECODER_PLUGIN; }

void FreeAnimFileFrame(AnimDecoder* d, uint32_t* pixels) {
  if (pixels == nullptr) return;
  // Plugin frames go back to the plugin that made them; FreeImageBuffer is only for those of the
  // inbuilt readers.
  if (d->kind == ANIMDECODER_PLUGIN) {
    CallAnimExport<void>(d->plugin, kFreeFrame, pixels);
  } else {
    FreeImageBuffer(pixels);
  }
}

// Closes the reader by kind, then deletes the decoder itself, so the pointer is dead afterwards.
// Null is ignored.
void CloseAnimFile(AnimDecoder* d) {
  if (d == nullptr) return;
  switch (d->kind) {
    case ANIMDECODER_IFF:
      CloseIFFAnim(static_cast<IFFAnimReader*>(d->state));
      break;
    case ANIMDECODER_GIF:
      CloseGIF(static_cast<GIFReader*>(d->state));
      break;
    case ANIMDECODER_AVI:
      CloseAVIReader(static_cast<AVIReader*>(d->state));
      break;
    case ANIMDECODER_PLUGIN:
      CallAnimExport<void>(d->plugin, kCloseAnim, d->state);
      break;
    default:
      break;
  }
  delete d;
}

int IsIFFAnimDecoder(const AnimDecoder* d) { return d != nullptr && d->kind == ANIMDECODER_IFF ? 1 : 0; }

// Any failure to open counts as no anim. Options that can make an open fail, such as
// loadTransparency, are left off.
int IsAnimFile(const char* name, const char* loaders, const char* adapter) {
  AnimDecoder* d = nullptr;
  int32_t w = 0, h = 0, frames = 0, alpha = 0;
  if (OpenAnimFile(name, loaders, adapter, DEINTERLACE_DEFAULT, 0, &d, &w, &h, &frames, &alpha, nullptr) != 0) {
    return 0;
  }
  // Only a GIF is judged by its frame count: a GIF of 1 frame gives 0, while an AVI, IFF or plugin
  // file of 1 frame gives 1.
  const int result = d->kind == ANIMDECODER_GIF && frames <= 1 ? 0 : 1;
  CloseAnimFile(d);
  return result;
}

}  // namespace ov
