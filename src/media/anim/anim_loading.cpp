/*
 * Turns script arguments into a new anim or sprite. LoadAnimCore tries a file as an anim and then
 * as a still picture, while CreateSpriteCore starts from a brush, an anim, a text object or other
 * sprites. Both fill an AnimLoadRequest for CreateAnimFromFrames, which settles frame size and
 * count, collects the frames in a FrameArrays and passes them to AddSprite or NewAnimObject.
 * Decoder, picture planes and sprite links stay with the caller until the builder takes them, so
 * an early return still frees each of them once.
 */
#include "media/anim/anim_loading.h"

#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/messages.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/row_bands.h"
#include "imaging/bitmap_scaling.h"
#include "layers/sprites.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_frames.h"
#include "media/anim/anim_record.h"
#include "os/os_memory.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_record.h"
#include "pictures/picture_cache.h"
#include "pictures/text_object_access.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

// transparency is 64 bits wide so that -1 can mean no colour beside the whole range of 32-bit
// values. The two text buffers must not be smaller than loaderName and adapterName of
// AnimLoadRequest, because LoadAnimCore copies those sizes out of them.
struct LoadAnimOptions {
  int64_t transparency = -1;
  int32_t loadAlpha = 0, loadTransparency = 0;
  int32_t x = 0, y = 0, width = 0, height = 0, fpr = 0, frames = 0;
  int32_t fromDisk = 0, skipLoopFrames = 0, deinterlace = 0;
  int framesGiven = 0;
  char loader[256] = {};
  char adapter[256] = {};
  PictureCacheKeys cache;
};

// Sprites read neither "fromdisk", "skiploopframes" nor "deinterlace".
int32_t ReadLoadAnimOptions(VMState* L, int n, bool sprite, LoadAnimOptions* o) {
  // An absent or nil argument leaves the defaults in place. A plain number sets the transparent
  // colour alone, and anything else but a table is refused.
  const int top = VMGetTop(L);
  if (top < n || VMGetType(L, n) == VT_NIL) return 0;
  if (VMGetType(L, n) == VT_NUMBER) {
    o->transparency = ColourArg(L, n);
    // 0xFFFFFFFF stands for no colour and has to become -1, since LoadAnimCore tests for a
    // negative value.
    if (o->transparency == 0xFFFFFFFF) o->transparency = -1;
    return 0;
  }
  if (VMGetType(L, n) != VT_TABLE) {
    SetErrorNumber(n);
    return ERR_TABEXPECTED;
  }
  uint32_t colour = 0;
  if (GetTableUIntField(L, n, "transparency", &colour, nullptr))
    o->transparency = colour == 0xFFFFFFFF ? -1 : int64_t(colour);
  GetTableIntField(L, n, "loadalpha", &o->loadAlpha, nullptr);
  GetTableIntField(L, n, "loadtransparency", &o->loadTransparency, nullptr);
  GetTableIntField(L, n, "x", &o->x, nullptr);
  GetTableIntField(L, n, "y", &o->y, nullptr);
  GetTableIntField(L, n, "width", &o->width, nullptr);
  GetTableIntField(L, n, "height", &o->height, nullptr);
  GetTableIntField(L, n, "fpr", &o->fpr, nullptr);
  // The preloader always writes the key: 0 frames means none given.
  GetTableIntField(L, n, "frames", &o->frames, nullptr);
  o->framesGiven = o->frames > 0;
  if (!sprite) {
    GetTableIntField(L, n, "fromdisk", &o->fromDisk, nullptr);
    GetTableIntField(L, n, "skiploopframes", &o->skipLoopFrames, nullptr);
    GetTableIntField(L, n, "deinterlace", &o->deinterlace, nullptr);
  }
  GetTableStringField(L, n, "loader", o->loader, sizeof o->loader, nullptr);
  GetTableStringField(L, n, "adapter", o->adapter, sizeof o->adapter, nullptr);
  ReadPictureCacheKeys(L, n, &o->cache);
  if (o->loadAlpha) o->cache.cache_alpha = false;
  // An alpha channel, transparency from the file and an explicit colour exclude one another, so at
  // most one of them gets past these three checks. A given frame count means a still picture cut
  // into a grid, which cannot be combined with reading frames from disk.
  if (o->loadTransparency && o->transparency != -1) return ERR_WRONGUSAGE;
  if (o->loadAlpha && o->loadTransparency) return ERR_WRONGUSAGE;
  if (o->loadAlpha && o->transparency != -1) return ERR_MASKNALPHA;
  if (o->framesGiven && o->fromDisk) return ERR_WRONGUSAGE;
  return 0;
}

