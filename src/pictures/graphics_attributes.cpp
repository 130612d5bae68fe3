// GetAttribute's answers for displays, background pictures, brushes, event
// handlers, intervals and timeouts.
#include <cmath>

#include "core/arg_helpers.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_adapters.h"
#include "display/display_services.h"
#include "display/event_handlers.h"
#include "display/monitors.h"
#include "display/script_timers.h"
#include "graphics/attribute_query.h"
#include "graphics/clip_region.h"
#include "graphics/pointer_images.h"
#include "orvella/plugin.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/graphics_commands.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "plugins/loader_selection.h"
#include "runtime/error_arguments.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The fixed answer to ATTRHOSTDEPTH; no monitor is asked for its depth.
constexpr int32_t kHostDepth = 32;

ObjectID IDArg(VMState* L) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  return id;
}

// Null gives the number -1. A record passed here must begin with its ObjectHeader, since the void
// pointer is cast straight to it.
int32_t PushIDOrNone(VMState* L, const void* record) {
  if (record == nullptr) return PushOne(L, -1);
  PushObjectID(L, static_cast<const ObjectHeader*>(record)->Identifier());
  return 1;
}

// The layer engine is reached through a table of functions, so a missing countLayers entry counts
// as no layers, just like a missing picture.
int32_t CountLayersOf(BGPic* picture) {
  const LayerEngine& engine = GetLayerEngine();
  return picture != nullptr && engine.countLayers != nullptr ? engine.countLayers(picture) : 0;
}

// Bits count from 0 at the low end: Bit(0x20, 5) shifts to 1 and is true, Bit(0x20, 4) shifts to 2
// and is false.
bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1) != 0; }

// The value starts at 0, so that is the answer when the query writes nothing. RTATTR_END closes
// the tag list.
int32_t RuntimeAttr(VMState* L, int32_t tag) {
  int32_t value = 0;
  GetRuntimeAttrs(L, tag, &value, RTATTR_END);
  return value;
}

// The three results of ATTROUTPUTDEVICE.
int32_t OutputDevice(VMState* L, const Display* d) {
  // The double buffer is tested first and hides whatever output_kind says. The results are the
  // object type, its identifier and a third number that is 0 except for selections, where it is
  // the output kind.
  if (d->double_buffer) {
    VMPushNumber(L, OBJ_DOUBLEBUFFER);
    VMPushNumber(L, 0);
  } else if (d->output_kind == OUTPUT_DISPLAY) {
    VMPushNumber(L, OBJ_DISPLAY);
    PushObjectID(L, d->header.Identifier());
  } else if (d->output_kind == OUTPUT_BGPIC) {
    VMPushNumber(L, OBJ_BGPIC);
    PushIDOrNone(L, CurrentOutputTarget());
  } else {
    // A selection record carries the identifier of what it selected (a
    // layer's is its number).
    const BGPic* target = CurrentOutputTarget();
    // Without a target both the type and the identifier are pushed as 0, so the caller still gets
    // three results.
    VMPushNumber(L, target != nullptr ? target->selected_type : 0);
    if (target != nullptr) PushObjectID(L, target->header.Identifier());
    else VMPushNumber(L, 0);
    VMPushNumber(L, d->output_kind);
    return 3;
  }
  VMPushNumber(L, 0);
  return 3;
}

// A function or user value kept in the registry (handler slots, timers), 0
// for none.
int32_t PushHandlerReference(VMState* L, int32_t reference) {
  // kNoReference stands for no value, so it must be caught before the registry lookup.
  if (reference == kNoReference) return PushOne(L, 0);
  VMRawGetI(L, PSEUDO_REGISTRY, reference);
  return 1;
}

// The slot a handler name stands for: the current display's for the
// per-display names (none without a display), else the global one; null for
// a name that is no handler's.
const HandlerSlot* FindHandlerSlot(const char* name) {
  // Static, so the pointer handed out stays valid after the return; both its references push 0
  // later. It separates a known name without a display from an unknown name, which gives null.
  static const HandlerSlot kEmpty{kNoReference, kNoReference};
  for (int i = 0; i < kDisplayHandlerSlots; ++i) {
    // The key table and the handlers array share the index, so their orders must match.
    if (StrCaseCmp(name, DisplayHandlerKeys[i].key) == 0) {
      return CurrentDisplay != nullptr ? &CurrentDisplay->handlers[i] : &kEmpty;
    }
  }
  for (int i = 0; i < GLOBAL_HANDLER_COUNT; ++i) {
    if (StrCaseCmp(name, GlobalHandlerKeys[i].key) == 0) return &GlobalHandler(i);
  }
  return nullptr;
}

}  // namespace

