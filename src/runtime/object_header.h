// The common head of every script object record, the identifier scripts use
// to name objects, and the numbering of object types.
#pragma once

#include <array>
#include <cstdint>

namespace ov {

struct ObjectDataItem;

// Object-type numbers. Plugins receive numbers from FIRST_PLUGIN_OBJECT_TYPE on.
enum ObjectType : int32_t {
  OBJ_NONE = 0,
  OBJ_BGPIC = 1,
  OBJ_SAMPLE = 2,
  OBJ_BRUSH = 3,
  OBJ_ANIM = 4,
  OBJ_SNDMODULE = 5,
  OBJ_KEYDOWN = 6,
  OBJ_NOOBJECT = 7,
  OBJ_TEXTOBJECT = 8,
  OBJ_TEXTOUT = 9,
  OBJ_UNDO = 10,
  OBJ_PRINT = 11,
  OBJ_BRUSHPART = 12,
  OBJ_BGPICPART = 13,
  OBJ_BOX = 14,
  OBJ_CIRCLE = 15,
  OBJ_ELLIPSE = 16,
  OBJ_LINE = 17,
  OBJ_PLOT = 18,
  OBJ_MAINWINDOW = 19,
  OBJ_ANIMDISK = 20,
  OBJ_DISPLAY = 21,
  OBJ_LAYER = 22,
  OBJ_HIDEBRUSH = 23,
  OBJ_INSERTBRUSH = 24,
  OBJ_HIDELAYER = 25,
  OBJ_REMOVELAYER = 26,
  OBJ_POLYGON = 27,
  OBJ_MASK = 28,
  OBJ_NEXTFRAME = 29,
  OBJ_ALPHACHANNEL = 30,
  OBJ_ARC = 31,
  OBJ_SPRITE = 32,
  OBJ_MUSIC = 33,
  OBJ_NEXTFRAME2 = 34,
  OBJ_CLIPREGION = 35,
  OBJ_POINTER = 36,
  OBJ_ASYNCDRAW = 37,
  OBJ_DOUBLEBUFFER = 38,
  OBJ_MEMORY = 39,
  OBJ_EVENTHANDLER = 40,
  OBJ_INTERVAL = 41,
  OBJ_TIMEOUT = 42,
  OBJ_FONT = 43,
  OBJ_FILE = 44,
  OBJ_DIRECTORY = 45,
  // 46 to 48 name no object kind; the graphics group reuses them for its
  // collision kinds.
  OBJ_BRUSH_VS_BOX = 46,
  OBJ_LAYER_VS_BOX = 47,
  OBJ_SPRITE_VS_BOX = 48,
  OBJ_VECTORPATH = 49,
  OBJ_VIDEO = 50,
  OBJ_MOVELIST = 51,
  OBJ_ANIMSTREAM = 52,
  OBJ_TIMER = 53,
  OBJ_CLIENT = 54,
  OBJ_SERVER = 55,
  OBJ_UDPOBJECT = 56,
  OBJ_MENU = 57,
  FIRST_PLUGIN_OBJECT_TYPE = 58,
};

// Names of the inbuilt types, indexed by type number.
extern const std::array<const char*, FIRST_PLUGIN_OBJECT_TYPE> ObjectTypeNames;

// The identity a script uses: a number it chose, or the record's own address
// for an automatic identifier (then the number is 0). Equal when both parts are.
struct ObjectID {
  int32_t number = 0;
  void* pointer = nullptr;

  bool IsAutomatic() const { return pointer != nullptr; }
  friend bool operator==(const ObjectID&, const ObjectID&) = default;
};

// The first fields of every object record, in this order.
struct ObjectHeader {
  int32_t type;
  int32_t id_number;           // meaningful when id_pointer is null
  void* id_pointer;            // the record's own address for an automatic identifier
  ObjectDataItem* data_items;  // named values a script attached to the object
  ObjectHeader* next;          // next record of the same list

  ObjectID Identifier() const { return ObjectID{id_number, id_pointer}; }
  bool HasIdentifier(const ObjectID& id) const { return id_number == id.number && id_pointer == id.pointer; }
};

}  // namespace ov
