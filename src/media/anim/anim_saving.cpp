/*
 * Writes animation files, either picture by picture from brushes through a stream object or in one
 * go from a loaded anim. Both ways fill an AnimStream through OpenWriter, which picks the GIF
 * writer, the AVI writer or a saver plugin by format, and then pass pictures to WriteFrame, which
 * composes them to the stream's size and reduces them to a palette where the writer wants one.
 * CloseWriter finishes the file; DiscardWriter ends a writer whose anim failed. Script streams
 * stay in a list until they are finished, replaced or freed together.
 */
#include "media/anim/anim_saving.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/gif_writer.h"
#include "graphics/geometry.h"
#include "imaging/bitmap_scaling.h"
#include "media/anim/anim_frames.h"
#include "media/anim/anim_record.h"
#include "media/anim/avi_writer.h"
#include "orvella/plugin.h"
#include "os/file_replacement.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_record.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr uint32_t kPluginBeginAnimStream = 0x1bc;
constexpr uint32_t kPluginWriteAnimFrame = 0x1c0;
constexpr uint32_t kPluginFinishAnimStream = 0x1c4;

// The header has to stay the first member: the list links ObjectHeaders, which are cast back to
// AnimStream.
struct AnimStream {
  ObjectHeader header;  // type OBJ_ANIMSTREAM
  int32_t width, height;
  int32_t format;
  int32_t needsPalette;  // frames go to the writer as palette indices
  int32_t useAlpha;
  void* writer;  // GIFWriter, AVIWriter or the plugin's handle
  const PluginInfo* plugin;
  int32_t formatIndex;  // in the plugin's saver table
  uint32_t saverFlags;
  // A saver plugin writes this new file, which takes the file's place when
  // the stream is finished; owned.
  FileReplacement* handed;
};

// Script streams in order of creation. The stream of SaveAnimCommand lives on the stack and is not
// linked here.
ObjectHeader* g_streams = nullptr;

struct QuantizeOptions {
  int32_t dither = 0;
  int32_t colours = 256;
  int32_t optimize = 1;
  int64_t transparency = -1;  // 0xRRGGBB or -1
};

struct WriterOptions {
  int32_t quality = 90;
  int32_t fps = 25;
  int32_t useAlpha = 0;
};

bool HasOptions(VMState* L, int n) {
  if (VMGetTop(L) < n || VMGetType(L, n) == VT_NIL) return false;
  CheckArgTable(L, n);
  return true;
}

void ParseQuantizeOptions(VMState* L, int table, QuantizeOptions* o) {
  GetTableIntField(L, table, "dither", &o->dither, nullptr);
  GetTableIntField(L, table, "colors", &o->colours, nullptr);
  GetTableIntField(L, table, "optimize", &o->optimize, nullptr);
  uint32_t c = 0;
  // 0xFFFFFFFF means no transparent colour; other values lose their top byte, so 0x12FF0000
  // becomes 0xFF0000. Without the field the default of -1 stays.
  if (GetTableUIntField(L, table, "transparency", &c, nullptr))
    o->transparency = c == 0xFFFFFFFFu ? -1 : int64_t(c & 0xFFFFFF);
}

void ParseWriterOptions(VMState* L, int table, WriterOptions* o) {
  GetTableIntField(L, table, "quality", &o->quality, nullptr);
  GetTableIntField(L, table, "fps", &o->fps, nullptr);
  GetTableIntField(L, table, "usealpha", &o->useAlpha, nullptr);
}

// The upper bound matches the 256 palette entries and the one-byte indices in WriteFrame.
bool ColoursValid(const QuantizeOptions& o) { return o.colours >= 2 && o.colours <= 256; }

