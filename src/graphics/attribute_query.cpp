/*
 * Routes an attribute query to the code that knows the object type. GetAttributeCmd first
 * separates unlisted types, which go to the object type handler, then handles counting, and
 * finally calls an answerer: an installed one if present, else the inbuilt one. Two tables indexed
 * by type number hold the installed answerers and counters, so groups must fill them before
 * scripts query their types. Answerers read the identifier from the VM stack themselves and return
 * a result count or an error code.
 */
#include "graphics/attribute_query.h"

#include <array>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "graphics/async_draw.h"
#include "graphics/clip_regions.h"
#include "graphics/pointer_images.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/dos_group.h"
#include "stdlib/memblock_group.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Indexed by object type number. Null means that nothing is installed, which selects the inbuilt
// answerer here and the plain object count in the table below.
std::array<AttributeAnswerer, FIRST_PLUGIN_OBJECT_TYPE> g_answerers{};
std::array<ObjectCounter, FIRST_PLUGIN_OBJECT_TYPE> g_counters{};

ObjectID IDArg(VMState* L) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  return id;
}

int32_t ClipRegionAnswer(VMState* L, int32_t attribute) {
  ClipRegion* region = nullptr;
  // The object is looked up before the attribute is examined, so a missing region reports its find
  // error even when the attribute is unknown too.
  if (int32_t e = FindClipRegion(IDArg(L), &region, 0)) return e;
  switch (attribute) {
    case ATTRXPOS: return PushOne(L, region->x);
    case ATTRYPOS: return PushOne(L, region->y);
    case ATTRWIDTH: return PushOne(L, region->width);
    case ATTRHEIGHT: return PushOne(L, region->height);
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t PointerAnswer(VMState* L, int32_t attribute) {
  PointerImage* pointer = nullptr;
  if (int32_t e = FindPointer(IDArg(L), &pointer, 0)) return e;
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, pointer->width);
    case ATTRHEIGHT: return PushOne(L, pointer->height);
    case ATTRTYPE: return PushOne(L, pointer->kind);
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t AsyncDrawAnswer(VMState* L, int32_t attribute) {
  AsyncDrawObject* a = nullptr;
  if (int32_t e = FindAsyncDraw(IDArg(L), &a)) return e;
  switch (attribute) {
    case ATTRTYPE: return PushOne(L, a->kind);
    case ATTRNUMFRAMES:
    case ATTRCURFRAME: {
      // Without a control callback there is nobody to ask, and -1 keeps that apart from a real
      // answer of 0.
      if (a->control == nullptr) return PushOne(L, -1);
      const int32_t op = attribute == ATTRNUMFRAMES ? ADCTRL_FRAME_COUNT : ADCTRL_CURRENT_FRAME;
      return PushOne(L, static_cast<int32_t>(a->control(op, nullptr, a->userdata)));
    }
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t MemoryAnswer(VMState* L, int32_t attribute) {
  MemBlock* block = nullptr;
  if (int32_t e = GetMemBlock(IDArg(L), &block)) return e;
  if (attribute != ATTRSIZE) return ERR_UNKNOWNATTR;
  return PushOne(L, block->size);
}

// A null adapter name is reported to scripts as "inbuilt".
const char* AdapterNameOr(const char* name) { return name != nullptr ? name : "inbuilt"; }

int32_t FileAnswer(VMState* L, int32_t attribute) {
  FileObject* file = nullptr;
  if (int32_t e = GetFileByID(IDArg(L), &file)) return e;
  switch (attribute) {
    case ATTRMODE: return PushOne(L, file->open_mode);
    case ATTRADAPTER: return PushText(L, AdapterNameOr(GetFileAdapterName(file->handle)));
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t DirectoryAnswer(VMState* L, int32_t attribute) {
  DirectoryObject* directory = nullptr;
  if (int32_t e = GetDirectoryByID(IDArg(L), &directory)) return e;
  if (attribute != ATTRADAPTER) return ERR_UNKNOWNATTR;
  // A directory without a lock has no adapter to ask, so it takes the null path and answers
  // "inbuilt".
  return PushText(L, AdapterNameOr(directory->lock != nullptr ? GetLockAdapterName(directory->lock) : nullptr));
}

// Samples and musics are answered by the audio subsystem through the
// runtime attributes: the tag's item carries the identifier in and the
// answer out (a number, or a text in the pointer part).
struct AudioTag {
  // The attribute is what the script asks for, the tag is what the audio side understands, and
  // text selects which half of the returned item is read.
  int32_t attribute;
  int32_t tag;
  bool text;
};
// The same attribute can map to different tags for samples and musics: ATTRPOSITION is 16 here and
// 15 in the music table. An attribute absent from a table is unknown for that type.
constexpr AudioTag kSampleTags[] = {
    {ATTRTYPE, 7, false},      {ATTRDURATION, 8, false}, {ATTRPITCH, 9, false}, {ATTRNUMFRAMES, 24, false},
    {ATTRPLAYING, 30, false}, {ATTRLOADER, 31, true},   {ATTRPOSITION, 16, false},
};
constexpr AudioTag kMusicTags[] = {
    {ATTRDURATION, 14, false},  {ATTRPOSITION, 15, false}, {ATTRFORMAT, 17, true},   {ATTRBITRATE, 19, false},
    {ATTRPITCH, 20, false},     {ATTRTYPE, 21, false},     {ATTRCANSEEK, 25, false}, {ATTRNUMSUBSONGS, 26, false},
    {ATTRCURSUBSONG, 27, false}, {ATTRPLAYING, 28, false}, {ATTRPAUSED, 29, false},  {ATTRLOADER, 32, true},
};

template <size_t N>
int32_t AudioAnswer(VMState* L, int32_t attribute, const AudioTag (&tags)[N], int32_t not_found) {
  for (const AudioTag& t : tags) {
    if (t.attribute != attribute) continue;
    // One item serves both directions: the call overwrites the identifier with the answer, so it
    // must be read afresh for each query. An attribute missing from the table never gets this far
    // and is reported as unknown without looking for the object.
    ObjectID io = IDArg(L);
    if (GetRuntimeAttrs(L, t.tag, &io, RTATTR_END) == 0) return not_found;
    if (t.text) return PushText(L, static_cast<const char*>(io.pointer));
    VMPushNumber(L, io.number);
    // Tag 16 answers with two numbers, the second carried in the pointer part and converted back
    // to an integer. A sample's ATTRPOSITION thus returns 2 results, a music's, through tag 15,
    // returns 1.
    if (t.tag != 16) return 1;
    VMPushNumber(L, static_cast<double>(reinterpret_cast<intptr_t>(io.pointer)));
    return 2;
  }
  return ERR_UNKNOWNATTR;
}

int32_t SampleAnswer(VMState* L, int32_t attribute) { return AudioAnswer(L, attribute, kSampleTags, ERR_FINDSAMPLE); }
int32_t MusicAnswer(VMState* L, int32_t attribute) { return AudioAnswer(L, attribute, kMusicTags, ERR_FINDMUSIC); }

// Types that answer only ATTRCOUNT.
int32_t CountOnlyAnswer(VMState*, int32_t) { return ERR_UNKNOWNATTR; }

// For these four types ATTRCOUNT is not handled centrally but passed to their answerer like other
// attributes.
bool AnswersCount(int32_t type) {
  return type != OBJ_LAYER && type != OBJ_EVENTHANDLER && type != OBJ_INTERVAL && type != OBJ_TIMEOUT;
}

// The types this player knows by number (those GetAttribute lists).
bool IsListedType(int32_t type) {
  // The answerer and counter tables are indexed without a further range check once this returns
  // true, so each type listed here must lie below FIRST_PLUGIN_OBJECT_TYPE.
  switch (type) {
    case OBJ_DISPLAY: case OBJ_BGPIC: case OBJ_BRUSH: case OBJ_ANIM: case OBJ_TEXTOBJECT: case OBJ_LAYER:
    case OBJ_SPRITE: case OBJ_SAMPLE: case OBJ_MUSIC: case OBJ_CLIPREGION: case OBJ_POINTER: case OBJ_ASYNCDRAW:
    case OBJ_MEMORY: case OBJ_INTERVAL: case OBJ_TIMEOUT: case OBJ_FONT: case OBJ_FILE: case OBJ_DIRECTORY:
    case OBJ_VIDEO: case OBJ_VECTORPATH: case OBJ_MOVELIST: case OBJ_ANIMSTREAM: case OBJ_TIMER: case OBJ_CLIENT:
    case OBJ_SERVER: case OBJ_UDPOBJECT: case OBJ_MENU: case OBJ_EVENTHANDLER:
      return true;
    default:
      return false;
  }
}

AttributeAnswerer InbuiltAnswerer(int32_t type) {
  switch (type) {
    case OBJ_CLIPREGION: return ClipRegionAnswer;
    case OBJ_POINTER: return PointerAnswer;
    case OBJ_ASYNCDRAW: return AsyncDrawAnswer;
    case OBJ_MEMORY: return MemoryAnswer;
    case OBJ_FILE: return FileAnswer;
    case OBJ_DIRECTORY: return DirectoryAnswer;
    case OBJ_SAMPLE: return SampleAnswer;
    case OBJ_MUSIC: return MusicAnswer;
    case OBJ_VECTORPATH: case OBJ_MOVELIST: case OBJ_ANIMSTREAM: case OBJ_TIMER: case OBJ_CLIENT:
    case OBJ_SERVER: case OBJ_UDPOBJECT: case OBJ_MENU:
      return CountOnlyAnswer;
    // Listed types that end here, such as displays and brushes, depend on an installed answerer.
    default:
      return nullptr;
  }
}

}  // namespace

void SetAttributeAnswerer(int32_t type, AttributeAnswerer answerer) {
  // A type outside the table is ignored silently, so plugin types cannot be given an answerer this
  // way.
  if (type >= 0 && type < FIRST_PLUGIN_OBJECT_TYPE) g_answerers[static_cast<size_t>(type)] = answerer;
}

void SetObjectCounter(int32_t type, ObjectCounter counter) {
  if (type >= 0 && type < FIRST_PLUGIN_OBJECT_TYPE) g_counters[static_cast<size_t>(type)] = counter;
}

void PushObjectID(VMState* L, const ObjectID& id) {
  // An automatic identifier travels as light userdata, so the script gets the bare address and the
  // VM does not manage the object's memory.
  if (id.IsAutomatic()) VMPushLightUserdata(L, id.pointer);
  else VMPushNumber(L, id.number);
}

int32_t PushOne(VMState* L, double value) {
  VMPushNumber(L, value);
  return 1;
}

int32_t PushBool(VMState* L, bool value) { return PushOne(L, value ? 1 : 0); }

int32_t PushText(VMState* L, const char* text) {
  // Null becomes an empty string, so the script still receives one result.
  VMPushString(L, text != nullptr ? text : "");
  return 1;
}

int32_t GetAttributeCmd(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const int32_t type = CheckArgInteger(L, 1);
  const int32_t attribute = CheckArgInteger(L, 3);
  if (!IsListedType(type)) {
    // Plugin types are numbered on from FIRST_PLUGIN_OBJECT_TYPE, so with 3 of them the highest
    // countable type is that constant plus 2. Higher numbers go to the type handler, as do other
    // attributes.
    if (attribute == ATTRCOUNT && type <= FIRST_PLUGIN_OBJECT_TYPE - 1 + CountPluginObjectTypes()) {
      return PushOne(L, CountObjectsOfType(type));
    }
    return CallObjectTypeHandler(L, type, attribute, IDArg(L));
  }
  if (attribute == ATTRCOUNT && AnswersCount(type)) {
    const ObjectCounter counter = g_counters[static_cast<size_t>(type)];
    // An installed counter takes precedence because the registry's count also includes records
    // hidden from scripts.
    return PushOne(L, counter != nullptr ? counter() : CountObjectsOfType(type));
  }
  // The installed answerer is tried first, so a group can replace an inbuilt one, and removing it
  // with null brings the inbuilt one back.
  AttributeAnswerer answerer = g_answerers[static_cast<size_t>(type)];
  if (answerer == nullptr) answerer = InbuiltAnswerer(type);
  // The types without an inbuilt answerer are answered by their groups,
  // which install their answerers when they open.
  return answerer(L, attribute);
}

}  // namespace ov
