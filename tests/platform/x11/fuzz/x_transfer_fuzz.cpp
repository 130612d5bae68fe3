// What other X clients hand the player through the X server, through the
// real readers on a private Xvfb: the names of files dropped on a window
// (a text/uri-list property) and the replies of a clipboard owner (its
// list of targets, a text or picture in one piece, or in incremental
// parts). A second connection plays the other client and writes the input
// as the property the player's window then reads. The first byte picks
// the reader, the property's format and type, the target and the size of
// the parts.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_clipboard.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_drag_drop.h"
#include "platform/x11/x_window.h"
#include "xserver/xvfb_server.h"

namespace {

struct Setup {
  std::unique_ptr<ov::test::XvfbServer> server;
  ov::Display display{};
  ov::X11Window window{};
  ::Display* other = nullptr;  // the other client
  Window other_window = 0;
};

Setup* g_setup = nullptr;

// libFuzzer ends by exit(): the server goes with the target.
void StopServer() {
  if (g_setup != nullptr && g_setup->server) g_setup->server->Stop();
}

Setup* Prepare() {
  auto* s = new Setup;
  g_setup = s;
  std::atexit(StopServer);
  std::string error;
  s->server = ov::test::XvfbServer::Start(ov::test::XvfbOptions{}, &error);
  if (!s->server) {
    std::fprintf(stderr, "no X server: %s\n", error.c_str());
    std::abort();
  }
  setenv("DISPLAY", s->server->DisplayName().c_str(), 1);
  ov::SetPointerPolling(false);
  if (ov::CreateDisplayListMutex() != 0 || ov::InitEventQueue() != 0) std::abort();
  ov::SetEventPayloadFreer([](ov::VMState*, int32_t, void* payload) { ov::OSFree(payload); });
  ov::X11Display* connection = nullptr;
  if (ov::OpenXConnection(nullptr, &connection) != 0) std::abort();
  ::Display* dpy = connection->display;
  ov::X11Window& w = s->window;
  w.connection = connection;
  w.x_display = dpy;
  w.root = connection->root;
  w.window = XCreateSimpleWindow(dpy, connection->root, 0, 0, 16, 16, 0, 0, 0);
  const std::pair<Atom*, const char*> atoms[] = {
      {&w.primary, "PRIMARY"},       {&w.clipboard, "CLIPBOARD"},       {&w.targets, "TARGETS"},
      {&w.xclip_out, "XCLIP_OUT"},   {&w.text_plain, "text/plain"},     {&w.utf8_string, "UTF8_STRING"},
      {&w.image_png, "image/png"},   {&w.incr, "INCR"},                 {&w.text_uri_list, "text/uri-list"},
      {&w.xdnd_finished, "XdndFinished"}, {&w.xdnd_action_copy, "XdndActionCopy"},
  };
  for (const auto& [slot, name] : atoms) *slot = XInternAtom(dpy, name, False);
  XSync(dpy, False);
  s->display.platform_window = &w;
  ov::AppendDisplay(&s->display);
  s->other = XOpenDisplay(nullptr);
  if (s->other == nullptr) std::abort();
  s->other_window = XCreateSimpleWindow(s->other, DefaultRootWindow(s->other), 0, 0, 1, 1, 0, 0, 0);
  XSync(s->other, False);
  return s;
}

// The other client writes the property in the given format: 16- and
// 32-bit items are taken from the bytes as the server would carry them.
void WriteProperty(Setup* s, Atom property, Atom type, int format, const uint8_t* data, size_t size) {
  std::vector<long> longs;
  std::vector<short> shorts;
  const unsigned char* items = data;
  int count = static_cast<int>(size);
  if (format == 32) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
      longs.push_back(static_cast<long>(static_cast<uint32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                                                              static_cast<uint32_t>(data[i + 3]) << 24)));
    }
    items = reinterpret_cast<const unsigned char*>(longs.data());
    count = static_cast<int>(longs.size());
  } else if (format == 16) {
    for (size_t i = 0; i + 2 <= size; i += 2) shorts.push_back(static_cast<short>(data[i] | data[i + 1] << 8));
    items = reinterpret_cast<const unsigned char*>(shorts.data());
    count = static_cast<int>(shorts.size());
  }
  XChangeProperty(s->other, s->window.window, property, type, format, PropModeReplace, items, count);
  XSync(s->other, False);
}

