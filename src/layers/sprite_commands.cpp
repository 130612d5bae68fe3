// The sprite command group and GetAttribute for sprites.
#include <string>
#include <utility>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/messages.h"
#include "core/object_data.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "graphics/argb_arrays.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/kernels/geometric.h"
#include "graphics/plane_access.h"
#include "imaging/bitmap_scaling.h"
#include "layers/layer_groups.h"
#include "layers/sprites.h"
#include "os/os_memory.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_commands.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/layer_engine.h"
#include "pictures/text_object_access.h"
#include "plugins/image_handle.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Per-frame arrays under construction; freed unless handed on.
struct FrameArrays {
  int32_t count = 0;
  BitmapHandle** bitmaps = nullptr;
  BitmapHandle** masks = nullptr;
  BitmapHandle** alphas = nullptr;
  bool Allocate(int32_t n) {
    count = n;
    const size_t size = sizeof(BitmapHandle*) * static_cast<size_t>(n);
    bitmaps = static_cast<BitmapHandle**>(OSAlloc(size, 1));
    masks = static_cast<BitmapHandle**>(OSAlloc(size, 1));
    alphas = static_cast<BitmapHandle**>(OSAlloc(size, 1));
    return bitmaps && masks && alphas;
  }
  ~FrameArrays() {
    for (int32_t i = 0; i < count && bitmaps; ++i) {
      if (bitmaps[i]) DeleteBitmap(bitmaps[i]);
      if (masks[i]) DeleteMaskBitmap(masks[i]);
      if (alphas[i]) DeleteAlphaBitmap(alphas[i]);
    }
    OSFree(bitmaps);
    OSFree(masks);
    OSFree(alphas);
  }
  int32_t Add(ObjectID* id, bool automatic, int32_t w, int32_t h, uint32_t key) {
    const int32_t e = AddSprite(id, automatic, w, h, bitmaps, masks, alphas, count, key, nullptr,
                                nullptr);
    bitmaps = masks = alphas = nullptr;
    count = 0;
    return e;
  }
};

int32_t PushNewID(VMState* L, bool automatic, const ObjectID& id) {
  if (!automatic) return 0;
  VMPushLightUserdata(L, id.pointer);
  return 1;
}

int32_t NotFound(const ObjectID& id, int32_t code) {
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return code;
}

int32_t FramesFromBrush(VMState* L, FrameArrays* frames, int32_t* fw, int32_t* fh, uint32_t* key) {
  ObjectID bid;
  GetObjectIDArg(&bid, L, 3);
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, bid, &b, BRUSH_NO_VECTOR)) return e;
  if (!b->bitmap) return ERR_BRUSHTYPE;
  const int32_t top = VMGetTop(L);
  int32_t count = 1, perRow = 1, ox = 0, oy = 0;
  *fw = b->width;
  *fh = b->height;
  if (top > 3) {
    if (top < 7) return ERR_WRONGUSAGE;
    *fw = IntegerArg(L, 4);
    *fh = IntegerArg(L, 5);
    count = IntegerArg(L, 6);
    perRow = IntegerArg(L, 7);
    ox = OptionalIntegerArg(L, 8, 0);
    oy = OptionalIntegerArg(L, 9, 0);
    if (perRow < 1) perRow = count;
    if (*fw < 1 || *fh < 1 || count < 1) return ERR_WRONGUSAGE;
    const int64_t rows = (int64_t{count} + perRow - 1) / perRow;
    if (ox < 0 || oy < 0) return ERR_NEGCOORDS;
    if (int64_t{perRow} * *fw + ox > b->width || rows * *fh + oy > b->height) return ERR_BRUSHSIZE;
  }
  if (!frames->Allocate(count)) return ERR_MEM;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = ox + (i % perRow) * *fw, y = oy + (i / perRow) * *fh;
    if (int32_t e = CopyBitmapPart(b->bitmap, b->mask, b->alpha, x, y, *fw, *fh, false, nullptr, nullptr,
                                   &frames->bitmaps[i], &frames->masks[i], &frames->alphas[i]))
      return e;
  }
  *key = b->transparent_colour;
  return 0;
}

