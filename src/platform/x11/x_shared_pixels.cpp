// Pixel memory shared with the X servers: the display's buffers and large
// pictures live in System V segments, so a frame goes to the window by
// XShmPutImage straight from them instead of being copied into a segment
// first. A segment is attached to a connection the first time a blit from
// it goes there.
//
// The first touch of a segment's pages costs far more than of ordinary
// memory, and scripts make and free large pictures all the time (a scaled
// brush per frame, the buffers of effects and anims), so segments are large
// and shared out in blocks as a heap would: a freed block serves the next
// picture that fits, at no cost. One segment left empty is kept for the
// next picture, unless that picture does not fit in it; any other is given
// back, as is an emptied segment larger than the pictures scripts make
// frame after frame: the memory of a freed picture of gigabytes would be
// held while the next load decodes beside it.
#include "platform/x11/x_shared_pixels.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <sanitizer/asan_interface.h>  // its marks do nothing in a build without the checks

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "graphics/soft_pixel_bitmap.h"
#include "platform/x11/x_connection.h"
#include "vm/vm.h"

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
  std::map<size_t, size_t> free;  // offset: length; neighbours are joined
  size_t used = 0;                // bytes in blocks given out
  // Pages from here on were never given out, so they still hold zeros.
  size_t untouched = 0;
};

constexpr size_t kPage = 4096;
// Room for three 1080p pictures; a larger picture gets a segment its size.
constexpr size_t kSegmentBytes = size_t{32} << 20;
// Room for the picture of an 8K screen: an emptied segment up to this size
// is kept for the next picture.
constexpr size_t kKeptSegmentBytes = size_t{128} << 20;
constexpr size_t kPopulatedBytes = size_t{4} << 20;
constexpr size_t kPopulateStepBytes = size_t{16} << 20;
// Under the address checks, memory no picture holds is marked so, with a
// page after each block, so that a read or write past a picture's end or
// after its free is reported as it would be on the heap.
#if defined(__SANITIZE_ADDRESS__)
#define OV_CHECKED_ADDRESSES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OV_CHECKED_ADDRESSES 1
#endif
#endif
#ifdef OV_CHECKED_ADDRESSES
constexpr size_t kGuardBytes = kPage;
#else
constexpr size_t kGuardBytes = 0;
#endif

struct Block {
  Segment* segment;
  size_t length;
};

std::mutex g_mutex;
std::vector<std::unique_ptr<Segment>> g_segments;
std::map<const uint8_t*, Block> g_blocks;  // by first byte

void ReleaseSegment(const Segment& segment) {
  for (const Attachment& a : segment.attachments) {
    if (a.segment == 0 || a.connection->lost.load()) continue;
    XShmSegmentInfo info{a.segment, segment.shmid, reinterpret_cast<char*>(segment.base), True};
    XShmDetach(a.connection->display, &info);
    XFlush(a.connection->display);
  }
  ASAN_UNPOISON_MEMORY_REGION(segment.base, segment.bytes);
  shmdt(segment.base);
}

// A new segment of at least the given bytes, all of it free; null when the
// system has none to give.
std::unique_ptr<Segment> NewSegment(size_t bytes) {
  for (size_t size : {std::max(bytes, kSegmentBytes), bytes}) {
    const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmid < 0) continue;
    void* memory = shmat(shmid, nullptr, 0);
    // Marked for removal at once, so that no segment outlives the program;
    // servers on this machine can still attach it until both sides detach.
    shmctl(shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) continue;
    auto segment = std::make_unique<Segment>(Segment{static_cast<uint8_t*>(memory), size, shmid, {}, {{0, size}}});
    ASAN_POISON_MEMORY_REGION(segment->base, size);
    return segment;
  }
  return nullptr;
}

// The free range that fits the length most closely, joined to its neighbours
// when given back.
std::pair<Segment*, size_t> BestFit(size_t length) {
  std::pair<Segment*, size_t> best{nullptr, 0};
  size_t bestLength = SIZE_MAX;
  for (const auto& segment : g_segments)
    for (const auto& [offset, free] : segment->free)
      if (free >= length && free < bestLength) {
        best = {segment.get(), offset};
        bestLength = free;
      }
  return best;
}

// The first segment the predicate picks, taken out of the list.
template <typename Pick>
std::unique_ptr<Segment> TakeSegment(Pick pick) {
  const auto picked = std::find_if(g_segments.begin(), g_segments.end(), pick);
  if (picked == g_segments.end()) return nullptr;
  std::unique_ptr<Segment> taken = std::move(*picked);
  g_segments.erase(picked);
  return taken;
}