// The saver plugin with an entry for the format: the stream gets the plugin,
// the entry and its flags.
bool FindAnimSaver(int32_t format, AnimStream* s) {
  // The first match in list order wins. A table ends at format_id 0, and s is left untouched when
  // nothing matches.
  for (PluginNode* node = FirstPluginNode(); node; node = node->next) {
    if (!node->handle || !(node->capabilities & PLUGINCAPS_SAVEANIM)) continue;
    const PluginInfo* info = node->handle->info;
    if (!info || info->disabled) continue;
    const auto* formats = static_cast<const SaverFormat*>(info->exports[PLUGINSLOT_ANIM_SAVERS]);
    for (int32_t i = 0; formats && formats[i].format_id != 0; ++i) {
      if (static_cast<int32_t>(formats[i].format_id) != format) continue;
      s->plugin = info;
      s->formatIndex = i;
      s->saverFlags = formats[i].flags;
      return true;
    }
  }
  return false;
}

int32_t OpenAnimSaverPlugin(const char* file, int32_t format, const WriterOptions& o, AnimStream* s) {
  // What the plugin can do is checked before the file replacement is made, so these early returns
  // have nothing to undo.
  if (!FindAnimSaver(format, s)) return ERR_UNKNOWNANMOUT;
  if (o.useAlpha && !(s->saverFlags & SAVERFLAG_ALPHA)) return ERR_SAVERALPHA;
  s->needsPalette = !(s->saverFlags & SAVERFLAG_TRUECOLOUR);
  auto begin = reinterpret_cast<PluginFunction>(PluginExport(s->plugin, kPluginBeginAnimStream));
  if (!begin) return ERR_SAVEANIM;
  // Bit 0 asks for palette indices and bit 2 for alpha: a palette saver that also supports alpha
  // gets 5 when alpha is wanted.
  const long mode = (s->needsPalette ? 1 : 0) | (o.useAlpha ? 4 : 0);
  s->handed = new (std::nothrow) FileReplacement(file, [] { return AbortFlag != 0; });
  if (!s->handed) return ERR_MEM;
  const std::string& handed = s->handed->TemporaryForWriter();
  // With an empty temporary path the plugin gets the target file itself, and CloseWriter later has
  // nothing to commit.
  const long handle = CallPlugin6(s->plugin, begin, reinterpret_cast<long>(handed.empty() ? file : handed.c_str()),
                                  s->width, s->height, mode, o.quality, o.fps);
  if (!handle) {
    delete s->handed;
    s->handed = nullptr;
    return ERR_SAVEANIM;
  }
  s->writer = reinterpret_cast<void*>(handle);
  return 0;
}

// Expects s zeroed: the MJPEG branch leaves needsPalette alone, and DiscardWriter looks at handed
// for the inbuilt formats too. On an error s->writer is still null, so there is nothing to close.
int32_t OpenWriter(const char* file, int32_t format, int32_t width, int32_t height, const WriterOptions& o,
                   AnimStream* s) {
  s->width = width;
  s->height = height;
  s->format = format;
  s->useAlpha = o.useAlpha;
  if (format == ANMFMT_GIF) {
    GIFWriter* g = nullptr;
    if (int32_t e = OpenGIFWriter(file, width, height, &g)) return e;
    s->writer = g;
    s->needsPalette = 1;
    return 0;
  }
  if (format == ANMFMT_MJPEG) {
    AVIWriter* a = nullptr;
    if (int32_t e = OpenAVIWriter(file, o.fps, width, height, o.quality, GetFilePart(file), &a)) return e;
    s->writer = a;
    return 0;
  }
  return OpenAnimSaverPlugin(file, format, o, s);
}

