// GetAttribute: the script's one query for properties of objects of every
// kind. The command applies the rules every type shares (counting, plugin
// types, unknown attributes) and answers the types of the graphics group and
// the lower groups itself; each higher subsystem installs the answerer of
// the types it owns when it opens.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

enum AttributeId : int32_t {
  ATTRWIDTH = 0, ATTRHEIGHT = 1, ATTRMAXWIDTH = 2, ATTRMAXHEIGHT = 3, ATTRBGPIC = 4,
  ATTRTRANSPARENTCOLOR = 5, ATTRLAYERS = 6, ATTRXPOS = 7, ATTRYPOS = 8, ATTRTYPE = 9,
  ATTRVISIBLE = 10, ATTRNUMFRAMES = 11, ATTRCURFRAME = 12, ATTRLAYERID = 13, ATTRDURATION = 14,
  ATTRPITCH = 15, ATTRHASMASK = 16, ATTRHASALPHA = 17, ATTRPOSITION = 18, ATTRFORMAT = 19,
  ATTRBITRATE = 20, ATTRCURSORX = 21, ATTRCURSORY = 22, ATTRONSCREEN = 23, ATTRBORDERLEFT = 24,
  ATTRBORDERTOP = 25, ATTRBORDERRIGHT = 26, ATTRBORDERBOTTOM = 27, ATTRHOSTWIDTH = 28, ATTRHOSTHEIGHT = 29,
  ATTRFONTASCENDER = 30, ATTRFONTDESCENDER = 31, ATTRFONTNAME = 32, ATTRFONTSIZE = 33, ATTRFONTSCALABLE = 34,
  ATTRFONTAA = 35, ATTRTEXT = 36, ATTRFRAMEDELAY = 37, ATTRPOINTER = 38, ATTRCLIPREGION = 39,
  ATTRSTATE = 40, ATTRACTIVE = 41, ATTRMODE = 42, ATTRSCALEMODE = 43, ATTRSCALEWIDTH = 44,
  ATTRSCALEHEIGHT = 45, ATTRBORDERLESS = 46, ATTRFIXED = 47, ATTRSIZEABLE = 48, ATTRNOHIDE = 49,
  ATTRNOMODESWITCH = 50, ATTRTITLE = 51, ATTRMARGINLEFT = 52, ATTRMARGINRIGHT = 53, ATTROUTPUTDEVICE = 54,
  ATTRDOUBLEBUFFER = 55, ATTRHOSTDEPTH = 56, ATTRSIZE = 57, ATTRFUNCTION = 58, ATTRUSERDATA = 59,
  ATTRCOUNT = 60, ATTRNOCLOSE = 61, ATTRGROUP = 62, ATTRMASKMODE = 63, ATTRALPHAINTENSITY = 64,
  ATTRRAWXPOS = 65, ATTRRAWYPOS = 66, ATTRRAWWIDTH = 67, ATTRRAWHEIGHT = 68, ATTRLAYERSON = 69,
  ATTRORIENTATION = 70, ATTRKEYBOARD = 71, ATTRCANSEEK = 72, ATTRHARDWARE = 73, ATTRZPOS = 74,
  ATTRDRIVER = 75, ATTRPUBSCREEN = 76, ATTRDENSITY = 77, ATTRXDPI = 78, ATTRYDPI = 79,
  ATTRNUMSUBSONGS = 80, ATTRCURSUBSONG = 81, ATTRID = 82, ATTRPLAYING = 83, ATTRPAUSED = 84,
  ATTRDISPLAY = 85, ATTRMONITOR = 86, ATTRADAPTER = 87, ATTRMENU = 88, ATTRHOSTMONITORS = 89,
  ATTRXSERVER = 90, ATTRLOADER = 91,
};

// Arguments of GetAttribute: 1 type, 2 id, 3 attribute, 4 optional
// parameter. An answerer reads the id itself (not every type takes an
// object identifier), pushes its results and returns their number, or
// returns an error code (ERR_UNKNOWNATTR for an attribute it does not
// answer).
inline constexpr int kAttributeIDArg = 2;
inline constexpr int kAttributeParameterArg = 4;
using AttributeAnswerer = int32_t (*)(VMState* L, int32_t attribute);

// Installs (or with null removes) the answerer of one object type.
void SetAttributeAnswerer(int32_t type, AttributeAnswerer answerer);
// ATTRCOUNT of a type whose lists also keep records scripts cannot see
// (objects only layers still show): the number of those they can. Without
// one every record of the type counts.
using ObjectCounter = int32_t (*)();
void SetObjectCounter(int32_t type, ObjectCounter counter);
// Such a counter's walk: the records of the list that `onlyLayersKeep`
// does not pick out.
template <typename Record, typename Kept>
int32_t CountScriptObjects(const ObjectHeader* head, Kept onlyLayersKeep) {
  int32_t n = 0;
  for (const ObjectHeader* h = head; h; h = h->next)
    if (!onlyLayersKeep(*reinterpret_cast<const Record*>(h))) ++n;
  return n;
}

// Result helpers: an object identifier as a number when it is one, else as
// the automatic identifier; a boolean as 1 or 0.
void PushObjectID(VMState* L, const ObjectID& id);
int32_t PushOne(VMState* L, double value);
int32_t PushBool(VMState* L, bool value);
int32_t PushText(VMState* L, const char* text);

// The GetAttribute command.
int32_t GetAttributeCmd(VMState* L);

}  // namespace ov
