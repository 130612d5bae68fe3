/*
 * Offers and fetches clipboard text and PNG pictures over X selections, through the first display
 * that has a window. Offered bytes stay in that window's record, because the X server knows only
 * the owner and requestors ask for the data later. A read is a state machine: ReadXClipboard
 * requests the target list and pumps events, HandleClipboardEvent sorts out the answers, and
 * HandleClipboardReply picks a target, gathers the bytes and ends the transfer. The record's
 * transfer fields hold its progress, so one window runs one read at a time.
 */
#include "platform/x11/x_clipboard.h"

#include <X11/Xatom.h>
#include <iconv.h>
#include <poll.h>

#include <cstring>
#include <ctime>

#include "display/display_list.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/image_loader.h"
#include "graphics/codecs/png_codec.h"
#include "graphics/row_bands.h"
#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "platform/x11/x_window.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {

namespace {

// How long a read waits for the owner's next answer before it gives up;
// every answer (each part of an incremental transfer too) starts it anew.
constexpr long kReplyTimeoutMicroseconds = 3000000;
// Limits each wait on the socket, so the read loop keeps pumping events and checking its deadline
// while the server is silent.
constexpr int kIdleWaitMilliseconds = 10;

// iconv_open reports failure with this same value, so it covers both "not opened yet" and "could
// not be opened"; Convert tries again at its next call.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
iconv_t g_to_utf8 = kNoConverter;
iconv_t g_from_utf8 = kNoConverter;
// Counts the calls of HandleClipboardReply. ReadXClipboard compares it with the count it last saw
// to tell a slow transfer from a silent owner.
uint64_t g_reply_steps = 0;

// Uses the monotonic clock, so setting the system time neither shortens nor stretches a wait.
long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

// The window of the first display that has one.
X11Window* ClipboardWindow() {
  // With an adapter active there is no X11 window to own the selection; setting, clearing and
  // reading then return ERR_CLIPOPEN.
  if (IsDisplayAdapterActive()) return nullptr;
  for (Display* d = DisplayListHead(); d != nullptr; d = NextDisplay(d)) {
    auto* w = static_cast<X11Window*>(d->platform_window);
    if (w != nullptr && w->window != 0 && w->x_display != nullptr) return w;
  }
  return nullptr;
}

// Converts `length` bytes into `out` (room for `size` bytes) and ends them
// with a zero byte; false when a character cannot be converted.
bool Convert(iconv_t* converter, const char* to, const char* from, const char* in, size_t length, char* out,
             size_t size) {
  if (*converter == kNoConverter) *converter = iconv_open(to, from);
  if (*converter == kNoConverter || size == 0) return false;
  // The converter is kept between calls; this returns it to its initial state in case the last
  // conversion broke off in the middle.
  iconv(*converter, nullptr, nullptr, nullptr, nullptr);
  char* source = const_cast<char*>(in);
  size_t source_left = length;
  char* target = out;
  size_t target_left = size - 1;
  // One byte of the room is held back for the terminator. The second call has no input and flushes
  // what the converter still holds. Running out of room counts as a failure too.
  if (iconv(*converter, &source, &source_left, &target, &target_left) == static_cast<size_t>(-1) ||
      iconv(*converter, nullptr, nullptr, &target, &target_left) == static_cast<size_t>(-1)) {
    return false;
  }
  *target = '\0';
  return true;
}

// The largest property one request can carry on this connection.
size_t MaxPropertyBytes(::Display* dpy) {
  // Both calls count in units of 4 bytes, and the extended one gives 0 when the server has no big
  // requests. 64 bytes are set aside for the request's own fields: 65535 units make 262140 bytes,
  // of which 262076 may be data.
  long units = XExtendedMaxRequestSize(dpy);
  if (units == 0) units = XMaxRequestSize(dpy);
  const size_t bytes = static_cast<size_t>(units) * 4;
  return bytes > 64 ? bytes - 64 : 0;
}

Atom OfferedType(const X11Window* w) {
  return w->clipboard_type == CLIPBOARD_TEXT ? w->utf8_string : w->clipboard_type == CLIPBOARD_IMAGE ? w->image_png : 0;
}

void AnswerSelectionRequest(X11Window* w, const XSelectionRequestEvent& request) {
  ::Display* dpy = w->x_display;
  const Atom offered = OfferedType(w);
  // An old requestor that names no property gets the target as property.
  const Atom property = request.property != None ? request.property : request.target;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.property = property;
  reply.time = request.time;
  if (request.target == w->targets) {
    // With nothing offered the list names TARGETS alone: a None atom in it
    // makes requestors that look the names up fail.
    const long list[2] = {static_cast<long>(w->targets), static_cast<long>(offered)};
    // Xlib takes format 32 data as an array of long even where a long has 64 bits, which is why
    // the list is not an array of 32-bit values.
    XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), offered != 0 ? 2 : 1);
  } else if (w->clipboard_type != CLIPBOARD_NONE && w->clipboard_data != nullptr) {
    // More than one request can carry is refused rather than sent broken.
    if (static_cast<size_t>(w->clipboard_length) > MaxPropertyBytes(dpy)) {
      // In the selection protocol a reply with property None tells the requestor that its
      // conversion was refused.
      reply.property = None;
    } else {
      XChangeProperty(dpy, request.requestor, property, offered, 8, PropModeReplace,
                      static_cast<const unsigned char*>(w->clipboard_data), w->clipboard_length);
    }
  }
  // Sent after the property is written, since the requestor reads the property as soon as this
  // event arrives.
  XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy);
}

