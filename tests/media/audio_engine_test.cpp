// The engine through the test audio-adapter plugin, which pulls the fill
// function at a fixed pace into a file per channel: the bytes each channel
// hands over, the loop and end events with their counts and positions, and
// the channel table's rules.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "media/audio/audio_engine.h"
#include "media/audio/audio_events.h"
#include "media/adapter_fixture.h"
#include "media/audio_test_support.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "os/os_test_support.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::Bytes;
using test::TempDir;

// Checks sample channels, adapter selection and the event queue against exact expected results.
// The fixture tests start channels on a generated sample, pull them to their end and compare the
// raw output, the drained events and what the plugin reports about a channel. The two tests
// without the fixture call the adapter and queue functions directly, so they install and remove
// the process-wide hooks themselves.
TEST_F(AdapterEngine, ThreePassesHandOverEveryByteAndReportEachPass) {
  TempDir dir;
  SampleBuffer* s = Sample(1000, 1000);  // one second a pass
  ASSERT_EQ(StartSampleChannel(s, ObjectID{7, nullptr}, 1000, 64, 128, -1, 3), 0);
  StartPreparedChannels();
  // A pull size of 384 does not divide a 1000-frame pass evenly, so pulls also cross the joins
  // between passes.
  PullToEnd(dir.path(), 384);
  Bytes out = test::ReadFile(dir / "channel0.raw");
  ASSERT_EQ(out.size(), 6000u);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(0, std::memcmp(out.data() + pass * 2000, s->data, 2000)) << pass;
  // A loop event marks the start of a pass, so the first comes at position 0. At 1000 Hz a frame
  // lasts 1 ms, so positions equal frame counts.
  const std::vector<Event> expected = {{AUDIOEVENT_SAMPLELOOP, 0, 1},
                                       {AUDIOEVENT_SAMPLELOOP, 1000, 2},
                                       {AUDIOEVENT_SAMPLELOOP, 2000, 3},
                                       {AUDIOEVENT_SAMPLEEND, 3000, 3}};
  EXPECT_EQ(DrainEvents(), expected);
  long info[8];
  ASSERT_TRUE(channel_info_(0, info));
  EXPECT_EQ(info[1], SAMPLEFMT_S16_MONO);
  EXPECT_EQ(info[2], 1000);
}

TEST_F(AdapterEngine, APlayTimeCutsTheLastPassAndEndsAtThatTime) {
  TempDir dir;
  SampleBuffer* s = Sample(1000, 1000);
  // The play time of 2500 ms wins over the repeat count of 1: two full passes and half a third,
  // 2500 frames of 2 bytes.
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 1000, 64, 128, 2500, 1), 0);
  PullToEnd(dir.path(), 100);
  EXPECT_EQ(test::ReadFile(dir / "channel0.raw").size(), 5000u);
  std::vector<Event> events = DrainEvents();
  // Three pass starts and the end.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back(), (Event{AUDIOEVENT_SAMPLEEND, 2500, 3}));
}

TEST_F(AdapterEngine, UnhandledEventsAreNeverQueued) {
  SetAudioEventHandlerFlag("onsampleloop", 0);
  SampleBuffer* s = Sample(10, 1000);
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 1000, 64, 128, -1, 2), 0);
  PullToEnd("", 7);
  EXPECT_EQ(DrainEvents(), (std::vector<Event>{{AUDIOEVENT_SAMPLEEND, 20, 2}}));
}

TEST_F(AdapterEngine, BusyTableRefusesAndSweepReleasesAfterOneSecond) {
  SampleBuffer* s = Sample(100, 8000);
  // Four channels fill the table, so the next start finds none.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(StartSampleChannel(s, ObjectID{i, nullptr}, 8000, 64, 128, -1, 0), 0);
  EXPECT_EQ(StartSampleChannel(s, ObjectID{9, nullptr}, 8000, 64, 128, -1, 1), ERR_NOCHANNEL);
  EXPECT_TRUE(ChannelPlaysSampleBuffer(s));
  StopSampleChannels(s);
  EXPECT_FALSE(ChannelPlaysSampleBuffer(s));
  // With all four stopped, this start takes channel 0, which the checks below depend on.
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 8000, 64, 128, -1, 1), 0);
  PullToEnd("", 64);
  EXPECT_EQ(FindFreeChannel(), 1);  // channel 0 keeps its last second
  // Moving the end time into the past replaces a real wait; the next search for a free channel
  // then releases channel 0.
  AudioChannels()[0].endTimeUs.store(AudioNowUs() - 1);
  EXPECT_EQ(FindFreeChannel(), 0);
  long info[8];
  EXPECT_FALSE(channel_info_(0, info));
}

