// The sound group in a virtual machine over the simulated ALSA device: the
// runtime attributes that reach the engine's handler flags and answer the
// sample queries, and custom streams fed by a FillMusicBuffer handler (the
// event group's global slot is filled here directly).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/event_handlers.h"
#include "media/audio/alsa_library.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_events.h"
#include "media/audio/sound_group.h"
#include "media/audio/sound_source.h"
#include "media/simulated_alsa.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/system_test_support.h"
#include "vm/vm.h"

namespace ov {
namespace {

// What one run of the handler saw in its message, together with the code that its nested
// fillmusicbuffer call returned.
struct FillCall {
  ObjectID id;
  int32_t samples;
  int32_t count;
  int32_t fill_error;
};
// The handler is a plain function without access to the fixture, so its records and its answers
// live in globals. SetUp resets them to keep the tests independent.
std::vector<FillCall> g_fill_calls;
// What the handler puts into the stream: "pcm" with these values, or
// another type.
std::string g_fill_type = "pcm";
// These become a table that counts from zero, so the first value is stored under index 0.
std::vector<double> g_fill_values;

// Runs the sound commands against the simulated device and offers a FillMusicBuffer handler that
// tests install when they need it. Without InstallHandler the global slot is left alone, which the
// missing-handler case relies on.
class SoundGroup : public test::SystemGroupTest {
 protected:
  void SetUp() override {
    // The device is reset and its functions are put in place before the machine and the sound
    // library start, so that the engine finds the simulation and not the real ALSA library.
    test::SimDevice::Get().Reset();
    test::SimDevice::Get().keep_bytes = false;
    SetAlsaFunctionsForTesting(test::SimulatedAlsa());
    SystemGroupTest::SetUp();
    // The globals table is on the stack while the library opens, and the stack is emptied
    // afterwards so that the tests start with clean indices.
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenSoundLib(L), 0);
    VMSetTop(L, 0);
    AddRuntimeAttrSetter(SoundAttributeSetter);
    AddRuntimeAttrGetter(SoundAttributeGetter);
    g_fill_calls.clear();
    g_fill_type = "pcm";
    g_fill_values = {1, 2, 3, 4};
  }
  void TearDown() override {
    // The slot is emptied first, while the machine is still alive, so that it doesn't keep a
    // reference into a machine that is about to go away. Sounds are then stopped and freed before
    // the engine shuts down.
    if (handler_ref_ != -1) GlobalHandler(GLOBAL_FILLMUSICBUFFER).function = -1;
    StopAllSounds(L);
    FreeAllSounds(L);
    ShutdownAudio();
    SystemGroupTest::TearDown();
    // Done last because stopping and shutting down may still go through the device functions.
    SetAlsaFunctionsForTesting(nullptr);
    test::SimDevice::Get().Reset();
  }

