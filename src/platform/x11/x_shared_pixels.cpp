// Pixel memory shared with the X servers: the display's buffers live in
// System V segments, so a frame goes to the window by XShmPutImage straight
// from the buffer instead of being copied into a segment first. A segment is
// attached to a connection the first time a blit from it goes there.
#include "platform/x11/x_shared_pixels.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/x_connection.h"

namespace ov {

namespace {

struct Attachment {
  X11Display* connection;
  ShmSeg segment;  // 0: the server refused it
};

struct Segment {
  uint8_t* base;
  size_t bytes;
  int shmid;
  std::vector<Attachment> attachments;
};

std::mutex g_mutex;
std::vector<Segment> g_segments;
// Segments freed last, kept for the next request of about their size: the
// first touch of a segment's pages costs far more than of ordinary memory,
// and a double buffer ended and begun again, or a display resized back,
// asks for the same sizes again. Kept segments stay attached.
constexpr size_t kKeptSegments = 2;
constexpr size_t kPopulatedBytes = 4 << 20;
std::vector<Segment> g_kept;  // oldest first

void ReleaseSegment(const Segment& segment) {
  for (const Attachment& a : segment.attachments) {
    if (a.segment == 0 || a.connection->lost.load()) continue;
    XShmSegmentInfo info{a.segment, segment.shmid, reinterpret_cast<char*>(segment.base), True};
    XShmDetach(a.connection->display, &info);
    XFlush(a.connection->display);
  }
  shmdt(segment.base);
}

// Zero-filled, as a new segment is.
void* ReuseKeptSegment(size_t bytes) {
  std::unique_lock guard(g_mutex);
  // Large enough, and not so large that much of it would lie unused.
  auto best = g_kept.end();
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it)
    if (it->bytes >= bytes && it->bytes - bytes <= bytes / 4 && (best == g_kept.end() || it->bytes < best->bytes))
      best = it;
  if (best == g_kept.end()) return nullptr;
  g_segments.push_back(std::move(*best));
  g_kept.erase(best);
  uint8_t* base = g_segments.back().base;
  guard.unlock();
  std::memset(base, 0, bytes);
  return base;
}

void* AllocSegment(size_t bytes) {
  if (void* kept = ReuseKeptSegment(bytes)) return kept;
  const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid < 0) return nullptr;
  void* memory = shmat(shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  // Marked for removal at once, so that no segment outlives the program;
  // servers on this machine can still attach it until both sides detach.
  shmctl(shmid, IPC_RMID, nullptr);
  // A large buffer is written whole soon (buffers are cleared when made):
  // its pages taken in one call cost a third of what a fault per page costs.
  // Small ones are left to the faults, so that a start-up takes no page
  // before it writes it. A kernel without the advice leaves all to the faults.
  if (bytes >= kPopulatedBytes) madvise(memory, bytes, MADV_POPULATE_WRITE);
  std::lock_guard guard(g_mutex);
  g_segments.push_back(Segment{static_cast<uint8_t*>(memory), bytes, shmid, {}});
  return memory;
}

void FreeSegment(void* pixels) {
  std::unique_lock guard(g_mutex);
  auto it = std::find_if(g_segments.begin(), g_segments.end(), [&](const Segment& s) { return s.base == pixels; });
  if (it == g_segments.end()) return;
  g_kept.push_back(std::move(*it));
  g_segments.erase(it);
  std::vector<Segment> released;
  while (g_kept.size() > kKeptSegments) {
    released.push_back(std::move(g_kept.front()));
    g_kept.erase(g_kept.begin());
  }
  guard.unlock();
  for (const Segment& segment : released) ReleaseSegment(segment);
}

// The segment attached to the connection; 0 when the server cannot have it.
ShmSeg Attach(X11Display* connection, Segment& segment) {
  ::Display* dpy = connection->display;
  if (!XShmQueryExtension(dpy)) return 0;
  XShmSegmentInfo info{0, segment.shmid, reinterpret_cast<char*>(segment.base), True};  // XShmAttach names it
  return AttachSegmentQuietly(dpy, &info) ? info.shmseg : 0;
}

}  // namespace

bool AttachSegmentQuietly(::Display* dpy, XShmSegmentInfo* info) {
  static bool attach_failed;
  attach_failed = false;
  XSync(dpy, False);
  auto previous = XSetErrorHandler([](::Display*, XErrorEvent*) {
    attach_failed = true;
    return 0;
  });
  XShmAttach(dpy, info);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return !attach_failed;
}

void OfferSharedPixelMemory() { SetSharedPixelMemory(SharedPixelMemory{AllocSegment, FreeSegment}); }

bool SharedPixelSegment(X11Display* connection, const void* pixels, size_t bytes, XShmSegmentInfo* info) {
  const auto* first = static_cast<const uint8_t*>(pixels);
  std::lock_guard guard(g_mutex);
  for (Segment& segment : g_segments) {
    if (first < segment.base || first + bytes > segment.base + segment.bytes) continue;
    auto it = std::find_if(segment.attachments.begin(), segment.attachments.end(),
                           [&](const Attachment& a) { return a.connection == connection; });
    if (it == segment.attachments.end()) {
      segment.attachments.push_back(Attachment{connection, Attach(connection, segment)});
      it = segment.attachments.end() - 1;
    }
    if (it->segment == 0) return false;
    *info = XShmSegmentInfo{it->segment, segment.shmid, reinterpret_cast<char*>(segment.base), True};
    return true;
  }
  return false;
}

void ForgetSharedPixelConnection(X11Display* connection) {
  std::lock_guard guard(g_mutex);
  for (std::vector<Segment>* list : {&g_segments, &g_kept})
    for (Segment& segment : *list)
      std::erase_if(segment.attachments, [&](const Attachment& a) { return a.connection == connection; });
}

}  // namespace ov