// Cuts frame i of the grid out of the picture: from its planes, or (while
// preloading) from its ARGB pixels into a raw frame.
int32_t CutFrame(const AnimLoadRequest& r, int32_t i, FrameArrays* out) {
  // Frames are counted row by row. With 3 frames per row, frame 5 is column 2 of row 1; frames of
  // 32 by 20 pixels from origin 10, 0 put it at x = 10 + 2 * 32 = 74 and y = 20. framesPerRow must
  // be at least 1 here, which CreateAnimFromFrames ensures.
  const int32_t column = i % r.framesPerRow, row = i / r.framesPerRow;
  const int32_t x = r.originX + column * r.frameWidth, y = r.originY + row * r.frameHeight;
  if (r.pixels) {
    const size_t fw = static_cast<size_t>(r.frameWidth);
    auto* block = static_cast<uint32_t*>(OSAlloc(fw * size_t(r.frameHeight) * 4, 0));
    if (!block) return ERR_MEM;
    for (int32_t yy = 0; yy < r.frameHeight; ++yy)
      std::memcpy(block + size_t(yy) * fw, r.pixels + size_t(y + yy) * size_t(r.sourceModulo) + size_t(x), fw * 4);
    // Stored before the alpha channel is tried, so that a failure there leaves the block with the
    // arrays instead of losing it.
    out->rawFrames[i] = block;
    if (r.loadAlpha) {
      out->alphas[i] = AlphaChannelFromARGB(block, r.frameWidth, r.frameHeight, r.frameWidth);
      if (!out->alphas[i]) return ERR_ALLOCALPHA;
    }
    return 0;
  }
  // A frame that is the whole picture the load made takes its planes: the
  // load holds one picture, not two.
  if (r.picture && x == 0 && y == 0 && r.frameWidth == r.sourceWidth && r.frameHeight == r.sourceHeight) {
    // No other frame can need these planes: the bounds check in CreateAnimFromFrames lets a frame
    // of full size through only when the grid has a single cell.
    r.picture->Release(&out->bitmaps[i], &out->masks[i], &out->alphas[i]);
    return 0;
  }
  return CopyBitmapPart(r.bitmap, r.mask, r.alpha, x, y, r.frameWidth, r.frameHeight, false, nullptr, nullptr,
                        &out->bitmaps[i], &out->masks[i], &out->alphas[i]);
}

// Frame i of a file kept in memory: planes, or (while preloading) the raw
// ARGB with its alpha channel.
int32_t DecodeMemoryFrame(const AnimLoadRequest& r, int32_t i, bool preload, FrameArrays* out) {
  if (!preload) {
    FrameTriple t;
    // The decoder of an anim kept in memory is closed after its last frame.
    const bool last = i == r.frames - 1;
    if (int32_t e = DecodeAnimFrame(r.decoder, i, r.sourceWidth, r.sourceHeight, r.transparentColor, r.loadAlpha,
                                    r.loadTransparency, r.fileName, &t, last))
      return e;
    t.Release(&out->bitmaps[i], &out->masks[i], &out->alphas[i]);
    return 0;
  }
  int32_t pen = 0;
  uint32_t* pixels = GetAnimFileFrame(r.decoder, i, r.loadAlpha, &pen);
  if (!pixels) {
    SetErrorString(r.fileName);
    return ERR_LOADFRAME;
  }
  // The raw frame is the decoder's: keep a copy of our own so the arrays
  // free all raw frames alike.
  const size_t bytes = size_t(r.sourceWidth) * size_t(r.sourceHeight) * 4;
  out->rawFrames[i] = static_cast<uint32_t*>(OSAlloc(bytes, 0));
  if (out->rawFrames[i]) std::memcpy(out->rawFrames[i], pixels, bytes);
  // Given back before the allocation is checked, so that every return below has already released
  // the decoder's pixels.
  FreeAnimFileFrame(r.decoder, pixels);
  if (!out->rawFrames[i]) return ERR_MEM;
  if (r.loadTransparency && !pen) {
    SetErrorString(r.fileName);
    return ERR_NOTRANSPARENCY;
  }
  // A frame for which the decoder reported a pen gets an alpha channel even when loadAlpha is off.
  if (r.loadAlpha || pen) {
    out->alphas[i] = AlphaChannelFromARGB(out->rawFrames[i], r.sourceWidth, r.sourceHeight, r.sourceWidth);
    if (!out->alphas[i]) return ERR_ALLOCALPHA;
  }
  return 0;
}

}  // namespace

