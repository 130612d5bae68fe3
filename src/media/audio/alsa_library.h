// libasound opened at run time: the PCM functions the audio back end calls,
// resolved by name into one table. The player links no ALSA library; a
// machine without it runs without the inbuilt audio device.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace ov {

// Opaque ALSA objects.
struct snd_pcm_t;
struct snd_pcm_hw_params_t;
struct snd_pcm_status_t;
using snd_pcm_sframes_t = long;
using snd_pcm_uframes_t = unsigned long;

// The values of ALSA's enums that the back end passes.
inline constexpr int kPcmStreamPlayback = 0;
inline constexpr int kPcmNonBlock = 1;
inline constexpr int kPcmAccessRwInterleaved = 3;
inline constexpr int kPcmStateRunning = 3;
inline constexpr int kPcmStatePaused = 6;
enum AlsaPcmFormat : int {
  kPcmFormatS8 = 0,
  kPcmFormatU8 = 1,
  kPcmFormatS16LE = 2,
  kPcmFormatS16BE = 3,
  kPcmFormatU16LE = 4,
  kPcmFormatU16BE = 5,
};

// {seconds, microseconds} as ALSA reports a time stamp.
struct AlsaTimestamp {
  long seconds;
  long microseconds;
};

struct AlsaFunctions {
  int (*snd_pcm_open)(snd_pcm_t** pcm, const char* name, int stream, int mode);
  int (*snd_pcm_close)(snd_pcm_t* pcm);
  int (*snd_pcm_hw_params_malloc)(snd_pcm_hw_params_t** params);
  void (*snd_pcm_hw_params_free)(snd_pcm_hw_params_t* params);
  int (*snd_pcm_hw_params_any)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
  int (*snd_pcm_hw_params_set_access)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, int access);
  int (*snd_pcm_hw_params_set_format)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, int format);
  int (*snd_pcm_hw_params_set_rate_near)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned* rate, int* dir);
  int (*snd_pcm_hw_params_set_channels)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned channels);
  int (*snd_pcm_hw_params_set_buffer_time_near)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned* us,
                                                int* dir);
  int (*snd_pcm_hw_params_get_buffer_size)(const snd_pcm_hw_params_t* params, snd_pcm_uframes_t* frames);
  int (*snd_pcm_hw_params)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
  int (*snd_pcm_prepare)(snd_pcm_t* pcm);
  snd_pcm_sframes_t (*snd_pcm_writei)(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames);
  int (*snd_pcm_drop)(snd_pcm_t* pcm);
  int (*snd_pcm_status_malloc)(snd_pcm_status_t** status);
  void (*snd_pcm_status_free)(snd_pcm_status_t* status);
  int (*snd_pcm_status)(snd_pcm_t* pcm, snd_pcm_status_t* status);
  void (*snd_pcm_status_get_trigger_tstamp)(const snd_pcm_status_t* status, AlsaTimestamp* stamp);
  snd_pcm_sframes_t (*snd_pcm_avail)(snd_pcm_t* pcm);  // optional
  int (*snd_pcm_delay)(snd_pcm_t* pcm, snd_pcm_sframes_t* frames);  // optional
  int (*snd_pcm_resume)(snd_pcm_t* pcm);
  // Optional: a stream held where it is (the sound waiting in the device
  // stays there) instead of dropped and prepared anew.
  int (*snd_pcm_hw_params_can_pause)(const snd_pcm_hw_params_t* params);
  int (*snd_pcm_pause)(snd_pcm_t* pcm, int enable);
  // Resolved as well, not called.
  void (*snd_pcm_status_get_tstamp)(const snd_pcm_status_t* status, AlsaTimestamp* stamp);
  size_t (*snd_pcm_status_sizeof)();
  int (*snd_pcm_status_get_state)(const snd_pcm_status_t* status);
  int (*snd_pcm_recover)(snd_pcm_t* pcm, int error, int silent);
  // Optional; only a running stream is paused.
  int (*snd_pcm_state)(snd_pcm_t* pcm);
};

// Opens "libasound.so.2" once and resolves the table; a function that cannot
// be resolved is named on the console. True when the library is open and
// every function but the optional ones resolved.
bool LoadAlsaLibrary();
// Closes the library and empties the table.
void UnloadAlsaLibrary();

// The table while ALSA is usable, else null.
const AlsaFunctions* Alsa();

// Tests and benchmarks put a simulated device in place of the library; null
// restores the loaded one.
void SetAlsaFunctionsForTesting(const AlsaFunctions* functions);

}  // namespace ov
