/*
 * Defines the name table of the inbuilt object types, looked up by type number.
 */
#include "runtime/object_header.h"

namespace ov {

// The order must match ObjectType: "BGPIC" is at 1 and "MENU" at 57. The "X" entries fill 46 to 48
// so that "VECTORPATH" stays at 49. Leaving one out would shift the later names and leave a null
// pointer at the end.
const std::array<const char*, FIRST_PLUGIN_OBJECT_TYPE> ObjectTypeNames = {
    "",           "BGPIC",       "SAMPLE",     "BRUSH",        "ANIM",         "SNDMODULE",   "KEYDOWN",
    "NOOBJECT",   "TEXTOBJECT",  "TEXTOUT",    "UNDO",         "PRINT",        "BRUSHPART",   "BGPICPART",
    "BOX",        "CIRCLE",      "ELLIPSE",    "LINE",         "PLOT",         "MAINWINDOW",  "ANIMDISK",
    "DISPLAY",    "LAYER",       "HIDEBRUSH",  "INSERTBRUSH",  "HIDELAYER",    "REMOVELAYER", "POLYGON",
    "MASK",       "NEXTFRAME",   "ALPHACHANNEL", "ARC",        "SPRITE",       "MUSIC",       "NEXTFRAME2",
    "CLIPREGION", "POINTER",     "ASYNCDRAW",  "DOUBLEBUFFER", "MEMORY",       "EVENTHANDLER", "INTERVAL",
    "TIMEOUT",    "FONT",        "FILE",       "DIRECTORY",    "X",            "X",           "X",
    "VECTORPATH", "VIDEO",       "MOVELIST",   "ANIMSTREAM",   "TIMER",        "CLIENT",      "SERVER",
    "UDPOBJECT",  "MENU",
};

}  // namespace ov