int32_t CreateAnimFromFrames(VMState* L, AnimLoadRequest* r, AnimObject** out) {
  *out = nullptr;
  const bool sprite = r->targetKind == ANIMTARGET_SPRITE;
  // Sprites keep no raw frames: theirs become planes at once.
  const bool preload = IsPreloading() && !sprite;
  int32_t frameW = 0, frameH = 0, count = 0;
  AnimObject* anim = nullptr;
  TextObjectImages text;
  // The decoder is tested first because ANIMSOURCE_ANIM also stands for an existing anim, which is
  // looked up by sourceID when no decoder is set.
  if (r->sourceKind == ANIMSOURCE_ANIM && r->decoder) {
    frameW = r->sourceWidth;
    frameH = r->sourceHeight;
    count = r->frames;
  } else if (r->sourceKind == ANIMSOURCE_ANIM || r->sourceKind == ANIMSOURCE_TEXT) {
    if (r->cutMode > 3) return ERR_TOOMANYARGS;
    if (r->sourceKind == ANIMSOURCE_ANIM) {
      if (int32_t e = GetAnimByID(L, *r->sourceID, &anim, 0)) return e;
      frameW = anim->width;
      frameH = anim->height;
      count = anim->frameCount;
      // A colour set in the request wins; only 0xFFFFFFFF, meaning none, is replaced by the
      // source's own colour.
      if (r->transparentColor == 0xFFFFFFFF) r->transparentColor = anim->transparentColor;
    } else {
      if (int32_t e = FindTextObjectImages(L, *r->sourceID, &text)) return e;
      frameW = text.width;
      frameH = text.height;
      count = 1;
    }
  } else if (r->sourceKind == ANIMSOURCE_SPRITES) {
    // Only a sprite strings other sprites together: it has no frames of its
    // own.
    if (!sprite || !r->links || !r->links[0]) return ERR_WRONGUSAGE;
    // SpriteLinksFromArgs has checked that the linked sprites share one size, so the first speaks
    // for all. linkedFrames is the sum of their frame counts.
    frameW = r->links[0]->width;
    frameH = r->links[0]->height;
    count = r->linkedFrames;
  } else {
    if (r->sourceID) {
      BrushRecord* b = nullptr;
      if (int32_t e = GetBrush(L, *r->sourceID, &b, BRUSH_NO_VECTOR)) return e;
      if (!b->bitmap) return ERR_BITMAP;
      // These planes are borrowed from the brush. r->picture stays null on this path, so CutFrame
      // copies even a frame that covers the whole brush, and the brush keeps its planes.
      r->bitmap = b->bitmap;
      r->mask = b->mask;
      r->alpha = b->alpha;
      r->sourceWidth = b->width;
      r->sourceHeight = b->height;
      if (r->transparentColor == 0xFFFFFFFF) r->transparentColor = b->transparent_colour;
    }
    if (r->cutMode > 3) {
      // Without a row length all frames lie in one row. If frames is 0 too, the next line refuses
      // the request before the division by framesPerRow is reached. A cutMode of 4 to 6 comes from
      // a sprite call whose grid arguments are incomplete.
      if (r->framesPerRow < 1) r->framesPerRow = r->frames;
      if (r->cutMode < 7 || r->frameWidth < 1 || r->frameHeight < 1 || r->frames < 1) return ERR_WRONGUSAGE;
      // Rounded up: 10 frames at 4 per row need (10 + 4 - 1) / 4 = 3 rows. The width check below
      // uses framesPerRow as given, so 2 frames at 4 per row still need a source four frames wide.
      const int64_t rows = (int64_t(r->frames) + r->framesPerRow - 1) / r->framesPerRow;
      if (r->originX < 0 || r->originY < 0) return ERR_NEGCOORDS;
      // The bounds are computed wide: large counts must not wrap around.
      if (int64_t(r->framesPerRow) * r->frameWidth + r->originX > r->sourceWidth ||
          rows * r->frameHeight + r->originY > r->sourceHeight)
        return ERR_BRUSHSIZE;
      frameW = r->frameWidth;
      frameH = r->frameHeight;
      count = r->frames;
    } else {
      // The whole picture becomes the one frame. Grid values set earlier are dropped, and with a
      // zero origin CutFrame arrives at x = 0 and y = 0.
      r->framesPerRow = 1;
      r->frameWidth = frameW = r->sourceWidth;
      r->frameHeight = frameH = r->sourceHeight;
      r->originX = r->originY = 0;
      count = 1;
    }
  }
  if (count < 1 || frameW < 1 || frameH < 1) return ERR_WRONGUSAGE;

  FrameArrays arrays;
  // Only an anim with an open decoder can leave its frames in the file, and then just the delays
  // are allocated. A sprite is filled at once whatever fromDisk says.
  const bool disk = r->fromDisk && r->sourceKind == ANIMSOURCE_ANIM && r->decoder && !sprite;
  if (disk) {
    if (!arrays.AllocateDelays(count)) return ERR_MEM;
  } else if (r->sourceKind != ANIMSOURCE_SPRITES) {
    if (!arrays.Allocate(count)) return ERR_MEM;
    for (int32_t i = 0; i < count; ++i) {
      int32_t e = 0;
      if (r->decoder) {
        e = DecodeMemoryFrame(*r, i, preload, &arrays);
      } else if (anim) {
        // A copy of each frame at the size the anim is shown at.
        e = LoadAnimDiskFrame(anim, i, true, false, &arrays.bitmaps[i], &arrays.masks[i], &arrays.alphas[i]);
      } else if (r->sourceKind == ANIMSOURCE_TEXT) {
        e = CopyBitmapPart(text.bitmap, text.mask, text.alpha, 0, 0, text.width, text.height, false, nullptr, nullptr,
                           &arrays.bitmaps[i], &arrays.masks[i], &arrays.alphas[i]);
      } else {
        e = CutFrame(*r, i, &arrays);
      }
      if (e) return e;
    }
    // Asked once every frame was read: a reader may learn how long a frame
    // shows only from the frame after it.
    if (r->decoder)
      for (int32_t i = 0; i < count; ++i) arrays.delays[i] = GetAnimFileFrameDelay(r->decoder, i);
  }
  if (sprite) {
    // The sprite takes the arrays over, also when it fails.
    BitmapHandle **bitmaps = arrays.bitmaps, **masks = arrays.masks, **alphas = arrays.alphas;
    // Cleared before the call so that the arrays do not free what AddSprite now owns. The links
    // are cleared for the same reason, as CreateSpriteCore frees whatever is left in the request.
    arrays.bitmaps = arrays.masks = arrays.alphas = nullptr;
    Sprite** links = r->links;
    r->links = nullptr;
    return AddSprite(r->id, r->id->IsAutomatic(), frameW, frameH, bitmaps, masks, alphas, count, r->transparentColor,
                     links, nullptr);
  }
  char* fileName = nullptr;
  if (disk) {
    // The request's name points into the caller's string, which ends with the load, while a disk
    // anim needs its name for later decoding and copying. The extra byte is the terminator.
    const size_t len = std::strlen(r->fileName) + 1;
    fileName = static_cast<char*>(OSAlloc(len, 0));
    if (!fileName) return ERR_MEM;
    std::memcpy(fileName, r->fileName, len);
  }
  AnimObject* a = nullptr;
  if (int32_t e = NewAnimObject(r->id, frameW, frameH, arrays.rawFrames, arrays.bitmaps, arrays.masks, arrays.alphas,
                                count, r->transparentColor, r->loadAlpha, disk ? 1 : 0, r->deinterlace, &a)) {
    // The frames still belong to the arrays and the decoder to the caller, so the name is all
    // there is to free here. It is null for an anim kept in memory.
    OSFree(fileName);
    return e;
  }
  // The arrays let go only once the object exists. Any earlier a failure would lose the frames,
  // and without this call they would have two owners.
  arrays.ReleaseFrames();
  a->delays = arrays.TakeDelays();
  a->loader = r->loader;
  a->loadTransparency = r->loadTransparency;
  // The size is that of the object's buffer, so the request's adapterName must be at least as
  // large.
  std::memcpy(a->adapter, r->adapterName, sizeof a->adapter);
  if (disk) {
    a->fileName = fileName;
    a->diskDecoder = r->decoder;
    // A null pointer tells LoadAnimCore that the anim now closes the decoder. For an anim kept in
    // memory it stays set, and the caller closes it.
    r->decoder = nullptr;
  }
  *out = a;
  return 0;
}

