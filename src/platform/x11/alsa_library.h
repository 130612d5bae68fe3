// The ALSA functions of the audio back end, each through a slot of the same
// name that the library loader fills (desktop_libraries.h); usable while
// the ALSA library is loaded. snd_pcm_avail is optional and may stay null.
//
// The types are declared opaquely, the same way ALSA's own headers declare
// them; enumerations cross the slots as int.
#pragma once

#include <sys/time.h>

#include <cstddef>

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_pcm_hw_params snd_pcm_hw_params_t;
typedef struct _snd_pcm_status snd_pcm_status_t;
typedef struct timeval snd_timestamp_t;
typedef long snd_pcm_sframes_t;
typedef unsigned long snd_pcm_uframes_t;

// S(result type, name, parameters, REQUIRED or OPTIONAL), in lookup order.
#define OV_ALSA_FUNCTIONS(S) \
  S(int, snd_pcm_open, (snd_pcm_t** pcm, const char* name, int stream, int mode), REQUIRED) \
  S(int, snd_pcm_close, (snd_pcm_t* pcm), REQUIRED) \
  S(int, snd_pcm_prepare, (snd_pcm_t* pcm), REQUIRED) \
  S(snd_pcm_sframes_t, snd_pcm_writei, (snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size), REQUIRED) \
  S(int, snd_pcm_status, (snd_pcm_t* pcm, snd_pcm_status_t* status), REQUIRED) \
  S(int, snd_pcm_drop, (snd_pcm_t* pcm), REQUIRED) \
  S(int, snd_pcm_hw_params, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params), REQUIRED) \
  S(int, snd_pcm_hw_params_any, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params), REQUIRED) \
  S(int, snd_pcm_hw_params_malloc, (snd_pcm_hw_params_t** ptr), REQUIRED) \
  S(void, snd_pcm_hw_params_free, (snd_pcm_hw_params_t* obj), REQUIRED) \
  S(int, snd_pcm_hw_params_set_access, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params, int _access), REQUIRED) \
  S(int, snd_pcm_hw_params_set_format, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params, int val), REQUIRED) \
  S(int, snd_pcm_hw_params_set_rate_near, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned int* val, int* dir), REQUIRED) \
  S(int, snd_pcm_hw_params_set_channels, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned int val), REQUIRED) \
  S(void, snd_pcm_status_get_trigger_tstamp, (const snd_pcm_status_t* obj, snd_timestamp_t* ptr), REQUIRED) \
  S(void, snd_pcm_status_get_tstamp, (const snd_pcm_status_t* obj, snd_timestamp_t* ptr), REQUIRED) \
  S(size_t, snd_pcm_status_sizeof, (void), REQUIRED) \
  S(int, snd_pcm_status_get_state, (const snd_pcm_status_t* obj), REQUIRED) \
  S(int, snd_pcm_status_malloc, (snd_pcm_status_t** ptr), REQUIRED) \
  S(void, snd_pcm_status_free, (snd_pcm_status_t* obj), REQUIRED) \
  S(int, snd_pcm_recover, (snd_pcm_t* pcm, int err, int silent), REQUIRED) \
  S(int, snd_pcm_hw_params_get_buffer_size, (const snd_pcm_hw_params_t* params, snd_pcm_uframes_t* val), REQUIRED) \
  S(int, snd_pcm_hw_params_set_buffer_time_near, (snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned int* val, int* dir), REQUIRED) \
  S(int, snd_pcm_state, (snd_pcm_t* pcm), REQUIRED) \
  S(snd_pcm_sframes_t, snd_pcm_avail, (snd_pcm_t* pcm), OPTIONAL) \
  S(int, snd_pcm_resume, (snd_pcm_t* pcm), REQUIRED)

namespace ov {

#define OV_DECLARE_ALSA_SLOT(result, name, parameters, kind) \
  using name##_function = result parameters;                  \
  extern name##_function* name;
OV_ALSA_FUNCTIONS(OV_DECLARE_ALSA_SLOT)

}  // namespace ov