// The writer pointer is cleared first, so a second call finds nothing to do. For a plugin the
// order matters: it has to finish its temporary file before Commit puts that file in the target's
// place.
int32_t CloseWriter(AnimStream* s) {
  void* writer = s->writer;
  s->writer = nullptr;
  if (!writer) return 0;
  if (s->format == ANMFMT_GIF) return CloseGIFWriter(static_cast<GIFWriter*>(writer));
  if (s->format == ANMFMT_MJPEG) return CloseAVIWriter(static_cast<AVIWriter*>(writer));
  if (auto finish = reinterpret_cast<PluginFunction>(PluginExport(s->plugin, kPluginFinishAnimStream)))
    CallPlugin1(s->plugin, finish, reinterpret_cast<long>(writer));
  // Keeps the replacement alive until the return, since its path is still read for the error text
  // after a failed Commit.
  std::unique_ptr<FileReplacement> handed(s->handed);
  s->handed = nullptr;
  if (!handed || handed->TemporaryPath().empty()) return 0;
  const int32_t error = handed->Commit();
  if (error == ERR_WRITEFILE) SetErrorString(handed->SystemPath().c_str());
  return error;
}

// Closes a writer whose anim could not be written whole: the inbuilt
// formats leave the file as it was; a saver plugin finishes its own.
void DiscardWriter(AnimStream* s) {
  if (s->format == ANMFMT_GIF && s->writer) {
    DiscardGIFWriter(static_cast<GIFWriter*>(s->writer));
    s->writer = nullptr;
  } else if (s->format == ANMFMT_MJPEG && s->writer) {
    DiscardAVIWriter(static_cast<AVIWriter*>(s->writer));
    s->writer = nullptr;
  }
  // The plugin finishes its new file, which then goes.
  std::unique_ptr<FileReplacement> handed(s->handed);
  // With s->handed cleared, CloseWriter lets the plugin finish but returns before Commit. The
  // local pointer destroys the replacement after that, once the plugin is done with the file.
  s->handed = nullptr;
  CloseWriter(s);
}

// A picture placed into a frame of the stream's size.
struct FramePicture {
  const BitmapHandle* bitmap;
  const BitmapHandle* mask;
  const BitmapHandle* alpha;
  int32_t width, height;
  int32_t x, y;
};

