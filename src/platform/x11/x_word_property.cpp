#include "platform/x11/x_word_property.h"

#include <algorithm>

#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#undef min
#undef max

namespace ov {

void SetWordProperty(::Display* dpy, Window window, Atom property, Atom type, const uint32_t* words, size_t count) {
  // In one request where the server takes it (with big requests nearly
  // always): appending piece by piece makes the server copy the growing
  // property once per piece.
  const long extended = XExtendedMaxRequestSize(dpy);
  const size_t limit = static_cast<size_t>(extended > 0 ? extended : XMaxRequestSize(dpy));
  const size_t header = sz_xChangePropertyReq / 4 + 1;  // a big request's length word too
  const size_t piece = limit > header ? limit - header : 1;
  int mode = PropModeReplace;
  size_t done = 0;
  do {
    const size_t n = std::min(count - done, piece);
    LockDisplay(dpy);
    xChangePropertyReq* req;
    GetReq(ChangeProperty, req);
    req->window = static_cast<CARD32>(window);
    req->property = static_cast<CARD32>(property);
    req->type = static_cast<CARD32>(type);
    req->mode = static_cast<CARD8>(mode);
    req->format = 32;
    req->nUnits = static_cast<CARD32>(n);
    long length = static_cast<long>(n);
    SetReqLen(req, length, length);
    Data(dpy, reinterpret_cast<const char*>(words + done), static_cast<long>(n * 4));
    UnlockDisplay(dpy);
    SyncHandle();
    mode = PropModeAppend;
    done += n;
  } while (done < count);
}

}  // namespace ov