  // The handler: records the message and answers with FillMusicBuffer.
  static int32_t Handler(VMState* L) {
    FillCall call{};
    // The message table is argument 1. Raw access replaces the pushed key with the field's value,
    // which stays on the stack.
    VMPushString(L, "id");
    VMRawGet(L, 1);
    // An object is identified either by a pointer or by a number; the unused member of the pair is
    // left at zero or null.
    call.id = VMGetType(L, -1) == VT_LIGHTUSERDATA ? ObjectID{0, VMToUserdata(L, -1)}
                                                    : ObjectID{static_cast<int32_t>(VMToNumber(L, -1)), nullptr};
    // Remembers where the id value lies so that it can be handed back below just as it came,
    // whether number or pointer.
    const int id_index = VMGetTop(L);
    VMPushString(L, "samples");
    VMRawGet(L, 1);
    call.samples = static_cast<int32_t>(VMToNumber(L, -1));
    VMPushString(L, "count");
    VMRawGet(L, 1);
    call.count = static_cast<int32_t>(VMToNumber(L, -1));
    VMPushString(L, "fillmusicbuffer");
    VMRawGet(L, PSEUDO_GLOBALS);
    VMPushValue(L, id_index);
    VMPushString(L, g_fill_type.c_str());
    // Offers as many frames as were asked for, even when the table holds fewer values; the stream
    // has to fill the rest itself.
    VMPushNumber(L, call.samples);
    VMNewTable(L);
    VMPushString(L, "data");
    VMNewTable(L);
    for (size_t i = 0; i < g_fill_values.size(); ++i) {
      VMPushNumber(L, g_fill_values[i]);
      VMRawSetI(L, -2, static_cast<int>(i));
    }
    VMRawSet(L, -3);
    // A protected call with four arguments: id, type, frame count and table. A refusal comes back
    // as a code to record and doesn't abort the handler.
    call.fill_error = VMPCall(L, 4, 0, 0);
    g_fill_calls.push_back(call);
    return 0;
  }
  void InstallHandler() {
    VMPushCFunction(L, Handler);
    // VMRef keeps the function alive in the registry and yields the number that the slot stores.
    // The copy in handler_ref_ tells TearDown that there is a slot to clear.
    handler_ref_ = VMRef(L, PSEUDO_REGISTRY);
    GlobalHandler(GLOBAL_FILLMUSICBUFFER).function = handler_ref_;
  }
  // The data of the stream's queued chunks, in order.
  static std::vector<uint8_t> Queued(SoundObject* s) {
    std::vector<uint8_t> bytes;
    for (StreamChunk* c = s->custom->head; c != nullptr; c = c->next) {
      // Chunks without data add nothing, so an empty result means that no bytes are queued.
      if (c->data != nullptr) bytes.insert(bytes.end(), c->data, c->data + c->bytes);
    }
    return bytes;
  }
  // Reports a failed lookup with EXPECT and returns null, since ASSERT can't be used in a function
  // that returns a value.
  static SoundObject* StreamOfMusic(int32_t number) {
    MusicRecord* m = nullptr;
    EXPECT_EQ(FindMusic(ObjectID{number, nullptr}, &m), 0);
    return m != nullptr ? static_cast<SoundObject*>(m->source) : nullptr;
  }

