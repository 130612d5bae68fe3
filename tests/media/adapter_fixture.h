// The engine over the test audio-adapter plugin, which pulls the fill
// function at a fixed pace into a file per channel, and the audio events it
// queued.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/audio/audio_engine.h"
#include "media/audio/audio_events.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "plugins/plugin_loader.h"

namespace ov {

struct Event {
  int32_t type;
  int64_t position;
  int32_t count;
  bool operator==(const Event&) const = default;
};

inline std::vector<Event> DrainEvents() {
  std::vector<Event> events;
  int32_t type, count;
  ObjectID owner;
  int64_t position;
  while (PopAudioEvent(&type, &owner, &position, &count)) events.push_back({type, position, count});
  return events;
}

class AdapterEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitAudioLocks(), 0);
    ASSERT_EQ(LoadPluginLibrary(OVT_AUDIO_ADAPTER, nullptr, &handle_), 0);
    info_ = GetPluginInfo(handle_);
    step_ = reinterpret_cast<StepFn>(dlsym(handle_->library, "TestAdapterStep"));
    channel_info_ = reinterpret_cast<InfoFn>(dlsym(handle_->library, "TestAdapterChannelInfo"));
    SetAudioAdapterPhaseQuery([] { return true; });
    PluginTagItem tags[] = {{AUDIOADAPTERTAG_CHANNELS, 4}, {0, 0}};
    ASSERT_EQ(SetAudioAdapter(info_, 0, tags), 0);
    ASSERT_EQ(InitAudio(nullptr, 0), 0);
    for (const char* name : {"onsampleloop", "onsampleend", "onmusicend"}) SetAudioEventHandlerFlag(name, 1);
  }
  void TearDown() override {
    StopSampleChannels(nullptr);
    CloseAudioDevice();
    ShutdownAudio();
    SetAudioAdapterPhaseQuery(nullptr);
    UnloadPluginLibrary(handle_);
    for (SampleBuffer* s : samples_) FreeSampleBuffer(s);
  }

  SampleBuffer* Sample(uint32_t frames, uint32_t rate) {
    auto* data = static_cast<uint8_t*>(OSAlloc(frames * 2, 0));
    for (uint32_t i = 0; i < frames * 2; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    SampleBuffer* b = nullptr;
    NewSampleBuffer(data, frames, rate, SAMPLEFMT_S16_MONO, &b, nullptr);
    samples_.push_back(b);
    return b;
  }

  // Pulls until channel 0 has handed over everything; a stream's server
  // gets the time to refill a half before the next pull, so no pull runs
  // dry.
  void PullToEnd(const std::string& folder, long pace) {
    for (int i = 0; i < 10000; ++i) {
      WaitForServer(0);
      if (AudioChannels()[0].finished.load()) return;
      step_(folder.c_str(), pace);
    }
  }
  static void WaitForServer(int index) {
    for (int i = 0; i < 5000 && AudioChannels()[index].refillPending.load(); ++i) OSDelay(1);
  }

  using StepFn = long (*)(const char*, long);
  using InfoFn = int (*)(int, long*);
  PluginHandle* handle_ = nullptr;
  PluginInfo* info_ = nullptr;
  StepFn step_ = nullptr;
  InfoFn channel_info_ = nullptr;
  std::vector<SampleBuffer*> samples_;
};

}  // namespace ov