// The frame as ARGB words: the transparent colour (black without one)
// around the picture; with a mask or an alpha channel the surroundings get
// alpha 0, and pixels the mask hides keep the transparent colour.
int32_t ComposeFrame(const AnimStream* s, const FramePicture& p, int64_t transparency, std::vector<uint32_t>* out,
                     bool* hasAlpha) {
  const bool withAlpha = p.alpha != nullptr;
  const bool withMask = !withAlpha && p.mask != nullptr;
  // With transparency 0xFF00FF a plain picture gets 0xFFFF00FF around it and a masked one
  // 0x00FF00FF; without a transparent colour the plain fill is 0xFF000000.
  const uint32_t fill = (transparency < 0 ? 0 : uint32_t(transparency)) | (withAlpha || withMask ? 0 : 0xFF000000u);
  try {
    out->assign(static_cast<size_t>(s->width) * static_cast<size_t>(s->height), fill);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  *hasAlpha = withAlpha;
  // In 64 bits: a place at either end of the coordinate range has no
  // 32-bit negation or distance.
  const int64_t sx = std::max<int64_t>(0, -int64_t{p.x}), sy = std::max<int64_t>(0, -int64_t{p.y});
  const int64_t dx = std::max<int64_t>(0, p.x), dy = std::max<int64_t>(0, p.y);
  // A picture 100 wide at x = -20 in a frame 64 wide gives sx = 20, dx = 0 and cutW = min(80, 64)
  // = 64; at x = 50 it gives dx = 50 and cutW = min(100, 14) = 14.
  const int64_t cutW = std::min(p.width - sx, s->width - dx), cutH = std::min(p.height - sy, s->height - dy);
  // A picture that misses the frame is no error: the frame then consists of the fill alone.
  if (cutW <= 0 || cutH <= 0) return 0;
  // What is left lies within the brush and the frame, so it fits 32 bits.
  const int32_t w = static_cast<int32_t>(cutW), h = static_cast<int32_t>(cutH);
  uint32_t* pixels = ReadBitmapToARGBMasked(p.bitmap, static_cast<int32_t>(sx), static_cast<int32_t>(sy), w, h,
                                            p.mask, p.alpha, -1, true, 0);
  if (!pixels) return ERR_LOCKBMAP;
  for (int32_t j = 0; j < h; ++j) {
    const uint32_t* from = pixels + static_cast<size_t>(j) * w;
    uint32_t* to = out->data() + static_cast<size_t>(dy + j) * static_cast<size_t>(s->width) + static_cast<size_t>(dx);
    for (int32_t i = 0; i < w; ++i)
      if (!withMask || (from[i] >> 24)) to[i] = from[i];
  }
  FreeARGBArray(pixels);
  return 0;
}

// The plugin reports success with a nonzero result. The record and its buffers are locals of
// WriteFrame, so the plugin has to be done with them when this call returns.
int32_t WritePluginAnimFrame(const AnimStream* s, PluginAnimFrameRecord* record) {
  record->format = static_cast<uint32_t>(s->format);
  auto write = reinterpret_cast<PluginFunction>(PluginExport(s->plugin, kPluginWriteAnimFrame));
  if (!write) return ERR_SAVEANIM;
  const long ok = CallPlugin3(s->plugin, write, reinterpret_cast<long>(s->writer), reinterpret_cast<long>(record), 0);
  return ok ? 0 : ERR_SAVEANIM;
}

// One frame through the stream's writer.
int32_t WriteFrame(const AnimStream* s, const FramePicture& picture, const QuantizeOptions& q, int32_t delay) {
  // A frame takes one of three ways: ARGB words to the AVI writer, ARGB words to a true-colour
  // plugin, or palette indices to the GIF writer or a palette plugin. The AVI way passes no delay
  // on, since its rate was fixed when the file was opened.
  std::vector<uint32_t> frame;
  bool hasAlpha = false;
  if (int32_t e = ComposeFrame(s, picture, q.transparency, &frame, &hasAlpha)) return e;
  if (s->format == ANMFMT_MJPEG)
    return WriteAVIFrame(static_cast<AVIWriter*>(s->writer), frame.data(), s->width * 4, s->width, s->height, false);
  PluginAnimFrameRecord record{};
  // The field is unsigned, so a negative delay would turn into a huge one; it becomes 0 instead.
  record.delay = static_cast<uint32_t>(std::max(0, delay));
  if (!s->needsPalette) {
    record.pixels = frame.data();
    record.bytes_per_row = static_cast<uint32_t>(s->width) * 4;
    if (hasAlpha && (s->saverFlags & SAVERFLAG_ALPHA)) record.flags |= 1;
    return WritePluginAnimFrame(s, &record);
  }
  std::vector<uint8_t> indices;
  try {
    indices.resize(frame.size());
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  uint32_t palette[256] = {};
  // With a transparent colour the quantizer keeps the last entry for it on
  // every frame, also on frames without that colour: the writers mark the
  // last entry transparent.
  int32_t colours = q.colours;
  const int32_t key = q.transparency < 0 ? -1 : static_cast<int32_t>(q.transparency);
  if (!QuantizeToPalette(frame.data(), PIXFMT_ARGB32, 4, s->width, s->height, s->width, indices.data(), palette,
                         &colours, key, key >= 0, q.dither, nullptr))
    return ERR_MEM;
  // The quantizer got colours by address and may have changed it, so the index comes from the
  // value it left: with 16 colours the transparent entry is 15.
  const int32_t transparentIndex = key < 0 ? -1 : colours - 1;
  if (s->format == ANMFMT_GIF)
    return WriteGIFFrame(static_cast<GIFWriter*>(s->writer), indices.data(), s->width, s->height, record.delay,
                         palette, colours, transparentIndex, q.optimize != 0, true);
  record.pixels = indices.data();
  record.palette = palette;
  record.bytes_per_row = static_cast<uint32_t>(s->width);
  record.colours = static_cast<uint32_t>(colours);
  if (transparentIndex >= 0) {
    record.transparent_index = static_cast<uint32_t>(transparentIndex);
    record.flags |= 2;
  }
  return WritePluginAnimFrame(s, &record);
}

ObjectID IDArgAt(VMState* L, int n) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return id;
}

// On failure *out stays as it was. A numbered identifier goes into the error through
// SetErrorNumber; an automatic one has no number to show and gets a different code.
int32_t FindAnimStream(const ObjectID& id, AnimStream** out) {
  for (ObjectHeader* h = g_streams; h; h = h->next)
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<AnimStream*>(h);
      return 0;
    }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDANIMSTREAM;
}