  int handler_ref_ = -1;
};

TEST_F(SoundGroup, TheHandlerAttributesSetTheEngineFlags) {
  const struct {
    int32_t tag;
    int32_t type;
  } cases[] = {{RTATTR_ONSAMPLELOOP, AUDIOEVENT_SAMPLELOOP},
               {RTATTR_ONSAMPLEEND, AUDIOEVENT_SAMPLEEND},
               {RTATTR_ONMUSICEND, AUDIOEVENT_MUSICEND},
               {RTATTR_ONVIDEOEND, AUDIOEVENT_VIDEOEND}};
  // Turns one flag on, checks that the other three stay off, and turns it off again, so the next
  // round starts with all of them clear.
  for (const auto& c : cases) {
    EXPECT_FALSE(AudioEventHandled(c.type)) << c.tag;
    EXPECT_EQ(SetRuntimeAttrs(L, c.tag, 1, RTATTR_END), 1);
    EXPECT_TRUE(AudioEventHandled(c.type)) << c.tag;
    // Starts at -1 so that a getter that doesn't answer can't look like either state.
    int32_t on = -1;
    GetRuntimeAttrs(L, c.tag, &on, RTATTR_END);
    EXPECT_EQ(on, 1);
    for (const auto& other : cases) {
      if (other.tag == c.tag) continue;
      EXPECT_FALSE(AudioEventHandled(other.type)) << c.tag << " set " << other.tag;
    }
    SetRuntimeAttrs(L, c.tag, 0, RTATTR_END);
    EXPECT_FALSE(AudioEventHandled(c.type)) << c.tag;
  }
}

TEST_F(SoundGroup, SampleQueriesAnswerThroughTheAttributes) {
  // The function passed to Call pushes the arguments and returns how many there are; Call gives
  // back the command's error code.
  ASSERT_EQ(Call("CreateSample", [&] {
              VMPushNumber(L, 4);
              VMNewTable(L);
              for (int i = 0; i < 8000; ++i) {
                VMPushNumber(L, i % 100);
                VMRawSetI(L, -2, i);
              }
              VMPushNumber(L, 16000);
              VMPushNumber(L, SMPFORMAT_STEREO8);
              return 4;
            }),
            0);
  // The 8000 values are 4000 stereo frames, and at 16000 frames per second these last 250 ms.
  const struct {
    int32_t tag;
    int32_t number;
  } cases[] = {{7, SMPFORMAT_STEREO8}, {8, 250}, {9, 16000}, {24, 4000}, {30, 0}};
  for (const auto& c : cases) {
    // The same variable carries the sample's id in and the answer out, so it has to be set up anew
    // for each tag.
    ObjectID io{4, nullptr};
    EXPECT_EQ(GetRuntimeAttrs(L, c.tag, &io, RTATTR_END), 1) << c.tag;
    EXPECT_EQ(io.number, c.number) << c.tag;
  }
  ObjectID loader{4, nullptr};
  GetRuntimeAttrs(L, 31, &loader, RTATTR_END);
  EXPECT_STREQ(static_cast<const char*>(loader.pointer), "inbuilt");
  // Sample 5 was never created; the count of answered attributes is then 0.
  ObjectID missing{5, nullptr};
  EXPECT_EQ(GetRuntimeAttrs(L, 8, &missing, RTATTR_END), 0);
}

TEST_F(SoundGroup, CustomStreamsNeedTheirHandlerAndAreFedOnlyFromIt) {
  EXPECT_EQ(Call("CreateMusic", [&] {
              VMPushNumber(L, 1);
              VMPushNumber(L, 8000);
              VMPushNumber(L, SMPFORMAT_MONO8);
              return 3;
            }),
            ERR_NOFMBHANDLER);
  InstallHandler();
  EXPECT_EQ(Call("CreateMusic", [&] {
              VMPushNumber(L, 1);
              VMPushNumber(L, 100);
              VMPushNumber(L, SMPFORMAT_MONO8);
              return 3;
            }),
            ERR_LOWFREQ);
  EXPECT_EQ(Call("CreateMusic", [&] {
              VMPushNumber(L, 1);
              VMPushNumber(L, 1000);
              VMPushNumber(L, SMPFORMAT_MONO8);
              return 3;
            }),
            0);
  // The single call came from the successful create. The two refused attempts must not have
  // reached the handler.
  ASSERT_EQ(g_fill_calls.size(), 1u);
  EXPECT_EQ(g_fill_calls[0].id, (ObjectID{1, nullptr}));
  // Two seconds at 1000 frames per second are requested before CreateMusic returns.
  EXPECT_EQ(g_fill_calls[0].samples, 2000);
  EXPECT_EQ(g_fill_calls[0].fill_error, 0);
  // Four unsigned 8-bit values asked for 2000 frames: silence after them.
  std::vector<uint8_t> queued = Queued(StreamOfMusic(1));
  ASSERT_EQ(queued.size(), 2000u);
  EXPECT_EQ(queued[0], 1);
  EXPECT_EQ(queued[3], 4);
  EXPECT_EQ(queued[4], 128);
  EXPECT_EQ(queued[1999], 128);
  // The stream exists and a handler is installed, but this call comes from outside the handler and
  // is refused.
  EXPECT_EQ(Call("FillMusicBuffer", [&] {
              VMPushNumber(L, 1);
              VMPushString(L, "mute");
              VMPushNumber(L, 10);
              return 3;
            }),
            ERR_NOMUSICCB);
}

TEST_F(SoundGroup, FillTypesConvertIntoTheStreamsFormat) {
  InstallHandler();
  ASSERT_EQ(Call("CreateSample", [&] {
              VMPushNumber(L, 9);
              VMNewTable(L);
              VMPushNumber(L, 127);
              VMRawSetI(L, -2, 0);
              VMPushNumber(L, -128);
              VMRawSetI(L, -2, 1);
              VMPushNumber(L, 8000);
              return 3;
            }),
            0);
  const struct {
    const char* type;
    std::vector<double> values;
    int32_t error;
    std::vector<uint8_t> first_bytes;  // 16-bit stereo, this host's order
  } cases[] = {
      {"pcm", {256, -256, 1, 2}, 0, {0x00, 0x01, 0x00, 0xFF, 0x01, 0x00, 0x02, 0x00}},
      {"MUTE", {}, 0, {0, 0, 0, 0}},
      {"bogus", {}, ERR_WRONGUSAGE, {}},
  };
  for (const auto& c : cases) {
    g_fill_calls.clear();
    g_fill_type = c.type;
    g_fill_values = c.values;
    // The create succeeds even when the handler's fill fails: for "bogus" the error shows up in
    // the recorded call, and the stream simply has nothing queued.
    ASSERT_EQ(Call("CreateMusic", [&] {
                VMPushNumber(L, 2);
                VMPushNumber(L, 1000);
                VMPushNumber(L, SMPFORMAT_STEREO16);
                return 3;
              }),
              0);
    ASSERT_EQ(g_fill_calls.size(), 1u) << c.type;
    EXPECT_EQ(g_fill_calls[0].fill_error, c.error) << c.type;
    const std::vector<uint8_t> queued = Queued(StreamOfMusic(2));
    if (c.error != 0) {
      EXPECT_TRUE(queued.empty());
      continue;
    }
    // 2000 frames of two 16-bit channels take 4 bytes each, 8000 in all.
    ASSERT_EQ(queued.size(), 8000u) << c.type;
    // Compares a prefix only. For "pcm", 256 is 0x0100 and is stored as 00 01, while -256 is
    // 0xFF00 and is stored as 00 FF.
    EXPECT_EQ(std::vector<uint8_t>(queued.begin(), queued.begin() + c.first_bytes.size()), c.first_bytes);
  }
}

TEST_F(SoundGroup, APlayingCustomStreamStarvesOnceItsHalvesAreDecodedAndIsAskedAgainAfterAStop) {
  InstallHandler();
  ASSERT_EQ(Call("CreateMusic", [&] {
              VMPushNumber(L, 3);
              VMPushNumber(L, 1000);
              VMPushNumber(L, SMPFORMAT_MONO16);
              return 3;
            }),
            0);
  ObjectID owner{};
  int32_t counter = -1;
  EXPECT_EQ(FindStarvedMusicStream(&owner, &counter), 0u);  // not playing
  ASSERT_EQ(Call("PlayMusic", [&] {
              VMPushNumber(L, 3);
              return 1;
            }),
            0);
  // Both halves (two seconds) were decoded from the queue at the start.
  EXPECT_EQ(FindStarvedMusicStream(&owner, &counter), 1000u);
  EXPECT_EQ(owner, (ObjectID{3, nullptr}));
  EXPECT_EQ(counter, 2000);
  ASSERT_EQ(Call("StopMusic"), 0);
  // Neither playing nor stopping has called the handler again; the one call is still that of
  // CreateMusic.
  EXPECT_EQ(g_fill_calls.size(), 1u);
  ASSERT_EQ(Call("PlayMusic", [&] {
              VMPushNumber(L, 3);
              return 1;
            }),
            0);
  // Starting again after the stop asks for the full two seconds once more.
  ASSERT_EQ(g_fill_calls.size(), 2u);
  EXPECT_EQ(g_fill_calls[1].samples, 2000);
  EXPECT_EQ(Call("FlushMusicBuffer", [&] {
              VMPushNumber(L, 3);
              return 1;
            }),
            0);
  // Flushing discards what was queued, so it leads to a third request.
  EXPECT_EQ(g_fill_calls.size(), 3u);
  ASSERT_EQ(Call("CloseMusic", [&] {
              VMPushNumber(L, 3);
              return 1;
            }),
            0);
  // A closed stream must no longer be found, or the caller would ask a handler to fill something
  // that is gone.
  EXPECT_EQ(FindStarvedMusicStream(&owner, &counter), 0u);
}

}  // namespace
}  // namespace ov