// The anim's frames at the size it is shown at (a disk anim's frames are
// decoded and scaled one by one).
int32_t FramesFromAnim(VMState* L, FrameArrays* frames, int32_t* fw, int32_t* fh, uint32_t* key) {
  if (VMGetTop(L) > 3) return ERR_TOOMANYARGS;
  ObjectID aid;
  GetObjectIDArg(&aid, L, 3);
  const AnimAccess& anims = GetAnimAccess();
  if (!anims.loadFrame) return AnimNotFound(aid);
  for (int32_t i = 0; i == 0 || i < frames->count; ++i) {
    AnimFrameImages f;
    if (int32_t e = anims.loadFrame(L, aid, i, 0, &f)) return e;
    if (i == 0) {
      *fw = f.animWidth;
      *fh = f.animHeight;
      *key = f.transparent;
      if (!frames->Allocate(f.frameCount)) {
        DropOwnedFrame(&f);
        return ERR_MEM;
      }
    }
    int32_t e = 0;
    if (!f.bitmap) e = ERR_BITMAP;
    else if (f.width == *fw && f.height == *fh)
      e = CopyBitmapPart(f.bitmap, f.mask, f.alpha, 0, 0, *fw, *fh, false, nullptr, nullptr, &frames->bitmaps[i],
                         &frames->masks[i], &frames->alphas[i]);
    else
      e = ScaleBitmap(f.bitmap, f.mask, f.alpha, 0, 0, nullptr, f.width, f.height, *fw, *fh, 0, nullptr,
                      &frames->bitmaps[i], f.mask ? &frames->masks[i] : nullptr,
                      f.alpha ? &frames->alphas[i] : nullptr);
    DropOwnedFrame(&f);
    if (e) return e;
  }
  return 0;
}