int32_t LoadAnimCore(VMState* L, int32_t targetKind, AnimObject** out) {
  *out = nullptr;
  const bool play = targetKind == ANIMTARGET_PLAY;
  const bool sprite = targetKind == ANIMTARGET_SPRITE;
  NewObjectArg target;
  LoadAnimOptions o;
  std::string file;
  if (play) {
    target.arg.automatic = true;
    // A placeholder that has to count as automatic: NewAnimObject then replaces the pointer with
    // the address of the new record.
    target.id = ObjectID{0, reinterpret_cast<void*>(1)};
    file = GetFileNameArg(L, 1, false, nullptr);
    const uint32_t colour = OptionalColourArg(L, 6, 0xFFFFFFFF);
    o.transparency = colour == 0xFFFFFFFF ? -1 : int64_t(colour);
    o.fromDisk = 1;
  } else {
    ReadNewObjectArg(L, 1, &target);
    file = GetFileNameArg(L, 2, false, nullptr);
    if (VMGetTop(L) > 3) return ERR_TOOMANYARGS;
    // Options that are refused leave the object of the id alone.
    if (int32_t e = ReadLoadAnimOptions(L, 3, sprite, &o)) return e;
    // The old object goes before the file is opened, so a load that fails later leaves the
    // identifier without one. An identifier that names no anim is no error here, but a locked anim
    // stops the load.
    if (!target.arg.automatic) {
      const int32_t e = sprite ? FreeSpriteByID(L, OldObjectID(target), false)
                               : FreeAnimChecked(L, OldObjectID(target), false);
      if (e) return e;
    }
  }
  if (!play) PrintWarning(GetMessageText(sprite ? MSG_LOADING_SPRITE : MSG_LOADING_ANIM), file.c_str(), true);
  // Errors after the loading message leave through this helper, so that the message gets its
  // failed ending. PlayAnimDisk prints neither.
  const auto failed = [&](int32_t code) {
    if (!play) PrintFailed();
    return StoppedOr(code);
  };

  AnimLoadRequest r;
  r.id = &target.id;
  r.targetKind = targetKind;
  r.fileName = file.c_str();
  r.fromDisk = o.fromDisk;
  // A given colour is cut to 24 bits and so cannot be mistaken for 0xFFFFFFFF: -1 becomes
  // 0xFFFFFFFF, while 0x01FF0000 becomes 0xFF0000.
  r.transparentColor = o.transparency < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(o.transparency & 0xFFFFFF);
  r.loadAlpha = o.loadAlpha;
  r.loadTransparency = o.loadTransparency;
  r.deinterlace = o.deinterlace;
  std::memcpy(r.loaderName, o.loader, sizeof r.loaderName);
  std::memcpy(r.adapterName, o.adapter, sizeof r.adapterName);
  const char* loaders = o.loader[0] ? o.loader : nullptr;
  const char* adapter = o.adapter[0] ? o.adapter : nullptr;

  // The decoder and the picture are the load's until the anim takes them.
  struct Sources {
    AnimDecoder* decoder = nullptr;
    ImageHandle* image = nullptr;
    FrameTriple picture;
    // Runs on every return from here on. Whoever takes the decoder or releases the image earlier
    // must null the member, or it would be released twice.
    ~Sources() {
      if (decoder) CloseAnimFile(decoder);
      if (image) ReleaseImageHandle(image);
    }
  } sources;

  // A picture the preload keeps in the cache is a still picture.
  const bool cachedLoad = IsPreloading() && o.cache.cached_load[0];
  bool isAnimFile = false;
  // Given frames describe a grid in a still picture, so such a file skips the anim loaders.
  if (!o.framesGiven && !cachedLoad) {
    int32_t w = 0, h = 0, frames = 0, hasAlpha = 0;
    const int32_t e = OpenAnimFile(r.fileName, loaders, adapter, o.deinterlace, o.loadTransparency, &sources.decoder,
                                   &w, &h, &frames, &hasAlpha, &r.loader);
    if (e == 0) {
      isAnimFile = true;
      if (o.skipLoopFrames && IsIFFAnimDecoder(sources.decoder)) {
        // Two frames are taken off the count below, so at least three are needed to keep one: 12
        // frames become 10, and 2 are refused.
        if (frames < 3) return failed(ERR_WRONGUSAGE);
        frames -= 2;
      }
      if (o.loadAlpha && !hasAlpha) {
        SetErrorString(r.fileName);
        return failed(ERR_NOALPHA);
      }
      r.decoder = sources.decoder;
      r.sourceWidth = w;
      r.sourceHeight = h;
      r.frames = frames;
    } else if (e != ERR_OPENANIM2) {
      // Only ERR_OPENANIM2 lets the file be tried as a still picture; any other error ends the
      // load.
      return failed(e);
    }
  }
  if (!isAnimFile) {
    OpenImageResult img;
    if (int32_t e = OpenPictureThroughCache(r.fileName, o.cache, loaders, adapter, -1, 0, o.loadAlpha != 0,
                                            o.loadTransparency != 0, 0, 0, 0, &img)) {
      // Neither an anim nor a picture loader took the file, so the script gets the anim error with
      // the file name.
      if (e == ERR_LOADPICTURE2) {
        SetErrorString(r.fileName);
        return failed(ERR_OPENANIM2);
      }
      return failed(e);
    }
    // Handed to sources at once, so that each return below releases the image and its alpha
    // channel.
    sources.image = img.handle;
    sources.picture.alpha = img.alpha_channel;
    r.loader = img.loader;
    // A transparent colour reported by the picture replaces the one asked for.
    if (img.transparent_colour >= 0) r.transparentColor = static_cast<uint32_t>(img.transparent_colour);
    r.sourceWidth = img.width;
    r.sourceHeight = img.height;
    r.sourceModulo = img.row_length;
    r.loadAlpha = o.loadAlpha && img.alpha_channel;
    if (IsPreloading() && !sprite) {
      // CutFrame copies out of these pixels, so the image handle has to stay in sources until the
      // frames are made. No planes are built in this branch.
      r.pixels = GetImageHandlePixels(img.handle);
    } else {
      const int64_t key = r.transparentColor == 0xFFFFFFFFu ? -1 : int64_t(r.transparentColor);
      // The decoded picture goes as it becomes the planes.
      const uint32_t* pixels = GetImageHandlePixels(img.handle);
      // The pixels may be used up only if the handle offers this very array for it and the image
      // is not scalable. Otherwise the conversion must leave them intact.
      const bool expendable = !img.scalable && ExpendableImageHandlePixels(img.handle) == pixels;
      if (int32_t e = BitmapFromARGB(pixels, key, img.width, img.height, img.row_length, false, key >= 0 ? 1 : 0,
                                     nullptr, &sources.picture.bitmap, key >= 0 ? &sources.picture.mask : nullptr,
                                     nullptr, expendable ? ARGBArrayUse::kExpendable : ARGBArrayUse::kKept))
        return failed(e);
      if (expendable) {
        // The conversion may have consumed the pixels, so the handle goes now; the member is
        // nulled to keep the destructor from releasing it again.
        ReleaseImageHandle(sources.image);
        sources.image = nullptr;
      }
      r.bitmap = sources.picture.bitmap;
      r.mask = sources.picture.mask;
      r.alpha = sources.picture.alpha;
      r.picture = &sources.picture;
    }
    r.sourceKind = ANIMSOURCE_PICTURE;
    r.fromDisk = 0;
    r.frameWidth = o.width;
    r.frameHeight = o.height;
    r.frames = o.frames > 0 ? o.frames : 1;
    r.framesPerRow = o.fpr;
    r.originX = o.x;
    r.originY = o.y;
    // The grid needs both a width and a height. With width 32 and no height the whole picture
    // becomes a single frame, and frames, fpr, x and y have no effect.
    r.cutMode = o.width > 0 && o.height > 0 ? 7 : 3;
  } else {
    r.sourceKind = ANIMSOURCE_ANIM;
  }
  AnimObject* a = nullptr;
  if (int32_t e = CreateAnimFromFrames(L, &r, &a)) return failed(e);
  sources.decoder = r.decoder;  // null when the disk anim took it over
  if (!play) PrintDone();
  *out = a;
  return play ? 0 : PushNewObjectResult(L, target);
}

