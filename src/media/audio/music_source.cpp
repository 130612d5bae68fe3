/*
 * Opens a music file as one of two kinds of source and forwards later reads and queries to it by
 * class number. Each file is first opened as a streaming sound; if that turns out to be a module,
 * the sound is closed and the whole file is read into memory for the replayer. Later calls cast
 * the bare source pointer on the class number alone, so the two must stay paired from open to
 * close.
 */
#include "media/audio/music_source.h"

#include "media/audio/audio_engine.h"
#include "media/audio/protracker.h"
#include "media/audio/sound_source.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {

int32_t OpenMusicSource(const char* file, const char* loaders, const char* adapter, int32_t subsong,
                        MusicSourceInfo* out) {
  SoundObject* sound = nullptr;
  PluginInfo* loader = nullptr;
  if (int32_t e = OpenSoundFile(file, loaders, adapter, subsong, 1, &sound, &loader)) return e;
  out->seekable = static_cast<int32_t>(sound->seekable);
  out->subsongs = static_cast<int32_t>(sound->subsongs);
  out->loader = loader;
  if (sound->kind != SOUNDKIND_MODULE) {
    out->musicClass = 1;
    out->source = sound;
    return 0;
  }
  void* data = nullptr;
  int64_t size = 0;
  // The read still uses sound->file, so the sound is closed only after it, and before the error
  // check so that both outcomes release it.
  const int32_t error = ReadFileToMemory(file, adapter, sound->file, &data, &size, 1, 0);
  CloseSound(sound);
  if (error != 0) return error;
  // A module without the patterns its order table names (cut short, or a
  // header alone) is a damaged file, as one with a wrong signature is; only
  // a state that cannot be had is a lack of memory.
  if (ModuleStateSize(static_cast<const uint8_t*>(data), static_cast<size_t>(size)) == 0) {
    OSFree(data);
    SetErrorString(file);
    return ERR_OPENSOUND2;
  }
  // The last argument hands the file buffer to the state, and CloseMusicSource then frees both. A
  // failed creation leaves the buffer with this function, hence the OSFree below.
  ModuleState* state = CreateModuleState(static_cast<uint8_t*>(data), static_cast<size_t>(size), kModuleRate, true);
  if (state == nullptr) {
    OSFree(data);
    return ERR_MEM;
  }
  out->musicClass = 2;
  out->source = state;
  out->seekable = 0;
  return 0;
}

void CloseMusicSource(int32_t music_class, void* source) {
  if (music_class == 1) {
    CloseSound(static_cast<SoundObject*>(source));
  } else if (music_class == 2) {
    FreeModuleState(static_cast<ModuleState*>(source));
  }
}

uint32_t ReadMusicPCM(int32_t music_class, void* source, uint8_t* buffer, uint32_t frames, int* end) {
  if (music_class == 2) {
    RenderModuleFrames(static_cast<ModuleState*>(source), buffer, frames);
    if (end != nullptr) *end = 0;
    return frames;
  }
  return ReadSoundPCM(static_cast<SoundObject*>(source), buffer, frames, end);
}

int64_t GetMusicAttr(int32_t query, int32_t music_class, const void* source) {
  if (music_class == 1) {
    const auto* sound = static_cast<const SoundObject*>(source);
    if (query == 6) return sound->custom != nullptr ? 1 : 0;
    return GetStreamAttr(query, sound);
  }
  if (music_class == 2) {
    switch (query) {
      case 3: return SAMPLEFMT_S16_STEREO;
      case 4: return kModuleRate;
      default: return -1;
    }
  }
  return -1;
}

const char* MusicFormatName(int32_t music_class, const void* source) {
  if (music_class == 1) return GetSoundFormatName(static_cast<const SoundObject*>(source));
  return music_class == 2 ? "Protracker" : "";
}

}  // namespace ov
