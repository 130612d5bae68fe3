// The replay on synthetic modules made here: one note with one effect per
// case and the channel's period, volume and the song row after a number of
// ticks; the pitch of a rendered note by its zero crossings; and hostile
// modules that name positions, samples and loops outside the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio/protracker.h"
#include "os/os_memory.h"

namespace ov {
namespace {

// One pattern, one 256-byte sample 1 (a square wave, looped whole), the
// notes given for channel 0 in rows 0, 1, ...
struct Note {
  int period, sample, effect, param;
};

std::vector<uint8_t> Module(const std::vector<Note>& rows, int volume = 64, int loop_words = 128,
                            int sample_words = 128) {
  std::vector<uint8_t> m(1084 + 1024 + 2 * sample_words, 0);
  uint8_t* s = m.data() + 20;
  s[22] = static_cast<uint8_t>(sample_words >> 8);
  s[23] = static_cast<uint8_t>(sample_words);
  s[25] = static_cast<uint8_t>(volume);
  s[28] = static_cast<uint8_t>(loop_words >> 8);
  s[29] = static_cast<uint8_t>(loop_words);
  m[950] = 1;
  std::memcpy(m.data() + 1080, "M.K.", 4);
  for (size_t r = 0; r < rows.size(); ++r) {
    uint8_t* n = m.data() + 1084 + 16 * r;
    const Note& note = rows[r];
    n[0] = static_cast<uint8_t>((note.sample & 0xF0) | (note.period >> 8));
    n[1] = static_cast<uint8_t>(note.period);
    n[2] = static_cast<uint8_t>((note.sample & 0x0F) << 4 | note.effect);
    n[3] = static_cast<uint8_t>(note.param);
  }
  for (int i = 0; i < 2 * sample_words; ++i) m[2108 + i] = (i / 16) % 2 ? 0x40 : 0xC0;
  return m;
}

struct Replay {
  std::vector<uint8_t> data;
  ModuleState* state = nullptr;
  explicit Replay(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    state = CreateModuleState(data.data(), data.size(), 48000, false);
  }
  ~Replay() { FreeModuleState(state); }
  // The first tick runs once a tick's worth of samples has passed; n ticks
  // later the state has run n + 1 ticks.
  void Ticks(int n) { RenderModuleFrames(state, nullptr, static_cast<uint32_t>(960 * n)); }
  void TicksRun(int n) { Ticks(n); RenderModuleFrames(state, nullptr, 1); }
};

struct EffectCase {
  const char* what;
  std::vector<Note> rows;
  int ticks;  // whole ticks rendered after the first
  int period, volume, row;
};

TEST(Protracker, EffectsMoveThePeriodVolumeAndRowAsTheTableSays) {
  const EffectCase cases[] = {
      {"plain note", {{428, 1, 0, 0}}, 0, 428, 63, 1},
      {"volume", {{428, 1, 0xC, 32}}, 0, 428, 32, 1},
      {"volume above 63", {{428, 1, 0xC, 80}}, 0, 428, 63, 1},
      {"slide up 1xx: not on the row's tick", {{428, 1, 0x1, 4}}, 0, 428, 63, 1},
      {"slide up 1xx: five ticks", {{428, 1, 0x1, 4}}, 5, 408, 63, 1},
      {"slide down clamps at 856", {{808, 1, 0x2, 40}}, 5, 856, 63, 1},
      {"volume slide A0F on every tick", {{428, 1, 0xA, 0x0F}}, 5, 428, 0, 1},
      {"volume slide A20 over a row", {{428, 1, 0xC, 10}, {0, 0, 0xA, 0x20}}, 11, 428, 22, 2},
      {"fine slide E12", {{428, 1, 0xE, 0x12}}, 0, 426, 63, 1},
      {"fine volume EB5", {{428, 1, 0xE, 0xB5}}, 0, 428, 58, 1},
      {"note cut EC2", {{428, 1, 0xE, 0xC2}}, 2, 428, 0, 1},
      {"pattern break D05", {{428, 1, 0xD, 0x05}}, 0, 428, 63, 5},
      {"D64 acts like D00", {{428, 1, 0xD, 0x64}}, 0, 428, 63, 0},
      {"speed F03: next row after three ticks", {{428, 1, 0xF, 3}}, 3, 428, 63, 2},
      {"tone portamento 3xx glides", {{428, 1, 0, 0}, {214, 0, 0x3, 10}}, 6 + 5, 378, 63, 2},
      {"pattern delay EE1 holds the row", {{428, 1, 0xE, 0xE1}}, 6, 428, 63, 1},
      {"finetune E51 takes its row of the period table", {{856, 1, 0xE, 0x51}}, 0, 850, 63, 1},
      {"finetune E58 (-8)", {{320, 1, 0xE, 0x58}}, 0, 340, 63, 1},
      {"finetune E5C (-4)", {{120, 1, 0xE, 0x5C}}, 0, 123, 63, 1},
      {"finetune E5F (-1)", {{202, 1, 0xE, 0x5F}}, 0, 203, 63, 1},
      {"finetune E57 at the top note", {{113, 1, 0xE, 0x57}}, 0, 108, 63, 1},
  };
  for (const EffectCase& c : cases) {
    Replay r(Module(c.rows));
    ASSERT_NE(r.state, nullptr) << c.what;
    r.TicksRun(1 + c.ticks);
    const ModuleChannelView ch = GetModuleChannel(r.state, 0);
    EXPECT_EQ(ch.period, c.period) << c.what;
    EXPECT_EQ(ch.volume, c.volume) << c.what;
    EXPECT_EQ(ModulePosition(r.state, 1, 0), c.row) << c.what;
  }
}

TEST(Protracker, TempoAndSpeedGiveTheTickLengths) {
  Replay r(Module({{428, 1, 0xF, 0x20}, {0, 0, 0xF, 0x7D}}));
  EXPECT_EQ(GetModuleSong(r.state).samplesPerTick, 1920);
  r.TicksRun(1);
  EXPECT_EQ(GetModuleSong(r.state).samplesPerTick, 96000 * 60 / (32 * 24));
  RenderModuleFrames(r.state, nullptr, 6 * 96000 * 60 / (32 * 24) / 2 + 1);
  EXPECT_EQ(GetModuleSong(r.state).samplesPerTick, 1920);
}

TEST(Protracker, PatternLoopRepeatsOnceThenEnds) {
  Replay r(Module({{428, 1, 0xE, 0x60}, {0, 0, 0xE, 0x61}}));
  std::vector<int> rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back(ModulePosition(r.state, 1, 0));
    r.Ticks(6);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 0, 1, 2}));
}