// A linked sprite of the plain sprites named from argument 3 on; an
// explicit new identifier among them would leave the link dangling once
// the old sprite of that number is freed.
int32_t LinksFromArgs(VMState* L, const ObjectID& newId, bool automatic, Sprite*** out, int32_t* frames) {
  const int32_t top = VMGetTop(L);
  auto** links = static_cast<Sprite**>(OSAlloc(sizeof(Sprite*) * static_cast<size_t>(top - 1), 1));
  if (!links) return ERR_MEM;
  *frames = 0;
  for (int n = 3; n <= top; ++n) {
    ObjectID id;
    GetObjectIDArg(&id, L, n);
    Sprite* s = nullptr;
    int32_t e = GetSprite(id, &s, 0);
    if (!e && s->links) e = ERR_SPRITELINK;
    if (!e && n > 3 && (s->width != links[0]->width || s->height != links[0]->height)) e = ERR_WRONGSPRITESIZE;
    if (!e && !automatic && id == newId) e = ERR_WRONGUSAGE;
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

int32_t CreateSprite(VMState* L) {
  CheckArgs(L, 3, 0, 0, 0);
  NewObjectID nid;
  GetNewObjectIDArg(&nid, L, 1);
  ObjectID id{nid.number, nullptr};
  const int32_t type = IntegerArg(L, 2);
  Sprite** links = nullptr;
  int32_t linkedFrames = 0;
  if (type == OBJ_SPRITE)
    if (int32_t e = LinksFromArgs(L, id, nid.automatic, &links, &linkedFrames)) return e;
  if (!nid.automatic)
    if (int32_t e = FreeSpriteByID(L, id, false)) {
      OSFree(links);
      return e;
    }
  switch (type) {
    case OBJ_BRUSH:
    case OBJ_ANIM: {
      FrameArrays frames;
      int32_t w = 0, h = 0;
      uint32_t key = 0xFFFFFFFF;
      if (int32_t e = (type == OBJ_BRUSH ? FramesFromBrush : FramesFromAnim)(L, &frames, &w, &h, &key)) return e;
      if (int32_t e = frames.Add(&id, nid.automatic, w, h, key)) return e;
      return PushNewID(L, nid.automatic, id);
    }
    case OBJ_TEXTOBJECT: {
      if (VMGetTop(L) > 3) return ERR_TOOMANYARGS;
      ObjectID source;
      GetObjectIDArg(&source, L, 3);
      TextObjectImages t;
      if (int32_t e = FindTextObjectImages(L, source, &t)) return e;
      FrameArrays frames;
      if (!frames.Allocate(1)) return ERR_MEM;
      if (int32_t e = CopyBitmapPart(t.bitmap, t.mask, t.alpha, 0, 0, t.width, t.height, false, nullptr, nullptr,
                                     &frames.bitmaps[0], &frames.masks[0], &frames.alphas[0]))
        return e;
      if (int32_t e = frames.Add(&id, nid.automatic, t.width, t.height, 0xFFFFFFFF)) return e;
      return PushNewID(L, nid.automatic, id);
    }
    case OBJ_SPRITE: {
      if (int32_t e = AddSprite(&id, nid.automatic, links[0]->width, links[0]->height, nullptr, nullptr, nullptr,
                                linkedFrames, 0xFFFFFFFF, links, nullptr))
        return e;
      return PushNewID(L, nid.automatic, id);
    }
    default: return ERR_WRONGUSAGE;
  }
}

int32_t DisplaySprite(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  if (int32_t e = SpriteOutputChecks()) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return DisplaySpriteCore(L, id, IntegerArg(L, 2), IntegerArg(L, 3), OptionalIntegerArg(L, 4, 0));
}

int32_t RemoveSprite(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  if (int32_t e = SpriteOutputChecks()) return e;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(id, &s, SPRITE_MODIFY)) return e;
  if (RemoveSpriteInstance(L, s)) return 0;
  return id.IsAutomatic() ? ERR_SPRITEONSCREEN2 : NotFound(id, ERR_SPRITEONSCREEN);
}

int32_t FreeSprite(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreeSpriteByID(L, id, true);
}

struct LoadSpriteOptions {
  int64_t transparency = -1;
  int32_t loadAlpha = 0;
  char loader[256] = "";
  char adapter[256] = "";
};

int32_t ReadLoadSpriteOptions(VMState* L, LoadSpriteOptions* o) {
  if (VMGetTop(L) < 3 || VMGetType(L, 3) == VT_NIL) return 0;
  if (VMGetType(L, 3) == VT_NUMBER) {
    o->transparency = static_cast<int32_t>(ColourArg(L, 3));
    return 0;
  }
  if (VMGetType(L, 3) != VT_TABLE) {
    SetErrorNumber(3);
    return ERR_TABEXPECTED;
  }
  int32_t t = -1;
  if (GetTableIntField(L, 3, "transparency", &t, nullptr)) o->transparency = t;
  GetTableIntField(L, 3, "loadalpha", &o->loadAlpha, nullptr);
  GetTableStringField(L, 3, "loader", o->loader, sizeof o->loader, nullptr);
  GetTableStringField(L, 3, "adapter", o->adapter, sizeof o->adapter, nullptr);
  if (o->loadAlpha && o->transparency != -1) return ERR_MASKNALPHA;
  return 0;
}

int32_t FrameFromARGB(const uint32_t* pixels, int32_t w, int32_t h, int32_t rowLength, const LoadSpriteOptions& o,
                      FrameArrays* frames, int32_t i) {
  const int64_t key = o.transparency < 0 ? -1 : (o.transparency & 0xFFFFFF);
  if (int32_t e = BitmapFromARGB(pixels, key, w, h, rowLength, false, 0, nullptr, &frames->bitmaps[i],
                                 key >= 0 ? &frames->masks[i] : nullptr, nullptr))
    return e;
  if (o.loadAlpha && !(frames->alphas[i] = AlphaChannelFromARGB(pixels, w, h, rowLength))) return ERR_ALLOCALPHA;
  return 0;
}

// Takes the decoded frames of an anim file into the arrays.
class SpriteFrameSink final : public AnimFrameSink {
 public:
  SpriteFrameSink(FrameArrays* frames, int32_t* w, int32_t* h) : frames_(frames), w_(w), h_(h) {}
  int32_t Begin(int32_t count, int32_t width, int32_t height) override {
    *w_ = width;
    *h_ = height;
    return frames_->Allocate(count) ? 0 : ERR_MEM;
  }
  void Take(int32_t index, BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha) override {
    frames_->bitmaps[index] = bitmap;
    frames_->masks[index] = mask;
    frames_->alphas[index] = alpha;
  }

 private:
  FrameArrays* frames_;
  int32_t *w_, *h_;
};

// Every frame of an anim file, or a still picture as the sprite's one frame.
int32_t LoadSpriteFrames(const char* file, const LoadSpriteOptions& o, FrameArrays* frames, int32_t* w,
                         int32_t* h) {
  const char* loaders = o.loader[0] ? o.loader : nullptr;
  const char* adapter = o.adapter[0] ? o.adapter : nullptr;
  if (const AnimAccess& anims = GetAnimAccess(); anims.loadFileFrames) {
    SpriteFrameSink sink(frames, w, h);
    const uint32_t key = o.transparency < 0 ? 0xFFFFFFFFu : uint32_t(o.transparency & 0xFFFFFF);
    const int32_t e = anims.loadFileFrames(file, loaders, adapter, key, o.loadAlpha, &sink);
    if (e != ERR_OPENANIM2) return e;
  }
  OpenImageResult r;
  if (int32_t e = OpenImage(file, loaders, adapter, nullptr, -1, 0, o.loadAlpha ? 1 : 0, false, 0, 0, 0, &r))
    return e;
  struct Release {
    OpenImageResult& r;
    ~Release() {
      ReleaseImageHandle(r.handle);
      if (r.alpha_channel) DeleteAlphaBitmap(r.alpha_channel);
    }
  } release{r};
  *w = r.width;
  *h = r.height;
  if (!frames->Allocate(1)) return ERR_MEM;
  LoadSpriteOptions one = o;
  if (r.transparent_colour >= 0) one.transparency = r.transparent_colour;
  one.loadAlpha = 0;
  if (int32_t e = FrameFromARGB(GetImageHandlePixels(r.handle), r.width, r.height, r.row_length, one, frames, 0))
    return e;
  frames->alphas[0] = r.alpha_channel;
  r.alpha_channel = nullptr;
  return 0;
}

int32_t LoadSprite(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  NewObjectID nid;
  GetNewObjectIDArg(&nid, L, 1);
  ObjectID id{nid.number, nullptr};
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  LoadSpriteOptions o;
  if (int32_t e = ReadLoadSpriteOptions(L, &o)) return e;
  if (!nid.automatic)
    if (int32_t e = FreeSpriteByID(L, id, false)) return e;
  PrintWarning(GetMessageText(MSG_LOADING_SPRITE), file.c_str(), true);
  FrameArrays frames;
  int32_t w = 0, h = 0;
  int32_t e = LoadSpriteFrames(file.c_str(), o, &frames, &w, &h);
  if (!e) e = frames.Add(&id, nid.automatic, w, h, o.transparency < 0 ? 0xFFFFFFFF : uint32_t(o.transparency));
  if (e) {
    PrintFailed();
    return e;
  }
  PrintDone();
  return PushNewID(L, nid.automatic, id);
}

// The refusals of the commands that change a sprite's frames.
int32_t SpriteToModify(VMState* L, int n, Sprite** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  BGPicSprite* shown = nullptr;
  if (FindSpriteInstance(id, &shown) == 0) return ERR_MODIFYSPRITE;
  if (int32_t e = GetSprite(id, out, SPRITE_MODIFY)) return e;
  if ((*out)->links || IsSpriteLinked(*out)) return ERR_MODIFYSPRITE2;
  return 0;
}

int32_t ScaleSprite(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  Sprite* s = nullptr;
  if (int32_t e = SpriteToModify(L, 1, &s)) return e;
  int32_t w = static_cast<int32_t>(GetNumberOrPercentArg(L, 2, s->width, true, nullptr));
  int32_t h = static_cast<int32_t>(GetNumberOrPercentArg(L, 3, s->height, true, nullptr));
  const int32_t smooth = OptionalIntegerArg(L, 4, 0);
  if (int32_t e = KeepAspectSize(s->width, s->height, &w, &h)) return e;
  if (w == s->width && h == s->height) return 0;
  // Every frame is scaled before any is replaced: a failure leaves the
  // sprite as it was.
  FrameArrays scaled;
  if (!scaled.Allocate(s->frameCount)) return ERR_MEM;
  for (int32_t i = 0; i < s->frameCount; ++i)
    if (int32_t e = ScaleBitmap(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, nullptr, s->width, s->height, w, h,
                                smooth, nullptr, &scaled.bitmaps[i], s->masks[i] ? &scaled.masks[i] : nullptr,
                                s->alphas[i] ? &scaled.alphas[i] : nullptr))
      return e;
  std::swap(scaled.bitmaps, s->bitmaps);
  std::swap(scaled.masks, s->masks);
  std::swap(scaled.alphas, s->alphas);
  s->width = w;
  s->height = h;
  return 0;
}

int32_t FlipSprite(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  Sprite* s = nullptr;
  if (int32_t e = SpriteToModify(L, 1, &s)) return e;
  const int32_t direction = IntegerArg(L, 2);
  for (int32_t i = 0; i < s->frameCount; ++i) {
    ScopedLock lock(s->bitmaps[i], 0);
    if (!lock.ok()) return ERR_LOCKBMAP;
    const PlaneData m = MaskData(s->masks[i]);
    const PlaneData a = AlphaData(s->alphas[i]);
    std::string scratch(static_cast<size_t>(m.data ? m.bytesPerRow : 0), '\0');
    FlipParams p{};
    p.pixels = lock.lock().pixels;
    p.width = s->width;
    p.height = s->height;
    p.row_length = lock.lock().rowLength;
    p.mask = m.data;
    p.mask_row_bytes = m.bytesPerRow;
    p.alpha = a.data;
    p.alpha_row_bytes = a.bytesPerRow;
    p.direction = direction;
    p.bytes_per_pixel = lock.lock().bytesPerPixel;
    p.scratch_row = reinterpret_cast<uint8_t*>(scratch.data());
    FlipPixels(p);
  }
  return 0;
}

int32_t CopySprite(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID sourceId;
  GetObjectIDArg(&sourceId, L, 1);
  NewObjectID nid;
  GetNewObjectIDArg(&nid, L, 2);
  ObjectID id{nid.number, nullptr};
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(sourceId, &s, 0)) return e;
  if (!nid.automatic) {
    if (id == sourceId) return ERR_WRONGUSAGE;
    // Freeing a sprite the source links would free the source too.
    for (Sprite** l = s->links; l && *l; ++l)
      if ((*l)->header.HasIdentifier(id)) return ERR_WRONGUSAGE;
    if (int32_t e = FreeSpriteByID(L, id, false)) return e;
  }
  ObjectDataItem* items = nullptr;
  if (int32_t e = CopyObjectDataItems(L, s->header.data_items, &items)) return e;
  Sprite* copy = nullptr;
  int32_t e = 0;
  if (s->links) {
    size_t n = 0;
    while (s->links[n]) ++n;
    auto** links = static_cast<Sprite**>(OSAlloc(sizeof(Sprite*) * (n + 1), 1));
    if (!links) e = ERR_MEM;
    else {
      for (size_t i = 0; i < n; ++i) links[i] = s->links[i];
      e = AddSprite(&id, nid.automatic, s->width, s->height, nullptr, nullptr, nullptr,
                    s->frameCount, s->transparentColour, links, &copy);
    }
  } else {
    FrameArrays frames;
    if (!frames.Allocate(s->frameCount)) e = ERR_MEM;
    for (int32_t i = 0; !e && i < s->frameCount; ++i)
      e = CopyBitmapPart(s->bitmaps[i], s->masks[i], s->alphas[i], 0, 0, s->width, s->height, false, nullptr,
                         nullptr, &frames.bitmaps[i], &frames.masks[i], &frames.alphas[i]);
    if (!e) {
      const int32_t n = frames.count;
      e = AddSprite(&id, nid.automatic, s->width, s->height, frames.bitmaps, frames.masks,
                    frames.alphas, n, s->transparentColour, nullptr, &copy);
      frames.bitmaps = frames.masks = frames.alphas = nullptr;
      frames.count = 0;
    }
  }
  if (e) {
    FreeObjectDataItems(L, items);
    return e;
  }
  copy->header.data_items = items;
  return PushNewID(L, nid.automatic, id);
}

