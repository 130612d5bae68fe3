// Any bytes as a sound file: the sniff and every inbuilt reader must answer
// with PCM or an error, never read outside what they were given.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/audio/audio_engine.h"
#include "media/audio/sound_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/ovfuzz_sound_" + std::to_string(getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ov::SampleBuffer* buffer = nullptr;
  uint32_t bytes = 0, rate = 0;
  int32_t code = 0;
  if (ov::LoadSoundAsSample(path.c_str(), "", nullptr, &buffer, &bytes, &rate, &code, nullptr) == 0) {
    ov::FreeSampleBuffer(buffer);
  }
  ov::SoundObject* sound = nullptr;
  if (ov::OpenSoundFile(path.c_str(), "", nullptr, 0, 1, &sound, nullptr) == 0) {
    uint8_t pcm[4096];
    int end = 0;
    for (int i = 0; i < 4 && !end; ++i) ov::ReadSoundPCM(sound, pcm, 1024 / (sound->frameBytes ? sound->frameBytes : 1), &end);
    ov::SeekSound(sound, 3);
    ov::ReadSoundPCM(sound, pcm, 16, &end);
    ov::CloseSound(sound);
  }
  // The readers take a file name: it is removed after each input, so the
  // run leaves nothing behind.
  std::remove(path.c_str());
  return 0;
}