// Writes the bytes to a temporary file and loads the picture from it.
void ConvertImage(X11Window* w, ClipboardReadRecord* out, const void* data, size_t length) {
  // The loader is given a file name, so the bytes take a detour over the disk. Once the name
  // exists, every way out must delete the file. The outcome goes into transfer_result, which
  // ReadXClipboard returns.
  char name[1024];
  if (OSTempFileName(name) != 0) {
    w->transfer_result = ERR_WRITEFILE;
    return;
  }
  FileHandle* file = FileOpen(name, FILEMODE_WRITE, nullptr);
  if (file == nullptr) {
    SetErrorString(name);
    w->transfer_result = ERR_WRITEFILE;
    OSDeleteFile(name);
    return;
  }
  const bool written = FileWrite(file, data, static_cast<int64_t>(length)) == static_cast<int64_t>(length);
  FileClose(file);
  if (!written) {
    w->transfer_result = ERR_WRITE;
    OSDeleteFile(name);
    return;
  }
  LoadedImage* image = nullptr;
  int32_t width = 0, height = 0, has_alpha = 0;
  if (LoadImageFile(name, nullptr, nullptr, nullptr, -1, 0, &image, nullptr, nullptr, &width, &height, &has_alpha,
                    nullptr) != 0 ||
      image == nullptr) {
    SetErrorString(name);
    w->transfer_result = ERR_LOADPICTURE2;
    OSDeleteFile(name);
    return;
  }
  const uint32_t* pixels = GetLoadedImagePixels(image);
  BitmapHandle* bitmap = nullptr;
  int32_t code = BitmapFromARGB(pixels, -1, width, height, width, false, 0, nullptr, &bitmap, nullptr, nullptr);
  if (code == 0) {
    out->bitmap = bitmap;
    out->width = width;
    out->height = height;
    // Transparency comes back as an alpha channel and not as a mask, and just for pictures that
    // have one.
    out->mask = nullptr;
    out->alpha = nullptr;
    if (has_alpha) {
      out->alpha = AlphaChannelFromARGB(pixels, width, height, width);
      if (out->alpha == nullptr) code = StoppedOr(ERR_ALLOCALPHA);
    }
  }
  w->transfer_result = code;
  FreeImageObject(image);
  OSDeleteFile(name);
}

// Turns the fetched bytes into the read's result by the chosen target.
void ConvertFetched(X11Window* w, const char* data, size_t length) {
  auto* out = static_cast<ClipboardReadRecord*>(w->output_record);
  if (out == nullptr) return;
  if (w->chosen_target == w->image_png) {
    ConvertImage(w, out, data, length);
    return;
  }
  // The text ends at the first zero byte or at the given length, whichever comes first, so the
  // data needs no terminator.
  const size_t text_length = strnlen(data, length);
  char* text = static_cast<char*>(OSAlloc(text_length + 1, 0));
  if (text == nullptr) {
    w->transfer_result = ERR_MEM;
    return;
  }
  // Text does not grow on the way from UTF-8 to ISO-8859-1, so text_length + 1 bytes are enough:
  // the two bytes C3 A9 become the single byte E9. A character with no counterpart there, such as
  // the euro sign, ends the read with ERR_MEM. Plain text is copied unconverted.
  if (w->chosen_target == w->utf8_string) {
    if (!Convert(&g_from_utf8, "ISO-8859-1", "UTF-8", data, text_length, text, text_length + 1)) {
      OSFree(text);
      w->transfer_result = ERR_MEM;
      return;
    }
  } else {
    std::memcpy(text, data, text_length);
    text[text_length] = '\0';
  }
  // From here on the buffer, made with OSAlloc, belongs to the reader's record.
  out->text = text;
}