// Events the readers caused are dropped on both connections, so that no
// queue grows from run to run: conversion requests answered by nobody on
// the player's, the end of each drop (XdndFinished) on the other client's.
void DrainEvents(::Display* dpy) {
  XSync(dpy, False);
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
  }
}
void DrainEvents(Setup* s) {
  DrainEvents(s->window.x_display);
  DrainEvents(s->other);
  XDeleteProperty(s->window.x_display, s->window.window, s->window.xclip_out);
  XDeleteProperty(s->window.x_display, s->window.window, s->window.primary);
}

void FreeRecord(ov::ClipboardReadRecord* record) {
  ov::OSFree(record->text);
  if (record->bitmap != nullptr) ov::DeleteBitmap(record->bitmap);
  if (record->alpha != nullptr) ov::DeleteAlphaBitmap(record->alpha);
}

void Drop(Setup* s, Atom type, int format, const uint8_t* data, size_t size) {
  ov::X11Window& w = s->window;
  WriteProperty(s, w.primary, type, format, data, size);
  w.accepted_drop_type = w.text_uri_list;
  w.transfer_pending = 0;
  w.drop_source = s->other_window;
  XEvent event{};
  event.xselection.type = SelectionNotify;
  event.xselection.requestor = w.window;
  event.xselection.selection = w.primary;
  event.xselection.target = w.text_uri_list;
  event.xselection.property = w.primary;
  ov::HandleDragDropEvent(&s->display, &w, event);
  ov::PeekedEvent dropped{};
  if (ov::PeekEvent(nullptr, 0, &dropped, 1) == 1) {
    // The names end with an empty one; reading them must stay inside.
    for (const char* name = static_cast<const char*>(dropped.payload); name != nullptr && *name != '\0';
         name += std::char_traits<char>::length(name) + 1) {
    }
    ov::OSFree(dropped.payload);
  }
  ov::FlushEvents(nullptr, -1, 1);
}

void ReadReply(Setup* s, uint8_t mode, Atom type, int format, const uint8_t* data, size_t size) {
  ov::X11Window& w = s->window;
  ov::ClipboardReadRecord record{};
  w.output_record = &record;
  w.transfer_pending = 1;
  w.transfer_result = 0;
  w.incremental = 0;
  const Atom targets[] = {w.utf8_string, w.text_plain, w.utf8_string, w.image_png};
  const int reader = mode & 3;
  if (reader == 1) {
    // The owner's list of targets.
    w.chosen_target = 0;
    WriteProperty(s, w.xclip_out, type, format, data, size);
    ov::HandleClipboardReply(&w);
  } else if (reader == 2) {
    w.chosen_target = targets[(mode >> 5) & 3];
    WriteProperty(s, w.xclip_out, type, format, data, size);
    ov::HandleClipboardReply(&w);
  } else {
    // Announced as incremental, then sent in parts and ended by an empty one.
    w.chosen_target = targets[(mode >> 5) & 3];
    const uint8_t zero = 0;
    WriteProperty(s, w.xclip_out, w.incr, 32, &zero, 0);
    ov::HandleClipboardReply(&w);
    const size_t part = 1 + static_cast<size_t>(mode >> 4) * 37;
    for (size_t at = 0; at < size && w.transfer_pending; at += part) {
      WriteProperty(s, w.xclip_out, type, format, data + at, std::min(part, size - at));
      ov::HandleClipboardReply(&w);
    }
    if (w.transfer_pending) {
      WriteProperty(s, w.xclip_out, type, 8, &zero, 0);
      ov::HandleClipboardReply(&w);
    }
  }
  ov::FreeFetchedClipboard(&w);
  w.output_record = nullptr;
  FreeRecord(&record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = Prepare();
  if (size < 1 || size > 65536) return 0;
  const uint8_t mode = data[0];
  const int format = (mode >> 2 & 3) == 1 ? 16 : (mode >> 2 & 3) == 2 ? 32 : 8;
  const bool usual_type = (mode & 0x10) == 0;
  ov::X11Window& w = s->window;
  const int reader = mode & 3;
  Atom type = XA_STRING;
  if (usual_type) type = reader == 0 ? w.text_uri_list : reader == 1 ? XA_ATOM : w.utf8_string;
  if (reader == 0) {
    Drop(s, type, format, data + 1, size - 1);
  } else {
    ReadReply(s, mode, type, format, data + 1, size - 1);
  }
  DrainEvents(s);
  return 0;
}
