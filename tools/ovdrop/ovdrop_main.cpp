// ovdrop: drags a list of files onto a window of the X server in DISPLAY
// and drops them there, as an XDND (version 5) source: the pointer is moved
// to the point first, the names go as "text/uri-list".
//
//   ovdrop (--name TITLE | --window ID) [--at X,Y] [--many-types] FILE...
//
// --many-types announces more types than fit in XdndEnter, so that the
// target has to read XdndTypeList. Prints "dropped" when the target took
// the drop and finished it with the copy action, "refused" when its status
// refused the files (no drop is sent then).
// Exit status: 0 dropped or refused, 1 the target answered wrongly or not
// within ten seconds, 2 usage or X errors.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovgrab/window_pixels.h"

namespace {

constexpr long kXdndVersion = 5;
constexpr auto kAnswerLimit = std::chrono::seconds(10);

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, type_list, action_copy, uri_list,
      text_plain, utf8;
};

Atoms InternAtoms(::Display* dpy) {
  auto intern = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
  return {intern("XdndAware"),      intern("XdndEnter"),      intern("XdndPosition"), intern("XdndStatus"),
          intern("XdndLeave"),      intern("XdndDrop"),       intern("XdndFinished"), intern("XdndSelection"),
          intern("XdndTypeList"),   intern("XdndActionCopy"), intern("text/uri-list"), intern("text/plain"),
          intern("UTF8_STRING")};
}

// "file://" and the absolute path with every byte outside the unreserved
// set written as %XX; lines end with CR LF.
std::string UriList(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& file : files) {
    out += "file://";
    for (unsigned char c : file) {
      if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
        out += static_cast<char>(c);
      } else {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += escaped;
      }
    }
    out += "\r\n";
  }
  return out;
}

void Send(::Display* dpy, Window target, Atom type, const long (&data)[5]) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.display = dpy;
  message.xclient.window = target;
  message.xclient.message_type = type;
  message.xclient.format = 32;
  for (int i = 0; i < 5; ++i) message.xclient.data.l[i] = data[i];
  XSendEvent(dpy, target, False, NoEventMask, &message);
  XFlush(dpy);
}

// Answers requests for the drop's data; true with the client message of
// `type` in *out when one came in time.
bool AwaitMessage(::Display* dpy, const Atoms& atoms, Window source, Atom type, const std::string& data,
                  XClientMessageEvent* out) {
  const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (XPending(dpy) == 0) {
      pollfd entry{ConnectionNumber(dpy), POLLIN, 0};
      poll(&entry, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == SelectionRequest && event.xselectionrequest.selection == atoms.selection) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.display = dpy;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      reply.property = None;
      if (request.target == atoms.uri_list && request.property != None) {
        XChangeProperty(dpy, request.requestor, request.property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        reply.property = request.property;
      }
      XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(dpy);
    } else if (event.type == ClientMessage && event.xclient.window == source && event.xclient.message_type == type) {
      *out = event.xclient;
      return true;
    }
  }
  return false;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "ovdrop: %s\n", problem);
  return 2;
}

int Fail(const char* problem) {
  std::printf("%s\n", problem);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  Window target = 0;
  int x = 10, y = 10;
  bool many_types = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (arg == "--window" && i + 1 < argc) {
      target = static_cast<Window>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--at" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2) return Usage("--at takes X,Y");
    } else if (arg == "--many-types") {
      many_types = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option");
    } else {
      files.push_back(arg);
    }
  }
  if ((name.empty() && target == 0) || files.empty()) {
    return Usage("usage: ovdrop (--name TITLE | --window ID) [--at X,Y] [--many-types] FILE...");
  }
  ::Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return Usage("cannot open the display");
  if (target == 0) target = ov::test::FindWindowByName(dpy, name);
  if (target == 0) return Usage("no such window");
  const Atoms atoms = InternAtoms(dpy);

  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* aware = nullptr;
  long version = 0;
  if (XGetWindowProperty(dpy, target, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &items, &remaining,
                         &aware) == Success &&
      aware != nullptr) {
    if (items == 1 && format == 32) version = *reinterpret_cast<long*>(aware);
    XFree(aware);
  }
  if (version < kXdndVersion) return Fail("the window is not an XDND version 5 target");

  const Window root = DefaultRootWindow(dpy);
  const Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, atoms.selection, source, CurrentTime);
  Atom types[3] = {atoms.uri_list, None, None};
  if (many_types) {
    // Four types, the wanted one last: only XdndTypeList names it.
    const Atom listed[4] = {atoms.text_plain, atoms.utf8, XA_STRING, atoms.uri_list};
    XChangeProperty(dpy, source, atoms.type_list, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(listed), 4);
    types[0] = atoms.text_plain;
    types[1] = atoms.utf8;
    types[2] = XA_STRING;
  }
  XWarpPointer(dpy, None, target, 0, 0, 0, 0, x, y);
  int root_x = 0, root_y = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, target, root, x, y, &root_x, &root_y, &child);
  XSync(dpy, False);

  const std::string data = UriList(files);
  const long source_id = static_cast<long>(source);
  Send(dpy, target, atoms.enter,
       {source_id, (kXdndVersion << 24) | (many_types ? 1 : 0), static_cast<long>(types[0]),
        static_cast<long>(types[1]), static_cast<long>(types[2])});
  Send(dpy, target, atoms.position,
       {source_id, 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime, static_cast<long>(atoms.action_copy)});
  XClientMessageEvent answer{};
  if (!AwaitMessage(dpy, atoms, source, atoms.status, data, &answer)) return Fail("no XdndStatus");
  if (static_cast<Window>(answer.data.l[0]) != target) return Fail("XdndStatus from another window");
  if (!(answer.data.l[1] & 1)) {
    if (static_cast<Atom>(answer.data.l[4]) != None) return Fail("a refusing XdndStatus names an action");
    Send(dpy, target, atoms.leave, {source_id, 0, 0, 0, 0});
    std::printf("refused\n");
    XCloseDisplay(dpy);
    return 0;
  }
  if (static_cast<Atom>(answer.data.l[4]) != atoms.action_copy) return Fail("XdndStatus without the copy action");
  Send(dpy, target, atoms.drop, {source_id, 0, CurrentTime, 0, 0});
  if (!AwaitMessage(dpy, atoms, source, atoms.finished, data, &answer)) return Fail("no XdndFinished");
  if (!(answer.data.l[1] & 1) || static_cast<Atom>(answer.data.l[2]) != atoms.action_copy) {
    return Fail("XdndFinished without success and copy");
  }
  std::printf("dropped\n");
  XCloseDisplay(dpy);
  return 0;
}