int32_t RemoveSprites(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  if (int32_t e = SpriteOutputChecks()) return e;
  const int32_t keep = OptionalIntegerArg(L, 1, 0);
  BGPic* p = SpritePicture();
  if (!p) return 0;
  for (auto* i = static_cast<BGPicSprite*>(p->sprite_instances); i; i = i->next)
    if (i->sprite->useCount) return ERR_LOCKEDOBJ;
  if (!keep) {
    while (auto* i = static_cast<BGPicSprite*>(p->sprite_instances)) RemoveSpriteInstance(L, i->sprite);
    return 0;
  }
  const Display* d = CurrentDisplay;
  RefreshDisplayRect(L, 0, 0, p->display_width, p->display_height);
  if (d->back_buffer && d->background_buffer)
    BltBitmap(d->back_buffer, 0, 0, d->background_buffer, 0, 0, p->display_width, p->display_height);
  FreeSpriteInstances(p);
  return 0;
}

int32_t SpriteAttribute(VMState* L, int32_t attribute) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(id, &s, 0)) return e;
  BGPicSprite* shown = nullptr;
  const int32_t found = FindSpriteInstance(id, &shown);
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  GetSpriteFrame(s, 0, nullptr, &mask, &alpha);
  switch (attribute) {
    case ATTRONSCREEN: return PushBool(L, shown != nullptr);
    case ATTRXPOS: return shown ? PushOne(L, shown->x) : found;
    case ATTRYPOS: return shown ? PushOne(L, shown->y) : found;
    case ATTRCURFRAME: return shown ? PushOne(L, shown->frame) : found;
    case ATTRWIDTH: return PushOne(L, s->width);
    case ATTRHEIGHT: return PushOne(L, s->height);
    case ATTRTRANSPARENTCOLOR:
      return PushOne(L, s->transparentColour == 0xFFFFFFFF ? -1.0 : double(s->transparentColour));
    case ATTRNUMFRAMES: return PushOne(L, s->frameCount);
    case ATTRHASMASK: return PushBool(L, mask != nullptr);
    case ATTRHASALPHA: return PushBool(L, alpha != nullptr);
    default: return ERR_UNKNOWNATTR;
  }
}