// Values are taken as they come; CreateAnimFromFrames checks them against the source.
// CreateSpriteCore passes n = 4, so arguments 4 to 7 are the grid and 8 and 9 default to 0.
void ReadGridArgs(VMState* L, int n, AnimLoadRequest* r) {
  r->frameWidth = IntegerArg(L, n);
  r->frameHeight = IntegerArg(L, n + 1);
  r->frames = IntegerArg(L, n + 2);
  r->framesPerRow = IntegerArg(L, n + 3);
  r->originX = OptionalIntegerArg(L, n + 4, 0);
  r->originY = OptionalIntegerArg(L, n + 5, 0);
}

namespace {

// The plain sprites named from argument 3 on, for a linked sprite. An
// explicit new identifier among them would leave the link dangling once the
// old sprite of that number is freed.
int32_t SpriteLinksFromArgs(VMState* L, const NewObjectArg& target, Sprite*** out, int32_t* frames) {
  const int32_t top = VMGetTop(L);
  // Sprites start at argument 3, so top - 1 slots hold them and one null that ends the list: 4
  // arguments give 3 slots for 2 sprites. The loop does not write the last slot, so the memory has
  // to come zeroed.
  auto** links = static_cast<Sprite**>(OSAlloc(sizeof(Sprite*) * static_cast<size_t>(top - 1), 1));
  if (!links) return ERR_MEM;
  *frames = 0;
  for (int n = 3; n <= top; ++n) {
    ObjectID id;
    GetObjectIDArg(&id, L, n);
    Sprite* s = nullptr;
    int32_t e = GetSprite(id, &s, 0);
    // A sprite that is itself made of links is refused, which keeps linking one level deep.
    if (!e && s->links) e = ERR_SPRITELINK;
    if (!e && n > 3 && (s->width != links[0]->width || s->height != links[0]->height)) e = ERR_WRONGSPRITESIZE;
    if (!e && !target.arg.automatic && id == OldObjectID(target)) e = ERR_WRONGUSAGE;
    if (e) {
      OSFree(links);
      return e;
    }
    links[n - 3] = s;
    *frames += s->frameCount;
  }
  *out = links;
  return 0;
}

}  // namespace