// Clearing the flag ends ReadXClipboard's loop and makes HandleClipboardEvent pass over later
// answers.
void EndTransfer(X11Window* w) { w->transfer_pending = 0; }

// Makes sure the owner's parts of an incremental transfer reach the window.
void WatchOwnProperty(X11Window* w) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(w->x_display, w->window, &attributes) == 0) return;
  // XSelectInput replaces this client's whole event mask, so the bits already selected have to be
  // passed again along with the new one.
  if (!(attributes.your_event_mask & PropertyChangeMask)) {
    XSelectInput(w->x_display, w->window, attributes.your_event_mask | PropertyChangeMask);
  }
}

// The property's type (None when it is missing) and its byte count,
// without its data.
Atom PeekProperty(X11Window* w, Atom property, unsigned long* bytes) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned char* data = nullptr;
  *bytes = 0;
  // A request for zero units fetches no contents, but still reports the type and, as the bytes
  // left over, the full size.
  if (XGetWindowProperty(w->x_display, w->window, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                         bytes, &data) != Success) {
    *bytes = 0;
    return None;
  }
  if (data != nullptr) XFree(data);
  return type;
}

// Tells an empty property from a missing one; ReadXProperty returns null for both.
bool PropertyIsSet(X11Window* w, Atom property) {
  unsigned long bytes = 0;
  return PeekProperty(w, property, &bytes) != None;
}

}  // namespace

void FreeFetchedClipboard(X11Window* w) {
  OSFree(w->fetched_data);
  w->fetched_data = nullptr;
  w->fetched_length = 0;
}

// Drops the offered bytes and any gathered parts of a read. With the type back at none,
// AnswerSelectionRequest no longer lists or sends contents.
void ClearClipboardContents(X11Window* w) {
  OSFree(w->clipboard_data);
  w->clipboard_data = nullptr;
  w->clipboard_length = 0;
  FreeFetchedClipboard(w);
  w->clipboard_type = CLIPBOARD_NONE;
}

// Resetting the handles makes a second call harmless and lets Convert open them again.
void CloseClipboardConverters() {
  if (g_to_utf8 != kNoConverter) iconv_close(g_to_utf8);
  if (g_from_utf8 != kNoConverter) iconv_close(g_from_utf8);
  g_to_utf8 = kNoConverter;
  g_from_utf8 = kNoConverter;
}

// Reads a whole property in two steps: the peek finds its type and size, then the second request
// asks for that much. Null stands for missing, empty or failed, and also for an INCR announcement
// when the caller passes `incremental`. The caller releases the result with XFree; the property
// itself stays on the window.
void* ReadXProperty(X11Window* w, Atom property, int32_t* length, uint32_t* incremental, int* format_out) {
  *length = 0;
  if (format_out != nullptr) *format_out = 0;
  if (incremental != nullptr) *incremental = 0;
  unsigned long remaining = 0;
  Atom type = PeekProperty(w, property, &remaining);
  // An INCR announcement may carry no size at all (xclip sends none).
  if (incremental != nullptr && type != None && type == w->incr) {
    *incremental = 1;
    return nullptr;
  }
  if (type == None || remaining == 0) return nullptr;
  int format = 0;
  unsigned long items = 0, rest = 0;
  unsigned char* data = nullptr;
  // The length is given in 4-byte units, rounded up: 10 bytes ask for 3 units.
  if (XGetWindowProperty(w->x_display, w->window, property, 0, static_cast<long>((remaining + 3) / 4), False,
                         AnyPropertyType, &type, &format, &items, &rest, &data) != Success ||
      data == nullptr) {
    return nullptr;
  }
  // Format 32 arrives as longs; the count is of the server's 4-byte items.
  *length = static_cast<int32_t>(format == 32 ? items * 4 : format == 16 ? items * 2 : items);
  if (format_out != nullptr) *format_out = format;
  return data;
}