// Closes the writer, unlinks and frees the record.
int32_t FreeAnimStream(VMState* L, AnimStream* s) {
  for (ObjectHeader** link = &g_streams; *link; link = &(*link)->next)
    if (*link == &s->header) {
      *link = s->header.next;
      break;
    }
  // This finishes the file with the frames written so far; it does not discard it. The record is
  // freed even when the close fails, so s is gone after this call and the error is just handed on.
  const int32_t e = CloseWriter(s);
  FreeObjectDataItems(L, s->header.data_items);
  OSFree(s);
  return e;
}

}  // namespace

ObjectHeader** AnimStreamListHead() { return &g_streams; }

// The loop ends because FreeAnimStream unlinks the head on each pass. Errors from closing are
// dropped.
void FreeAllAnimStreams(VMState* L) {
  while (g_streams) FreeAnimStream(L, reinterpret_cast<AnimStream*>(g_streams));
}

int32_t BeginAnimStreamCommand(VMState* L) {
  CheckArgs(L, 4, 6, 0, 0);
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  const int32_t width = IntegerArg(L, 3), height = IntegerArg(L, 4);
  const int32_t format = OptionalIntegerArg(L, 5, ANMFMT_GIF);
  WriterOptions o;
  if (HasOptions(L, 6)) ParseWriterOptions(L, 6, &o);
  if (file.empty() || width < 1 || height < 1) return ERR_WRONGUSAGE;
  // Every frame of the stream is a picture of this size: one that no
  // picture can be is refused before a writer or a file is made.
  if (!BitmapSizeFits(width, height)) return ERR_BITMAP;
  // An old stream under the same identifier is finished before the new writer opens, so reusing
  // its file name doesn't have two writers on one file. The old stream is gone even if opening
  // then fails.
  if (!target.arg.automatic) {
    AnimStream* old = nullptr;
    if (FindAnimStream(OldObjectID(target), &old) == 0)
      if (int32_t e = FreeAnimStream(L, old)) return e;
  }
  // Opened on the stack, so a failed open leaves no record to unlink. The plain copy further down
  // hands the writer and the replacement to the heap record; opened must not be closed after that.
  AnimStream opened{};
  if (int32_t e = OpenWriter(file.c_str(), format, width, height, o, &opened)) return e;
  auto* s = static_cast<AnimStream*>(OSAlloc(sizeof(AnimStream), 1));
  if (!s) {
    DiscardWriter(&opened);
    return ERR_MEM;
  }
  *s = opened;
  s->header.type = OBJ_ANIMSTREAM;
  // An automatic identifier is the record's own address, so it can't be set before the record is
  // allocated; the number is 0 then.
  if (target.id.IsAutomatic()) target.id.pointer = s;
  s->header.id_number = target.id.IsAutomatic() ? 0 : target.id.number;
  s->header.id_pointer = target.id.pointer;
  ObjectHeader** tail = &g_streams;
  while (*tail) tail = &(*tail)->next;
  *tail = &s->header;
  return PushNewObjectResult(L, target);
}