// Returns false with the outputs untouched when there is no monitor list. Any of the three outputs
// may be null. The list belongs to this function once fetched, so results are copied out before it
// is freed.
bool DisplayMonitor(Display* d, MonitorRect* holder, MonitorRect* all, int32_t* count) {
  MonitorNode* list = GetMonitorList(d);
  if (list == nullptr) return false;
  int32_t index = 0;
  bool found = false;
  // Starting at the opposite extremes lets the first monitor set all four edges. Monitors at 0,0
  // sized 1920x1080 and at 1920,0 sized 1280x1024 give edges 0, 0, 3200 and 1080.
  int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
  for (MonitorNode* m = list; m != nullptr; m = m->next, ++index) {
    // The last monitor stands in when the display's number matches none: with two monitors and
    // number 5, index 1 has no successor and is taken.
    if (index == static_cast<int32_t>(d->monitor) || (!found && m->next == nullptr)) {
      if (holder != nullptr) *holder = {m->x, m->y, m->width, m->height};
      found = true;
    }
    x1 = std::min(x1, m->x);
    y1 = std::min(y1, m->y);
    x2 = std::max(x2, m->x + m->width);
    y2 = std::max(y2, m->y + m->height);
  }
  if (all != nullptr) *all = {x1, y1, x2 - x1, y2 - y1};
  if (count != nullptr) *count = index;
  FreeMonitorList(list);
  return true;
}

namespace {
// Set from outside; DisplayAttribute calls it directly, so a reader has to be in place before a
// font attribute is asked for.
FontAttributeReader g_fontAttributes = nullptr;
}  // namespace

void SetCurrentFontAttributeReader(FontAttributeReader reader) { g_fontAttributes = reader; }