// Takes one step of the running transfer, chosen by chosen_target and incremental. With no target
// chosen, the answer is the owner's target list. The next answer is either the contents or an
// announcement that they come in parts. After an announcement each call takes one part, until an
// empty one closes the transfer. Each path either prompts the owner for another answer or calls
// EndTransfer.
void HandleClipboardReply(X11Window* w) {
  ++g_reply_steps;
  ::Display* dpy = w->x_display;
  int32_t length = 0;
  if (w->chosen_target == 0) {
    int format = 0;
    void* data = ReadXProperty(w, w->xclip_out, &length, nullptr, &format);
    Atom chosen = 0;
    if (data != nullptr) {
      // Only a list of 32-bit items holds atoms (as longs); an owner that
      // answers in another format names no target.
      const auto* atoms = static_cast<const Atom*>(data);
      const size_t count = format == 32 ? static_cast<size_t>(length) / 4 : 0;
      // This order decides, not the owner's: UTF-8 text comes before plain text and text before a
      // picture. An owner that lists a picture first and UTF-8 text second is read as text.
      for (Atom wanted : {w->utf8_string, w->text_plain, w->image_png}) {
        for (size_t i = 0; i < count && chosen == 0; ++i) {
          if (atoms[i] == wanted) chosen = wanted;
        }
        if (chosen != 0) break;
      }
      XFree(data);
    }
    w->chosen_target = chosen;
    // A peek has no record and stops here with the target noted. Without a usable target the read
    // also ends, with no error and the type CLIPBOARD_NONE.
    if (w->output_record != nullptr && chosen != 0) {
      XConvertSelection(dpy, w->clipboard, chosen, w->xclip_out, w->window, CurrentTime);
      XFlush(dpy);
      return;
    }
    EndTransfer(w);
    return;
  }
  if (!w->incremental) {
    uint32_t incremental = 0;
    void* data = ReadXProperty(w, w->xclip_out, &length, &incremental);
    if (incremental) {
      w->incremental = 1;
      // Deleting the announcement asks the owner for the first part. Parts arrive as
      // PropertyNotify events, which HandleClipboardEvent passes on only while the incremental
      // flag is set.
      XDeleteProperty(dpy, w->window, w->xclip_out);
      XFlush(dpy);
      return;
    }
    if (data == nullptr) {
      // An owner that offers an empty text answers with an empty property;
      // only a missing one is a failed read.
      if (PropertyIsSet(w, w->xclip_out)) {
        ConvertFetched(w, "", 0);
      } else {
        w->transfer_result = ERR_CLIPREAD;
      }
      XDeleteProperty(dpy, w->window, w->xclip_out);
      EndTransfer(w);
      return;
    }
    ConvertFetched(w, static_cast<const char*>(data), static_cast<size_t>(length));
    XFree(data);
    EndTransfer(w);
    return;
  }
  void* data = ReadXProperty(w, w->xclip_out, &length, nullptr);
  if (data != nullptr) {
    // One more part: the gathered bytes stay zero-terminated.
    const size_t total = static_cast<size_t>(w->fetched_length) + static_cast<size_t>(length);
    // The total is stored in 32 signed bits and the buffer needs one byte more, so a total of
    // 0x7FFFFFFF or above is treated as out of memory.
    auto* joined = static_cast<char*>(total < 0x7FFFFFFF ? OSAlloc(total + 1, 0) : nullptr);
    if (joined == nullptr) {
      XFree(data);
      FreeFetchedClipboard(w);
      w->incremental = 0;
      w->transfer_result = ERR_MEM;
      EndTransfer(w);
      return;
    }
    if (w->fetched_length > 0) std::memcpy(joined, w->fetched_data, static_cast<size_t>(w->fetched_length));
    std::memcpy(joined + w->fetched_length, data, static_cast<size_t>(length));
    joined[total] = '\0';
    OSFree(w->fetched_data);
    w->fetched_data = joined;
    w->fetched_length = static_cast<int32_t>(total);
    XFree(data);
    // The deletion tells the owner that this part has been taken; the owner waits for it before
    // writing the next.
    XDeleteProperty(dpy, w->window, w->xclip_out);
    XFlush(dpy);
    return;
  }
  XDeleteProperty(dpy, w->window, w->xclip_out);
  XFlush(dpy);
  // Reached when a part brings no data, which is how the owner marks the end. If no part came
  // before it, the contents are empty.
  if (w->fetched_data != nullptr) {
    ConvertFetched(w, static_cast<const char*>(w->fetched_data), static_cast<size_t>(w->fetched_length));
  } else {
    ConvertFetched(w, "", 0);
  }
  FreeFetchedClipboard(w);
  w->incremental = 0;
  EndTransfer(w);
}

