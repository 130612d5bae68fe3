#include "display/display_list.h"

#include "graphics/display_adapter.h"
#include "os/os_mutex.h"
#include "runtime/error_codes.h"

namespace ov {

Display* CurrentDisplay = nullptr;

namespace {

ObjectHeader* g_head = nullptr;
OSMutex* g_list_mutex = nullptr;

// Holds the list mutex when there is one (tests and tools may run without
// the display group's opener).
class ListLock {
 public:
  ListLock() : mutex_(g_list_mutex) {
    if (mutex_) OSLockMutex(mutex_);
  }
  ~ListLock() {
    if (mutex_) OSUnlockMutex(mutex_);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  OSMutex* mutex_;
};

}  // namespace

Display* DisplayListHead() { return reinterpret_cast<Display*>(g_head); }

void AppendDisplay(Display* display) {
  ListLock hold;
  display->header.next = nullptr;
  ObjectHeader** link = &g_head;
  while (*link != nullptr) link = &(*link)->next;
  *link = &display->header;
}

void UnlinkDisplay(Display* display) {
  ListLock hold;
  for (ObjectHeader** link = &g_head; *link != nullptr; link = &(*link)->next) {
    if (*link == &display->header) {
      *link = display->header.next;
      display->header.next = nullptr;
      return;
    }
  }
}

int32_t CreateDisplayListMutex() {
  if (g_list_mutex == nullptr) {
    g_list_mutex = OSCreateMutex();
    if (g_list_mutex == nullptr) return ERR_SEMAPHORE;
  }
  return 0;
}

OSMutex* DisplayListMutex() { return g_list_mutex; }

void DeleteDisplayListMutex() {
  if (g_list_mutex != nullptr) {
    OSDeleteMutex(g_list_mutex);
    g_list_mutex = nullptr;
  }
}

bool IsDisplayAdapterActive() { return ActiveDisplayAdapter() != nullptr; }

}  // namespace ov