int32_t WriteAnimFrameCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const ObjectID streamID = IDArgAt(L, 1);
  const ObjectID brushID = IDArgAt(L, 2);
  QuantizeOptions q;
  int32_t delay = 0, x = 0, y = 0;
  // These options hold for this one frame, so colours, transparency and delay may change from
  // frame to frame.
  if (HasOptions(L, 3)) {
    ParseQuantizeOptions(L, 3, &q);
    GetTableIntField(L, 3, "delay", &delay, nullptr);
    GetTableIntField(L, 3, "x", &x, nullptr);
    GetTableIntField(L, 3, "y", &y, nullptr);
  }
  if (!ColoursValid(q)) return ERR_WRONGUSAGE;
  AnimStream* s = nullptr;
  if (int32_t e = FindAnimStream(streamID, &s)) return e;
  // Has to wait for the lookup, because the use of alpha was settled when the stream was opened.
  if (q.transparency >= 0 && s->useAlpha) return ERR_MASKNALPHA;
  BrushRecord* brush = nullptr;
  if (int32_t e = GetBrush(L, brushID, &brush, 0)) return e;
  if (!brush->bitmap) return ERR_BITMAP;
  // Positions are resolved against the stream's frame size and not the display's. A brush that
  // reaches past the frame is cut in ComposeFrame.
  const FramePicture picture{brush->bitmap,
                             brush->mask,
                             brush->alpha,
                             brush->width,
                             brush->height,
                             ResolveXPosition(x, brush->width, s->width, 0),
                             ResolveYPosition(y, brush->height, s->height, 0)};
  // An error here leaves the stream open and in the list; it still has to be finished.
  return WriteFrame(s, picture, q, delay);
}

int32_t FinishAnimStreamCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  AnimStream* s = nullptr;
  if (int32_t e = FindAnimStream(IDArgAt(L, 1), &s)) return e;
  return FreeAnimStream(L, s);
}

int32_t SaveAnimCommand(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  const ObjectID id = IDArgAt(L, 1);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  const int32_t format = OptionalIntegerArg(L, 3, ANMFMT_GIF);
  QuantizeOptions q;
  WriterOptions o;
  if (HasOptions(L, 4)) {
    ParseQuantizeOptions(L, 4, &q);
    ParseWriterOptions(L, 4, &o);
  }
  if (o.useAlpha && q.transparency >= 0) return ERR_MASKNALPHA;
  if (!ColoursValid(q)) return ERR_WRONGUSAGE;
  AnimObject* anim = nullptr;
  if (int32_t e = GetAnimByID(L, id, &anim, 0)) return e;
  // Not in the list, so this function has to close or discard the stream itself once OpenWriter
  // has succeeded.
  AnimStream s{};
  if (int32_t e = OpenWriter(file.c_str(), format, anim->width, anim->height, o, &s)) return e;
  int32_t result = 0;
  for (int32_t i = 0; i < anim->frameCount && result == 0; ++i) {
    if (AbortFlag) {
      result = ERR_USERABORT;
      break;
    }
    // Declared inside the loop, so a disk anim's planes are freed before the next frame is
    // decoded. A memory anim's planes belong to its record and must not be put in here.
    FrameTriple decoded;  // owns the planes of a disk anim's frame
    BitmapHandle *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Asks for frames scaled to the anim's size, the size the writer was opened with; playback
    // asks for them unscaled.
    result = LoadAnimDiskFrame(anim, i, false, false, &bitmap, &mask, &alpha);
    if (result) break;
    if (anim->fromDisk) {
      decoded.bitmap = bitmap;
      decoded.mask = mask;
      decoded.alpha = alpha;
    }
    if (!bitmap) {
      result = ERR_BITMAP;
      break;
    }
    const FramePicture picture{bitmap, mask, alpha, anim->width, anim->height, 0, 0};
    result = WriteFrame(&s, picture, q, GetAnimFrameDelay(anim, i));
  }
  // An anim that could not be written whole leaves the file as it was.
  if (result) {
    DiscardWriter(&s);
    return result;
  }
  // Closing can still fail, for instance when a plugin's file can't be committed, so its code
  // becomes the result of the command.
  return CloseWriter(&s);
}

}  // namespace ov