// True means the event was a clipboard matter and has been handled here; false leaves it to the
// caller.
bool HandleClipboardEvent(X11Window* w, const XEvent& event) {
  if (w == nullptr || w->window == 0) return false;
  switch (event.type) {
    case SelectionRequest:
      if (event.xselectionrequest.owner != w->window) return false;
      AnswerSelectionRequest(w, event.xselectionrequest);
      return true;
    case SelectionClear:
      if (event.xselectionclear.window != w->window) return false;
      // Another owner has taken the selection, so the held bytes will not be requested from this
      // window any more.
      ClearClipboardContents(w);
      return true;
    case SelectionNotify:
      // An answer that comes after the read gave up finds no transfer pending and is not acted on.
      if (event.xselection.requestor != w->window || !w->transfer_pending ||
          event.xselection.selection != w->clipboard) {
        return false;
      }
      HandleClipboardReply(w);
      return true;
    case PropertyNotify:
      // An owner's write of the target list or of whole contents raises this event too, besides
      // its SelectionNotify. Skipping it while incremental is 0 keeps one answer from being
      // handled twice. The deletions made by this code arrive with another state and are skipped
      // as well.
      if (event.xproperty.window != w->window || event.xproperty.atom != w->xclip_out ||
          event.xproperty.state != PropertyNewValue || !w->incremental || !w->transfer_pending) {
        return false;
      }
      HandleClipboardReply(w);
      return true;
    default:
      return false;
  }
}

int32_t SetXClipboard(int32_t type, const ClipboardOffer* offer) {
  X11Window* w = ClipboardWindow();
  if (w == nullptr) return ERR_CLIPOPEN;
  ClearClipboardContents(w);
  XSetSelectionOwner(w->x_display, w->clipboard, w->window, CurrentTime);
  XFlush(w->x_display);
  w->clipboard_type = type;
  if (type == CLIPBOARD_TEXT) {
    const char* text = offer->text != nullptr ? offer->text : "";
    const size_t length = std::strlen(text);
    // Four bytes for each input byte is ample, as an ISO-8859-1 character takes at most two in
    // UTF-8.
    auto* utf8 = static_cast<char*>(OSAlloc(length * 4 + 1, 0));
    if (utf8 == nullptr) return ERR_MEM;
    if (!Convert(&g_to_utf8, "UTF-8", "ISO-8859-1", text, length, utf8, length * 4 + 1)) {
      OSFree(utf8);
      return ERR_MEM;
    }
    w->clipboard_data = utf8;
    w->clipboard_length = static_cast<int32_t>(std::strlen(utf8));
    return 0;
  }
  // For any other type the selection is owned with no data behind it.
  if (type != CLIPBOARD_IMAGE) return 0;
  uint32_t* pixels = ReadBitmapToARGBMasked(offer->bitmap, 0, 0, offer->width, offer->height, offer->mask,
                                            offer->alpha, -1, true, 0);
  if (pixels == nullptr) return ERR_MEM;
  char name[1024];
  if (OSTempFileName(name) != 0) {
    OSFree(pixels);
    return ERR_WRITEFILE;
  }
  PNGSaveParams params;
  params.file_name = name;
  params.pixels = pixels;
  params.row_bytes = offer->width * 4;
  params.width = offer->width;
  params.height = offer->height;
  params.keep_alpha = offer->alpha != nullptr || offer->mask != nullptr ? 1 : 0;
  SavePNG(params);
  OSFree(pixels);
  int32_t code = params.error;
  if (code == 0) {
    void* data = nullptr;
    int64_t size = 0;
    code = ReadFileToMemory(name, nullptr, nullptr, &data, &size, 0, 0);
    // clipboard_length is a 32-bit signed count, so a larger file is given up as ERR_MEM.
    if (code == 0 && size > 0x7FFFFFFF) {
      OSFree(data);
      code = ERR_MEM;
    } else if (code == 0) {
      w->clipboard_data = data;
      w->clipboard_length = static_cast<int32_t>(size);
    }
  }
  OSDeleteFile(name);
  return code;
}