void* AllocBlock(size_t bytes, bool clear, bool gradual) {
  const size_t length = (bytes + kGuardBytes + kPage - 1) / kPage * kPage;
  std::unique_lock guard(g_mutex);
  auto [segment, offset] = BestFit(length);
  // A picture that the segment kept empty cannot hold gets the memory it
  // held: kept beside the new segment, it would make the larger picture
  // fail where it fits alone.
  if (segment == nullptr) {
    if (std::unique_ptr<Segment> empty = TakeSegment([](const auto& s) { return s->used == 0; })) {
      guard.unlock();
      ReleaseSegment(*empty);
      guard.lock();
      std::tie(segment, offset) = BestFit(length);
    }
  }
  if (segment == nullptr) {
    std::unique_ptr<Segment> made = NewSegment(length);
    if (!made) return nullptr;
    segment = made.get();
    offset = 0;
    g_segments.push_back(std::move(made));
  }
  const auto range = segment->free.find(offset);
  const size_t rest = range->second - length;
  segment->free.erase(range);
  if (rest > 0) segment->free.emplace(offset + length, rest);
  segment->used += length;
  uint8_t* pixels = segment->base + offset;
  g_blocks.emplace(pixels, Block{segment, length});
  ASAN_UNPOISON_MEMORY_REGION(pixels, bytes);
  const size_t untouched = segment->untouched;
  segment->untouched = std::max(untouched, offset + length);
  guard.unlock();
  // The block is this caller's alone now.
  const size_t end = offset + length;
  // A large picture is written whole soon: its new pages taken in one call
  // cost a third of a fault per page. Small ones are left to the faults, so
  // that a start-up takes no page before it writes it. A kernel without the
  // advice leaves all to the faults.
  // Taken in steps: the pages of a picture of gigabytes take seconds, and
  // the user's stop leaves the rest to the faults after a step of a few
  // hundredths of a second. A picture written gradually takes its pages as
  // it goes.
  if (!gradual && length >= kPopulatedBytes && end > untouched) {
    for (size_t from = std::max(offset, untouched); from < end && !AbortFlag; from += kPopulateStepBytes)
      madvise(segment->base + from, std::min(kPopulateStepBytes, end - from), MADV_POPULATE_WRITE);
  }
  if (clear && offset < untouched) std::memset(pixels, 0, std::min(bytes, untouched - offset));
  return pixels;
}

void FreeBlock(void* pixels) {
  std::unique_lock guard(g_mutex);
  const auto it = g_blocks.find(static_cast<const uint8_t*>(pixels));
  if (it == g_blocks.end()) return;
  const Block block = it->second;
  g_blocks.erase(it);
  Segment* segment = block.segment;
  ASAN_POISON_MEMORY_REGION(pixels, block.length);
  segment->used -= block.length;
  size_t offset = static_cast<size_t>(static_cast<uint8_t*>(pixels) - segment->base), length = block.length;
  auto next = segment->free.lower_bound(offset);
  if (next != segment->free.end() && next->first == offset + length) {
    length += next->second;
    next = segment->free.erase(next);
  }
  if (next != segment->free.begin()) {
    const auto before = std::prev(next);
    if (before->first + before->second == offset) {
      offset = before->first;
      length += before->second;
      segment->free.erase(before);
    }
  }
  segment->free.emplace(offset, length);
  if (segment->used != 0) return;
  // Emptied: a large segment goes, else any segment emptied before it.
  std::unique_ptr<Segment> released = TakeSegment([&](const auto& s) {
    return s->used == 0 && (segment->bytes > kKeptSegmentBytes ? s.get() == segment : s.get() != segment);
  });
  guard.unlock();
  if (released) ReleaseSegment(*released);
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

void OfferSharedPixelMemory() { SetSharedPixelMemory(SharedPixelMemory{AllocBlock, FreeBlock}); }

bool SharedPixelSegment(X11Display* connection, const void* pixels, size_t bytes, XShmSegmentInfo* info) {
  const auto* first = static_cast<const uint8_t*>(pixels);
  std::lock_guard guard(g_mutex);
  // Only a block given out and not freed: the bytes must lie within it.
  auto block = g_blocks.upper_bound(first);
  if (block == g_blocks.begin()) return false;
  --block;
  if (first + bytes > block->first + block->second.length) return false;
  Segment& segment = *block->second.segment;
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

void ForgetSharedPixelConnection(X11Display* connection) {
  std::lock_guard guard(g_mutex);
  for (const auto& segment : g_segments)
    std::erase_if(segment->attachments, [&](const Attachment& a) { return a.connection == connection; });
}

}  // namespace ov