int32_t CreateSpriteCore(VMState* L) {
  NewObjectArg target;
  ReadNewObjectArg(L, 1, &target);
  const int32_t type = IntegerArg(L, 2);
  const int32_t top = VMGetTop(L);
  AnimLoadRequest r;
  r.id = &target.id;
  r.targetKind = ANIMTARGET_SPRITE;
  // The argument count serves as cutMode: up to 3 takes the source whole, and 7 or more cuts a
  // brush into a grid.
  r.cutMode = top;
  switch (type) {
    case OBJ_BRUSH: r.sourceKind = ANIMSOURCE_PICTURE; break;
    case OBJ_ANIM: r.sourceKind = ANIMSOURCE_ANIM; break;
    case OBJ_TEXTOBJECT: r.sourceKind = ANIMSOURCE_TEXT; break;
    case OBJ_SPRITE: r.sourceKind = ANIMSOURCE_SPRITES; break;
    default: return ERR_WRONGUSAGE;
  }
  if (type == OBJ_SPRITE)
    if (int32_t e = SpriteLinksFromArgs(L, target, &r.links, &r.linkedFrames)) return e;
  // Left over only when the builder failed before the sprite took it.
  struct FreeLinks {
    AnimLoadRequest& r;
    ~FreeLinks() { OSFree(r.links); }
  } freeLinks{r};
  // Freed after the type and the links were checked, so that a call refused for either leaves the
  // old sprite alone.
  if (!target.arg.automatic)
    if (int32_t e = FreeSpriteByID(L, OldObjectID(target), false)) return e;
  ObjectID source;
  if (type != OBJ_SPRITE) {
    GetObjectIDArg(&source, L, 3);
    // The request keeps only the address, so source must live until CreateAnimFromFrames returns.
    r.sourceID = &source;
  }
  if (type == OBJ_BRUSH && top >= 7) ReadGridArgs(L, 4, &r);
  AnimObject* none = nullptr;
  if (int32_t e = CreateAnimFromFrames(L, &r, &none)) return e;
  return PushNewObjectResult(L, target);
}

}  // namespace ov