int32_t ClearXClipboard() {
  X11Window* w = ClipboardWindow();
  if (w == nullptr) return ERR_CLIPOPEN;
  ClearClipboardContents(w);
  // Owning the selection with nothing to offer empties the clipboard for other programs too, since
  // the former owner loses it.
  XSetSelectionOwner(w->x_display, w->clipboard, w->window, CurrentTime);
  XFlush(w->x_display);
  return 0;
}

int32_t ReadXClipboard(VMState* state, ClipboardReadRecord* out, int32_t* type) {
  *type = CLIPBOARD_NONE;
  X11Window* w = ClipboardWindow();
  if (w == nullptr) return ERR_CLIPOPEN;
  ::Display* dpy = w->x_display;
  WatchOwnProperty(w);
  // Removes what an earlier read may have left, so that old data cannot pass for the new answer.
  XDeleteProperty(dpy, w->window, w->xclip_out);
  XConvertSelection(dpy, w->clipboard, w->targets, w->xclip_out, w->window, CurrentTime);
  XFlush(dpy);
  FreeFetchedClipboard(w);
  w->transfer_pending = 1;
  // Zero makes HandleClipboardReply take the next answer as the target list. These fields must be
  // set before the loop pumps events, because the answer may be among the first.
  w->chosen_target = 0;
  w->output_record = out;
  w->transfer_result = 0;
  w->incremental = 0;

  const OSEventLoopHooks hooks = OSGetEventLoopHooks();
  uint64_t steps = g_reply_steps;
  long deadline = MonotonicMicroseconds() + kReplyTimeoutMicroseconds;
  int32_t stopped = 0;
  while (w->transfer_pending && w->transfer_result == 0) {
    int32_t error = 0;
    if (hooks.pump_events(state, 2, &error)) {
      stopped = error;
      break;
    }
    // The pumped events may have finished the transfer or taken the window away; in both cases
    // there is nothing left to wait for.
    if (!w->transfer_pending || w->window == 0) break;
    if (g_reply_steps != steps) {
      steps = g_reply_steps;
      // An answer 2.9 seconds into the read moves the limit to about 5.9 seconds, so a long
      // transfer in parts may go on as long as its parts keep coming.
      deadline = MonotonicMicroseconds() + kReplyTimeoutMicroseconds;
    } else if (MonotonicMicroseconds() > deadline) {
      // An owner that never answers must not hang the script.
      w->transfer_result = ERR_CLIPREAD;
      break;
    }
    // Events that Xlib has already read no longer show on the socket, and poll would sleep
    // although there is work to do. QueuedAlready looks at the queue without reading more.
    if (XEventsQueued(dpy, QueuedAlready) == 0) {
      pollfd entry{ConnectionNumber(dpy), POLLIN, 0};
      poll(&entry, 1, kIdleWaitMilliseconds);
    }
  }
  // Noted before the flag is cleared. The record then forgets the caller's output, which may not
  // outlive this call.
  const bool completed = !w->transfer_pending;
  w->transfer_pending = 0;
  w->incremental = 0;
  w->output_record = nullptr;
  FreeFetchedClipboard(w);
  if (stopped != 0) return stopped;
  // A timeout leaves the type at none, while a finished transfer whose conversion failed still
  // reports its type beside the error.
  if (completed || w->transfer_result == 0) {
    if (w->chosen_target != 0 && (w->chosen_target == w->utf8_string || w->chosen_target == w->text_plain)) {
      *type = CLIPBOARD_TEXT;
    } else if (w->chosen_target != 0 && w->chosen_target == w->image_png) {
      *type = CLIPBOARD_IMAGE;
    }
  }
  return w->transfer_result;
}

// Without a record the transfer ends once a target is chosen, so the type is learned from the
// target list alone and no contents are fetched.
int32_t PeekXClipboard(VMState* state, int32_t* type) { return ReadXClipboard(state, nullptr, type); }

}  // namespace ov
