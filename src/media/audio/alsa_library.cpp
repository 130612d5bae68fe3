/*
 * Fills a table of function pointers from libasound with dlopen and dlsym, and hands it to callers
 * through Alsa(). Loading has to succeed before Alsa() returns the loaded table; a table set for
 * testing takes precedence and needs no library. The handle, the completeness flag and the table
 * are shared state that loading sets and unloading resets together.
 */
#include "media/audio/alsa_library.h"

#include <dlfcn.h>

#include <atomic>

#include "runtime/console.h"

namespace ov {
namespace {

void* g_library = nullptr;
// Can be false while the library is open: a required function was missing, and Alsa() then
// withholds the whole table.
bool g_complete = false;
AlsaFunctions g_loaded{};
std::atomic<const AlsaFunctions*> g_override{nullptr};

struct Slot {
  const char* name;
  void** slot;
  bool optional;
};

// Lets one loop store dlsym's void* into fields of different function types; this relies on both
// kinds of pointer having the same size, as POSIX systems do.
template <typename Fn>
void** SlotOf(Fn* field) {
  return reinterpret_cast<void**>(field);
}

}  // namespace

bool LoadAlsaLibrary() {
  // After an incomplete load, a repeated call returns false again without a new lookup; after a
  // failed dlopen the handle is still null, so the next call tries again.
  if (g_library != nullptr) return g_complete;
  g_library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (g_library == nullptr) return false;
  AlsaFunctions& f = g_loaded;
  const Slot slots[] = {
      {"snd_pcm_open", SlotOf(&f.snd_pcm_open), false},
      {"snd_pcm_close", SlotOf(&f.snd_pcm_close), false},
      {"snd_pcm_hw_params_malloc", SlotOf(&f.snd_pcm_hw_params_malloc), false},
      {"snd_pcm_hw_params_free", SlotOf(&f.snd_pcm_hw_params_free), false},
      {"snd_pcm_hw_params_any", SlotOf(&f.snd_pcm_hw_params_any), false},
      {"snd_pcm_hw_params_set_access", SlotOf(&f.snd_pcm_hw_params_set_access), false},
      {"snd_pcm_hw_params_set_format", SlotOf(&f.snd_pcm_hw_params_set_format), false},
      {"snd_pcm_hw_params_set_rate_near", SlotOf(&f.snd_pcm_hw_params_set_rate_near), false},
      {"snd_pcm_hw_params_set_channels", SlotOf(&f.snd_pcm_hw_params_set_channels), false},
      {"snd_pcm_hw_params_set_buffer_time_near", SlotOf(&f.snd_pcm_hw_params_set_buffer_time_near), false},
      {"snd_pcm_hw_params_get_buffer_size", SlotOf(&f.snd_pcm_hw_params_get_buffer_size), false},
      {"snd_pcm_hw_params", SlotOf(&f.snd_pcm_hw_params), false},
      {"snd_pcm_prepare", SlotOf(&f.snd_pcm_prepare), false},
      {"snd_pcm_writei", SlotOf(&f.snd_pcm_writei), false},
      {"snd_pcm_drop", SlotOf(&f.snd_pcm_drop), false},
      {"snd_pcm_status_malloc", SlotOf(&f.snd_pcm_status_malloc), false},
      {"snd_pcm_status_free", SlotOf(&f.snd_pcm_status_free), false},
      {"snd_pcm_status", SlotOf(&f.snd_pcm_status), false},
      {"snd_pcm_status_get_trigger_tstamp", SlotOf(&f.snd_pcm_status_get_trigger_tstamp), false},
      {"snd_pcm_avail", SlotOf(&f.snd_pcm_avail), true},
      {"snd_pcm_delay", SlotOf(&f.snd_pcm_delay), true},
      {"snd_pcm_resume", SlotOf(&f.snd_pcm_resume), false},
      {"snd_pcm_hw_params_can_pause", SlotOf(&f.snd_pcm_hw_params_can_pause), true},
      {"snd_pcm_pause", SlotOf(&f.snd_pcm_pause), true},
      {"snd_pcm_status_get_tstamp", SlotOf(&f.snd_pcm_status_get_tstamp), true},
      {"snd_pcm_status_sizeof", SlotOf(&f.snd_pcm_status_sizeof), true},
      {"snd_pcm_status_get_state", SlotOf(&f.snd_pcm_status_get_state), true},
      {"snd_pcm_recover", SlotOf(&f.snd_pcm_recover), true},
      {"snd_pcm_state", SlotOf(&f.snd_pcm_state), true},
  };
  g_complete = true;
  for (const Slot& s : slots) {
    *s.slot = dlsym(g_library, s.name);
    if (*s.slot == nullptr) {
      PrintF("Could not resolve %s in libasound.so.2\n", s.name);
      // A missing optional function stays null in the table, so callers test that field before
      // use. The loop goes on either way, so one run names all the missing functions.
      if (!s.optional) g_complete = false;
    }
  }
  return g_complete;
}

// Pointers obtained from Alsa() earlier still point at this table, whose entries are null
// afterwards. The testing override stays in place.
void UnloadAlsaLibrary() {
  if (g_library != nullptr) dlclose(g_library);
  g_library = nullptr;
  g_complete = false;
  g_loaded = AlsaFunctions{};
}

const AlsaFunctions* Alsa() {
  if (const AlsaFunctions* f = g_override.load(std::memory_order_acquire)) return f;
  return g_complete ? &g_loaded : nullptr;
}

void SetAlsaFunctionsForTesting(const AlsaFunctions* functions) {
  // Only the pointer is kept, so the table must outlive its use. Release pairs with the acquire in
  // Alsa(): a thread that sees the pointer also sees the entries written before it.
  g_override.store(functions, std::memory_order_release);
}

}  // namespace ov