int32_t DisplayAttribute(VMState* L, int32_t attribute) {
  const ObjectID id = IDArg(L);
  Display* d = nullptr;
  // Number 0 means the current display; any other identifier is looked up by GetDisplayByID.
  if (!id.IsAutomatic() && id.number == 0) {
    d = CurrentDisplay;
    if (d == nullptr) {
      SetErrorNumber(0);
      return ERR_FINDDISPLAY;
    }
  } else if (int32_t e = GetDisplayByID(id, &d)) {
    return e;
  }
  // Zero values stand when DisplayMonitor finds no list, so the host size and monitor count then
  // come out as 0.
  MonitorRect monitor{0, 0, 0, 0};
  int32_t monitors = 0;
  switch (attribute) {
    case ATTRWIDTH:
    case ATTRHEIGHT: {
      int32_t w = d->width, h = d->height;
      const DisplayServices& s = GetDisplayServices();
      // An attached background picture decides the size where the service exists; otherwise the
      // display's own width and height remain.
      if (d->bgpic != nullptr && s.bgpic_size != nullptr) s.bgpic_size(d->bgpic, 0, &w, &h);
      return PushOne(L, attribute == ATTRWIDTH ? w : h);
    }
    case ATTRMAXWIDTH:
    case ATTRMAXHEIGHT:
    case ATTRHOSTWIDTH:
    case ATTRHOSTHEIGHT:
      DisplayMonitor(d, &monitor, nullptr, nullptr);
      switch (attribute) {
        // The frame takes its share of the monitor: 1920 less a frame_width of 16 leaves 1904.
        case ATTRMAXWIDTH: return PushOne(L, monitor.width - d->frame_width);
        case ATTRMAXHEIGHT: return PushOne(L, monitor.height - d->frame_height);
        case ATTRHOSTWIDTH: return PushOne(L, monitor.width);
        default: return PushOne(L, monitor.height);
      }
    case ATTRHOSTMONITORS:
      DisplayMonitor(d, nullptr, nullptr, &monitors);
      return PushOne(L, monitors);
    case ATTRBGPIC: return PushIDOrNone(L, d->bgpic);
    case ATTRLAYERS: return PushOne(L, CountLayersOf(d->bgpic));
    case ATTRXPOS: return PushOne(L, d->x);
    case ATTRYPOS: return PushOne(L, d->y);
    case ATTRCURSORX: return PushOne(L, d->cursor_x);
    case ATTRCURSORY: return PushOne(L, d->cursor_y);
    case ATTRBORDERLEFT: return PushOne(L, d->border_left);
    case ATTRBORDERTOP: return PushOne(L, d->border_top);
    // frame_width covers both side borders, so the right one is the remainder; the bottom border
    // follows from frame_height in the same way.
    case ATTRBORDERRIGHT: return PushOne(L, d->frame_width - d->border_left);
    case ATTRBORDERBOTTOM: return PushOne(L, d->frame_height - d->border_top);
    case ATTRPOINTER: return PushIDOrNone(L, d->pointer_image);
    case ATTRSTATE: return PushOne(L, d->state);
    case ATTRACTIVE: return PushOne(L, d->activate_on_open);
    case ATTRMODE: return PushOne(L, d->full_screen ? DISPMODE_FULLSCREEN : DISPMODE_WINDOWED);
    // auto_scale wins when both scalings are set.
    case ATTRSCALEMODE: return PushOne(L, d->auto_scale ? 1 : (d->layer_scale ? 2 : 0));
    case ATTRSCALEWIDTH:
    case ATTRSCALEHEIGHT: {
      // Scaling without both target sizes counts as unscaled, and the plain size is answered.
      const bool scaled = (d->auto_scale || d->layer_scale) && d->scaled_width != 0 && d->scaled_height != 0;
      if (attribute == ATTRSCALEWIDTH) return PushOne(L, scaled ? d->scaled_width : d->width);
      return PushOne(L, scaled ? d->scaled_height : d->height);
    }
    case ATTRBORDERLESS: return PushBool(L, Bit(d->flags, 0));
    case ATTRSIZEABLE: return PushBool(L, Bit(d->flags, 1));
    case ATTRFIXED: return PushBool(L, Bit(d->flags, 2));
    case ATTRNOMODESWITCH: return PushBool(L, Bit(d->flags, 3));
    case ATTRNOHIDE: return PushBool(L, Bit(d->flags, 5));
    case ATTRNOCLOSE: return PushBool(L, Bit(d->flags, 14));
    case ATTRTITLE: return PushText(L, d->title);
    case ATTRMARGINLEFT: return PushOne(L, d->left_margin);
    case ATTRMARGINRIGHT: return PushOne(L, d->right_margin);
    case ATTROUTPUTDEVICE: return OutputDevice(L, d);
    case ATTRDOUBLEBUFFER: return PushBool(L, d->double_buffer || d->double_buffer_saved);
    case ATTRHOSTDEPTH: return PushOne(L, kHostDepth);
    // This and the alpha intensity come from the runtime, not from the display asked about.
    case ATTRMASKMODE: return PushOne(L, RuntimeAttr(L, RTATTR_MASKMODE));
    case ATTRALPHAINTENSITY: return PushOne(L, RuntimeAttr(L, RTATTR_ALPHA_INTENSITY));
    case ATTRLAYERSON: return PushBool(L, d->layers_on != 0);
    case ATTRORIENTATION: return PushOne(L, d->orientation);
    case ATTRKEYBOARD: return PushOne(L, d->keyboard);
    case ATTRDENSITY: return PushOne(L, d->density);
    case ATTRXDPI: return PushOne(L, d->x_dpi);
    case ATTRYDPI: return PushOne(L, d->y_dpi);
    // Stored from 0, answered from 1.
    case ATTRMONITOR: return PushOne(L, d->monitor + 1);
    case ATTRADAPTER: {
      // The name inbuilt is given both when no adapter is active and when the active one has no
      // module name.
      const PluginInfo* adapter = IsDisplayAdapterActive() ? DisplayAdapterPlugin() : nullptr;
      return PushText(L, adapter != nullptr && adapter->modulename != nullptr ? adapter->modulename : "inbuilt");
    }
    case ATTRMENU: return PushIDOrNone(L, d->menu);
    case ATTRXSERVER: return PushText(L, d->x_server);
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    case ATTRFONTAA: return g_fontAttributes(L, attribute);
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t BGPicAttribute(VMState* L, int32_t attribute) {
  BGPic* p = nullptr;
  // One freed while still shown answers by the identifier a layer or a
  // display names it by.
  if (int32_t e = GetBGPic(L, IDArg(L), &p, BGPIC_PENDING)) return e;
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, p->drawing_width);
    case ATTRHEIGHT: return PushOne(L, p->drawing_height);
    case ATTRTRANSPARENTCOLOR: return PushOne(L, p->transparent_colour);
    case ATTRLAYERS: return PushOne(L, CountLayersOf(p));
    case ATTRTYPE: return PushOne(L, p->kind != 0 ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER);
    // A mask may sit in either bitmap set, the drawn or the loaded one; the same goes for alpha.
    case ATTRHASMASK: return PushBool(L, p->drawing.mask != nullptr || p->loaded.mask != nullptr);
    case ATTRHASALPHA: return PushBool(L, p->drawing.alpha != nullptr || p->loaded.alpha != nullptr);
    case ATTRCLIPREGION: {
      // The region is that of the current output target, whichever picture was asked about.
      const BGPic* target = CurrentOutputTarget();
      return PushIDOrNone(L, target != nullptr ? target->clip_region : nullptr);
    }
    case ATTRLOADER: return PushText(L, GetImageLoaderName(p->loader));
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t BrushAttribute(VMState* L, int32_t attribute) {
  BrushRecord* b = nullptr;
  if (int32_t e = GetBrush(L, IDArg(L), &b, BRUSH_HARDWARE)) return e;
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, b->width);
    case ATTRHEIGHT: return PushOne(L, b->height);
    case ATTRTRANSPARENTCOLOR: return PushOne(L, b->transparent_colour);
    case ATTRTYPE: return PushOne(L, b->kind);
    case ATTRHASMASK:
      // Hardware brushes are judged by their format bits, software brushes by whether the bitmap
      // exists.
      return PushBool(L, b->hardware ? (b->hardware_format & HWFORMAT_TRANSPARENCY) != 0 : b->mask != nullptr);
    case ATTRHASALPHA:
      return PushBool(L, b->hardware ? (b->hardware_format & HWFORMAT_ALPHA) != 0 : b->alpha != nullptr);
    case ATTRHARDWARE: return PushBool(L, b->hardware != 0);
    case ATTRDISPLAY:
      if (!b->hardware || b->display == nullptr) return PushOne(L, -1);
      PushObjectID(L, b->display->header.Identifier());
      return 1;
    case ATTRLOADER: return PushText(L, GetImageLoaderName(b->loader));
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t EventHandlerAttribute(VMState* L, int32_t attribute) {
  // Handlers are named by a string where other objects have an identifier.
  const char* name = CheckArgString(L, kAttributeIDArg, nullptr);
  const HandlerSlot* slot = FindHandlerSlot(name);
  if (slot == nullptr) {
    SetErrorString(name);
    return ERR_UNKNOWNTAG;
  }
  switch (attribute) {
    case ATTRFUNCTION: return PushHandlerReference(L, slot->function);
    case ATTRUSERDATA: return PushHandlerReference(L, slot->user_data);
    default: return ERR_UNKNOWNATTR;
  }
}

namespace {

// A script timer's function, user data and period; ATTRCOUNT is not
// answered for timers.
int32_t ScriptTimerAttribute(VMState* L, int32_t attribute, int32_t (*find)(const ObjectID&, ScriptTimer**)) {
  ScriptTimer* timer = nullptr;
  // The lookup function is the one difference between intervals and timeouts; its error passes
  // through unchanged.
  if (int32_t e = find(IDArg(L), &timer)) return e;
  switch (attribute) {
    case ATTRFUNCTION: return PushHandlerReference(L, timer->function);
    case ATTRUSERDATA: return PushHandlerReference(L, timer->userdata);
    case ATTRDURATION: return PushOne(L, timer->period);
    default: return ERR_UNKNOWNATTR;
  }
}

}  // namespace

int32_t IntervalAttribute(VMState* L, int32_t attribute) {
  return ScriptTimerAttribute(L, attribute, GetIntervalByID);
}

int32_t TimeoutAttribute(VMState* L, int32_t attribute) { return ScriptTimerAttribute(L, attribute, GetTimeoutByID); }

}  // namespace ov
