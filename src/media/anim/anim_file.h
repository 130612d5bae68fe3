// Opening anim files: plugins first, then the inbuilt readers chosen by the
// file's first bytes. The decoder hides which reader serves the file.
#pragma once

#include <cstdint>

namespace ov {

struct PluginInfo;

enum AnimDecoderKind : int32_t {
  ANIMDECODER_IFF = 1,
  ANIMDECODER_GIF = 2,
  ANIMDECODER_AVI = 3,
  ANIMDECODER_NATIVE = 4,
  ANIMDECODER_PLUGIN = 5,
};

struct AnimDecoder {
  void* state = nullptr;  // the reader of the kind, or the plugin's handle
  int32_t kind = 0;
  int32_t flag = 0;  // handed to plugin frame loads
  PluginInfo* plugin = nullptr;
};

// What an anim plugin's OpenAnim fills and its LoadFrame answers. The
// adapter name is a pointer on this host.
struct PluginAnimInfo {
  uint32_t width;          // out
  uint32_t height;         // out
  uint32_t reserved0;
  uint32_t frames;         // out
  uint32_t hasAlpha;       // out
  uint32_t reserved1;
  const char* adapter;     // in
  uint32_t flags;          // in: bit 0 = a transparent pen is wanted
};
struct PluginAnimFrameParams {
  uint32_t reserved[4];
  uint32_t loadAlpha;          // in
  uint32_t hasTransparentPen;  // out
  uint32_t reserved1;
  uint32_t flag;               // in: the decoder's flag word
};

// out_loader receives the plugin that opened the file, or null for an
// inbuilt reader. Returns 0 or an error code (with the file name as text).
int32_t OpenAnimFile(const char* name, const char* loaders, const char* adapter, int32_t deinterlace,
                     int32_t load_transparency, AnimDecoder** out_decoder, int32_t* out_width, int32_t* out_height,
                     int32_t* out_frames, int32_t* out_has_alpha, PluginInfo** out_loader);
// Milliseconds frame n is shown.
int32_t GetAnimFileFrameDelay(AnimDecoder* decoder, int32_t n);
// Frame n as width x height words 0xAARRGGBB, or null; hand it back with
// FreeAnimFileFrame. With `last` the caller reads no frame of the decoder
// after this one: a reader may hand out the picture it decoded into instead
// of a copy of it.
uint32_t* GetAnimFileFrame(AnimDecoder* decoder, int32_t n, int32_t load_alpha, int32_t* out_has_transparent_pen,
                           bool last = false);
void FreeAnimFileFrame(AnimDecoder* decoder, uint32_t* pixels);
// Whether the frames of GetAnimFileFrame are the player's own (of OSAlloc):
// those of a plugin are not.
bool AnimFileFramesAreOwn(const AnimDecoder* decoder);
void CloseAnimFile(AnimDecoder* decoder);
int IsIFFAnimDecoder(const AnimDecoder* decoder);
// 1 when the file opens as an anim of more than one frame (a still GIF is
// a picture).
int IsAnimFile(const char* name, const char* loaders, const char* adapter);

}  // namespace ov