const CommandEntry kSpriteCommands[] = {
    {"CreateSprite", CreateSprite},
    {"DisplaySprite", DisplaySprite},
    {"RemoveSprite", RemoveSprite},
    {"FreeSprite", FreeSprite},
    {"LoadSprite", LoadSprite},
    {"ScaleSprite", ScaleSprite},
    {"CopySprite", CopySprite},
    {"FlipSprite", FlipSprite},
    {"RemoveSprites", RemoveSprites},
    {nullptr, nullptr},
};

decltype(DisplayServices::picture_switched) g_previousSwitch = nullptr;

// The sprites of a picture that is no longer shown go with it.
void PictureSwitched(VMState* L, Display* d, BGPic* old) {
  if (old) FreeSpriteInstances(old);
  if (g_previousSwitch) g_previousSwitch(L, d, old);
}

// What pointers and brushes made from sprites read.
int32_t SpriteFrameOf(const ObjectID& id, int32_t frame, BitmapHandle** bitmap, BitmapHandle** mask,
                      BitmapHandle** alpha, int32_t* width, int32_t* height, uint32_t* transparent) {
  Sprite* s = nullptr;
  if (int32_t e = GetSprite(id, &s, 0)) return e;
  if (frame < 1 || frame > s->frameCount) return ERR_ANIMFRAME;
  GetSpriteFrame(s, frame - 1, bitmap, mask, alpha);
  *width = s->width;
  *height = s->height;
  if (transparent) *transparent = s->transparentColour;
  return 0;
}

}  // namespace

int32_t OpenSpriteLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "sprite", kSpriteCommands)) return e;
  if (int32_t e = RegisterObjectList(SpriteListHead())) return e;
  SetAttributeAnswerer(OBJ_SPRITE, SpriteAttribute);
  LayerEngine engine = GetLayerEngine();
  engine.spriteFrame = SpriteFrameOf;
  SetLayerEngine(engine);
  if (GetDisplayServices().picture_switched != PictureSwitched) {
    g_previousSwitch = GetDisplayServices().picture_switched;
    DisplayServices s{};
    s.picture_switched = PictureSwitched;
    InstallDisplayServices(s);
  }
  return 0;
}

}  // namespace ov