TEST_F(AdapterEngine, AttributesSendOnlyTheTagsThatChange) {
  SampleBuffer* s = Sample(100, 8000);
  ASSERT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 8000, 40, 128, -1, 0), 0);
  long info[8];
  // An argument of -1 leaves that attribute alone, so three of them send nothing and info[4] stays
  // 0.
  SetSampleChannelAttrs(s, -1, -1, -1);
  channel_info_(0, info);
  EXPECT_EQ(info[3], 40);
  EXPECT_EQ(info[4], 0);
  SetSampleChannelAttrs(s, 11025, -1, 255);
  channel_info_(0, info);
  // Pitch and pan go over in one call, and info[5] shows that no volume was sent with them.
  EXPECT_EQ(info[4], 1);
  EXPECT_EQ(info[5], -1);
  EXPECT_EQ(info[6], 255);
  EXPECT_EQ(info[7], 11025);
}

TEST_F(AdapterEngine, PitchZeroIsRefusedAndTinyPassesStillPlan) {
  SampleBuffer* s = Sample(100, 8000);
  EXPECT_EQ(StartSampleChannel(s, ObjectID{1, nullptr}, 0, 64, 128, -1, 1), ERR_LOWFREQ);
  PassPlan plan{};
  // One frame at 8000 Hz truncates to 0 whole milliseconds, so the plan must cope with a pass
  // length of zero.
  ASSERT_EQ(PlanSamplePasses(1, 8000, 10, 1, &plan), 0);  // 0.125 ms a pass
  EXPECT_EQ(plan.passMs, 0u);
  EXPECT_EQ(plan.passes, 11);
  EXPECT_EQ(plan.lastPassMs, 0u);
}

TEST(AdapterSetting, OnlyDuringStartUpAndNotReplacedWhenLocked) {
  PluginInfo a{}, b{};
  a.capabilities = b.capabilities = PLUGINCAPS_AUDIOADAPTER;
  EXPECT_EQ(SetAudioAdapter(&a, 0, nullptr), ERR_SETADAPTER);  // not the start-up phase
  SetAudioAdapterPhaseQuery([] { return true; });
  PluginInfo none{};
  EXPECT_EQ(SetAudioAdapter(&none, 0, nullptr), ERR_WRONGUSAGE);
  ASSERT_EQ(SetAudioAdapter(&a, 1, nullptr), 0);
  EXPECT_EQ(a.audio_words[0], 2048u);
  // The 1 passed with the first adapter locks it against replacement by another plugin.
  EXPECT_EQ(SetAudioAdapter(&b, 0, nullptr), ERR_SETADAPTER);
  PluginTagItem buffer[] = {{AUDIOADAPTERTAG_BUFFERFRAMES, 512}, {AUDIOADAPTERTAG_CHANNELS, 0}, {0, 0}};
  // The adapter already in place may be set again despite the lock, and takes the new buffer size.
  EXPECT_EQ(SetAudioAdapter(&a, 2, buffer), 0);
  EXPECT_EQ(a.audio_words[0], 512u);
  EXPECT_EQ(AudioAdapter(), &a);
  ShutdownAudio();
  PluginTagItem zero[] = {{AUDIOADAPTERTAG_CHANNELS, 0}, {0, 0}};
  EXPECT_EQ(SetAudioAdapter(&b, 0, zero), ERR_SETADAPTER);
  EXPECT_EQ(AudioAdapter(), nullptr);
  // The query is shared by the whole process and would otherwise stay in force for later tests.
  SetAudioAdapterPhaseQuery(nullptr);
}

TEST(AudioEvents, QueueKeepsOrderAndWakesTheLoop) {
  // Static, because a lambda converted to a plain function pointer cannot capture a local.
  static int wakes = 0;
  ASSERT_EQ(InitAudioEventQueue(), 0);
  SetAudioWakeFunction([] { ++wakes; });
  // Handler names match regardless of case, as the two spellings here show.
  SetAudioEventHandlerFlag("OnMusicEnd", 1);
  SetAudioEventHandlerFlag("onvideoend", 1);
  PostAudioEvent(AUDIOEVENT_MUSICEND, ObjectID{3, nullptr}, 0, 0, 0, 1);
  PostAudioEvent(AUDIOEVENT_VIDEOEND, ObjectID{4, nullptr}, 0, 0, 0, 0);
  PostAudioEvent(AUDIOEVENT_SAMPLEEND, ObjectID{5, nullptr}, 100, 2, 30, 1);  // not handled
  // Only the first post wakes the loop: the second finds the queue already filled, and the third
  // is never queued.
  EXPECT_EQ(wakes, 1);
  int32_t type, count;
  ObjectID owner;
  int64_t position;
  ASSERT_TRUE(PopAudioEvent(&type, &owner, &position, &count));
  EXPECT_EQ(type, AUDIOEVENT_MUSICEND);
  EXPECT_EQ(owner.number, 3);
  EXPECT_EQ(position, -0);
  ASSERT_TRUE(PopAudioEvent(&type, &owner, &position, &count));
  EXPECT_EQ(owner.number, 4);
  EXPECT_FALSE(PopAudioEvent(&type, &owner, &position, &count));
  SetAudioWakeFunction(nullptr);
  FreeAudioEventQueue();
  // Freeing the queue also clears the handler flags.
  EXPECT_FALSE(AudioEventHandled(AUDIOEVENT_MUSICEND));
}

}  // namespace
}  // namespace ov