TEST(Protracker, ANoteSoundsAtItsPeriodsPitch) {
  // Period 214 on a 32-byte square cycle: 3546895 / 214 / 32 Hz nominal;
  // the replay's step gives 1172874197 / (214 x 96000 / 50) bytes a sample.
  Replay r(Module({{214, 1, 0, 0}}));
  std::vector<int16_t> pcm(2 * 24000);
  RenderModuleFrames(r.state, reinterpret_cast<uint8_t*>(pcm.data()), 24000);
  int crossings = 0;
  for (size_t i = 2 * 1000 + 1; i + 2 < pcm.size(); i += 2) {
    if ((pcm[i] < 0) != (pcm[i + 2] < 0)) ++crossings;
  }
  const double seconds = (24000 - 1001) / 48000.0;
  const double hz = crossings / 2.0 / seconds;
  const double step = 1172874197.0 / (214 * 96000 / 50) / 16384.0;
  const double expected = step * 96000 / 32;
  EXPECT_NEAR(hz, expected, expected * 0.01);
  // Channel 0 sounds right (pan 0): the left slot stays silent.
  EXPECT_EQ(pcm[2 * 5000], 0);
  EXPECT_NE(pcm[2 * 5000 + 1], 0);
}

TEST(Protracker, ShortAndHostileModulesStayInsideTheirData) {
  std::vector<uint8_t> m = Module({{428, 1, 0, 0}});
  m[952] = 3;  // four patterns needed
  m.resize(1084 + 4095);
  EXPECT_EQ(ModuleStateSize(m.data(), m.size()), 0u);
  EXPECT_EQ(CreateModuleState(m.data(), m.size(), 48000, false), nullptr);

  // Song length 200, a jump to position 120, sample 40, a loop past the end
  // of a sample that is itself cut by the end of the file.
  std::vector<uint8_t> h = Module({{428, 1, 0, 0}, {428, 0x28, 0xB, 120}}, 64, 1000, 128);
  h[950] = 200;
  h.resize(h.size() - 100);
  Replay r(h);
  ASSERT_NE(r.state, nullptr);
  EXPECT_EQ(GetModuleSong(r.state).songLength, 128);
  std::vector<int16_t> pcm(2 * 48000);
  for (int i = 0; i < 4; ++i) RenderModuleFrames(r.state, reinterpret_cast<uint8_t*>(pcm.data()), 48000);
  EXPECT_LT(ModulePosition(r.state, 2, 0), 128);
  EXPECT_EQ(GetModuleChannel(r.state, 0).sample, 1);
  ModulePosition(r.state, 0, 5000);
  RenderModuleFrames(r.state, nullptr, 100);
  EXPECT_LT(ModulePosition(r.state, 2, 0), 128);
}

TEST(Protracker, RewindingStartsAtTheFirstPosition) {
  Replay r(Module({{428, 1, 0xB, 0}}));
  r.Ticks(13);
  EXPECT_TRUE(GetModuleSong(r.state).flags & 8);
  ASSERT_TRUE(InitModule(r.state, 48000));
  EXPECT_EQ(ModulePosition(r.state, 2, 0), 0);
  EXPECT_EQ(ModulePosition(r.state, 1, 0), 0);
  EXPECT_FALSE(GetModuleSong(r.state).flags & 8);
}

}  // namespace
}  // namespace ov
