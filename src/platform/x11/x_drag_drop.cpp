/*
 * Plays the target's part in a file drag and turns the dropped URI list into one posted event.
 * HandleDragDropEvent routes each message: an enter records in the window whether a URI list is
 * offered, positions are answered from that record, and a drop asks the source to convert its data
 * into a property of the window. The data comes later, with a SelectionNotify; it is then read,
 * decoded by ConvertUriList and posted, and the source is told that the exchange is over.
 */
#include "platform/x11/x_drag_drop.h"

#include <X11/Xatom.h>

#include <cstring>

#include "core/event_queue.h"
#include "display/display_record.h"
#include "os/os_memory.h"
#include "platform/x11/x_clipboard.h"
#include "platform/x11/x_window.h"

namespace ov {

namespace {

constexpr long kMaxTypeListItems = 0x8000000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SendToSource(X11Window* w, Window source, Atom type, long l1, long l2, long l4) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.display = w->x_display;
  message.xclient.window = source;
  message.xclient.message_type = type;
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(w->window);
  message.xclient.data.l[1] = l1;
  message.xclient.data.l[2] = l2;
  message.xclient.data.l[3] = 0;
  message.xclient.data.l[4] = l4;
  XSendEvent(w->x_display, source, False, NoEventMask, &message);
  XFlush(w->x_display);
}

bool SourceListsUriType(X11Window* w, Window source) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool listed = false;
  if (XGetWindowProperty(w->x_display, source, w->xdnd_type_list, 0, kMaxTypeListItems, False, XA_ATOM, &type,
                         &format, &items, &remaining, &data) == Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      // Xlib hands out format 32 data as an array of C longs, even where a long has 64 bits, so
      // the items can be read as Atoms.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < items && !listed; ++i) listed = atoms[i] == w->text_uri_list;
    }
    XFree(data);
  }
  return listed;
}

void OnEnter(X11Window* w, const XClientMessageEvent& m) {
  w->accepted_drop_type = 0;
  const Window source = static_cast<Window>(m.data.l[0]);
  // Bit 0 set means that the source offers more than three types: the message has room for three,
  // and the full list is a property on the source's window.
  if (!(m.data.l[1] & 1)) {
    for (int i = 2; i <= 4; ++i) {
      if (static_cast<Atom>(m.data.l[i]) == w->text_uri_list) w->accepted_drop_type = w->text_uri_list;
    }
  } else if (SourceListsUriType(w, source)) {
    w->accepted_drop_type = w->text_uri_list;
  }
}

void OnPosition(Display* display, X11Window* w, const XClientMessageEvent& m) {
  const bool accept =
      display != nullptr && display->handlers[HANDLER_ONDROPFILE].function != kNoReference && w->accepted_drop_type;
  SendToSource(w, static_cast<Window>(m.data.l[0]), w->xdnd_status, accept ? 1 : 0, 0,
               accept ? static_cast<long>(w->xdnd_action_copy) : None);
}

void OnDrop(X11Window* w, const XClientMessageEvent& m) {
  w->drop_source = static_cast<Window>(m.data.l[0]);
  if (w->accepted_drop_type == 0) {
    // Nothing acceptable was offered: the source is told so at once.
    SendToSource(w, w->drop_source, w->xdnd_finished, 0, None, 0);
    return;
  }
  XConvertSelection(w->x_display, w->xdnd_selection, w->accepted_drop_type, w->primary, w->window,
                    static_cast<Time>(m.data.l[2]));
  XFlush(w->x_display);
}

void OnDroppedData(Display* display, X11Window* w) {
  int32_t length = 0;
  void* data = ReadXProperty(w, w->primary, &length, nullptr);
  auto* names = static_cast<char*>(OSAlloc(static_cast<size_t>(length) + 2, 0));
  if (names != nullptr) {
    ConvertUriList(static_cast<const char*>(data), static_cast<size_t>(length), names);
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // The position is asked for now, in window coordinates, since none was kept from the drag's
    // messages.
    XQueryPointer(w->x_display, w->window, &root, &child, &root_x, &root_y, &x, &y, &mask);
    // A result of 1 hands the buffer over to the queue; otherwise it is still owned here.
    if (PostEvent(display, EVENT_DROPFILES, x, y, 0, names) != 1) OSFree(names);
  }
  if (data != nullptr) XFree(data);
  SendToSource(w, w->drop_source, w->xdnd_finished, 1, static_cast<long>(w->xdnd_action_copy), 0);
  w->accepted_drop_type = 0;
}

}  // namespace

void ConvertUriList(const char* in, size_t length, char* out) {
  static constexpr char kPrefix[] = "file://";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  size_t o = 0;
  bool line_start = true;
  for (size_t i = 0; i < length; ++i) {
    if (line_start) {
      line_start = false;
      if (length - i >= kPrefixLength && std::memcmp(in + i, kPrefix, kPrefixLength) == 0) {
        i += kPrefixLength - 1;
        continue;
      }
    }
    const char c = in[i];
    // An escape that is cut off by the end of the input or lacks two hex digits is copied as it
    // stands: "100%" keeps its percent sign.
    if (c == '%' && i + 2 < length && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
      out[o++] = static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else if (c == '\r') {
      continue;
    } else if (c == '\n') {
      out[o++] = '\0';
      line_start = true;
    } else {
      out[o++] = c;
    }
  }
  out[o++] = '\0';
  out[o] = '\0';
}

bool HandleDragDropEvent(Display* display, X11Window* w, const XEvent& event) {
  if (w == nullptr || w->window == 0) return false;
  if (event.type == SelectionNotify) {
    const XSelectionEvent& s = event.xselection;
    // The clipboard's transfers end in a SelectionNotify too, so only one that matches the
    // accepted drop type, with no such transfer pending, is taken as dropped data.
    if (s.requestor != w->window || w->transfer_pending || w->accepted_drop_type == 0 ||
        s.target != w->accepted_drop_type) {
      return false;
    }
    OnDroppedData(display, w);
    return true;
  }
  if (event.type != ClientMessage || event.xclient.window != w->window) return false;
  const XClientMessageEvent& m = event.xclient;
  if (m.message_type == w->xdnd_enter) {
    OnEnter(w, m);
  } else if (m.message_type == w->xdnd_position) {
    OnPosition(display, w, m);
  } else if (m.message_type == w->xdnd_leave) {
  } else if (m.message_type == w->xdnd_drop) {
    OnDrop(w, m);
  } else {
    return false;
  }
  return true;
}

}  // namespace ov
