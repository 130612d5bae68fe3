/*
 * Parses a four-channel Protracker module held in memory and renders it to PCM. SetupModule
 * unpacks samples and patterns into a ModuleState, while the sample bytes stay in the file buffer.
 * RenderModule draws two internal samples per output frame from MixOne and, each time
 * samplesPerTick of them have passed, calls RunTick. That either reads a new row through
 * ProcessNote and then runs TickEffects, or runs TickEffects alone; both leave position, step and
 * volume in the PtChannel for MixOne. No lock is taken here, so callers that share a state between
 * threads must serialise their calls.
 */
#include "media/audio/protracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/audio/audio_engine.h"
#include "os/os_memory.h"

namespace ov {
namespace {

// The header is a 20-byte song name, 31 sample records of 30 bytes, two single bytes, 128 order
// entries and a 4-byte signature: 20 + 930 + 2 + 128 + 4 = 1084. A pattern is 64 rows of 4
// channels at 4 bytes, 1024.
constexpr size_t kHeaderBytes = 1084;
constexpr size_t kPatternBytes = 1024;
constexpr int kFix = 14;

// The standard Protracker period table: rows 0..7 are finetunes 0..7, rows
// 8..15 finetunes -8..-1; row 0 runs from C-1 (856) down to B-3 (113).
constexpr int16_t kPeriods[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 340,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};
constexpr const int16_t* kFinetune0 = kPeriods[0];
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
constexpr uint8_t kFunk[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

struct PtSample {
  const int8_t* data;
  int64_t length, loopStart, loopLength, loopEnd;  // bytes << 14
  int32_t finetune, volume;
  char name[23];
};

struct PtNote {
  int32_t period;
  int32_t sample;
  uint8_t effect, hi, lo, param;
};

struct PtChannel {
  int32_t sample, lastSample;
  // Both pos and step count sample bytes << 14, so 16384 is one byte. A negative pos means
  // silence: MixOne skips the channel until a note or retrigger sets it again.
  int64_t pos, step, offsetMemory;
  // period is the base pitch and outPeriod the one with vibrato added, so the wobble does not
  // accumulate; mixVolume is likewise volume with tremolo. In fxFlags, value 1 skips pitch effects
  // on the row's first tick and value 2 marks a slide towards portaTarget.
  int32_t period, slide, volume, savedVolume, mixVolume, volSlide, pan, finetune, fxFlags;
  int32_t portaSpeed, portaTarget, outPeriod, retrigInterval, cutCounter, retrigCounter, arpeggio, notePeriod;
  int32_t vibSpeed, vibDepth, vibActive, vibPos, tremSpeed, tremDepth, tremActive, tremPos, vibWave, tremWave;
  int32_t glissFunk, funkCounter, funkPos, pendingSample, loopRow, loopCount, loopState;
};

}  // namespace

struct ModuleState {
  char songName[21];
  int32_t patternCount;
  int32_t songLength;
  PtSample samples[32];  // 1..31
  PtChannel ch[4];
  PtNote* patterns;
  uint8_t order[128];
  // Value 1 stops the song once songEndCount is not 0, value 4 lets effect E0 switch the filter,
  // and value 8 records an end, a jump to the same or an earlier position, or a zero speed.
  uint32_t flags;
  int32_t internalRate;
  int32_t masterVolume;
  int32_t songPos, row, speed, tempo;
  int32_t samplesPerTick, sampleCounter;
  int32_t tick, patternDelay, breakRow, filterOn;
  int32_t songEndCount;
  float fa, fb, mem[8];
  uint8_t* data;
  size_t size;
  bool ownsData;
  bool isClone;
  // The samples are shared with a render copy that plays this module: the
  // copy alone applies the funk effect to them, else every step would
  // invert the bytes twice. A copy knows the state it was made from.
  bool copyWritesSamples;
  ModuleState* origin;
  int32_t jumpPending, jumpPos, jumpRow;
  // The row's flow: a break to breakRow of position nextPos (-1: the next).
  int32_t doBreak, nextPos;
  int64_t s1, s2;  // sums of the first internal sample of a frame
  int32_t half;    // 1 after the first internal sample of a frame
};

namespace {

// Scans all 128 order entries, not just the song's length, because the sample data starts after
// the highest pattern named anywhere. A highest entry of 9 means 10 patterns and at least 1084 +
// 10240 = 11324 bytes; a shorter file gives -1.
int32_t PatternsNeeded(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return -1;
  int32_t most = 0;
  for (int i = 0; i < 128; ++i) most = std::max<int32_t>(most, data[952 + i]);
  const int32_t patterns = most + 1;
  if (kHeaderBytes + kPatternBytes * static_cast<size_t>(patterns) > size) return -1;
  return patterns;
}

int NoteIndex(int32_t period) {
  if (period == 856) return 0;
  for (int i = 1; i < 36; ++i) {
    if (kFinetune0[i] == period) return i;
  }
  return 35;
}

// The period in a file is a finetune 0 value, which only serves to find the column. Period 428 is
// column 12, so finetune 1 gives 425 and finetune 15 (-1) gives 431. A period not in the table
// falls to the last column.
int32_t TablePeriod(int32_t period, int32_t finetune) { return kPeriods[finetune & 15][NoteIndex(period)]; }

// The step is inversely proportional to the period. At an internal rate of 96000, period 428 gives
// the divisor 821760 and the step 1427, about 0.087 bytes per internal sample or 8361 bytes per
// second. A period of 0 or less gives a step of 0, which holds the position.
int64_t StepFor(const ModuleState* m, int32_t period) {
  if (period <= 0) return 0;
  const int64_t divisor = static_cast<int64_t>(period) * m->internalRate / 50;
  return divisor > 0 ? 1172874197LL / divisor : 0;
}

int32_t Wave(int32_t wave, int32_t q) {
  q &= 63;
  switch (wave & 3) {
    case 0: return q >= 32 ? -kSine[q & 31] : kSine[q & 31];
    case 2: return q >= 32 ? -255 : 255;
    // The ramp climbs from 0 to 248 over the first half, drops to -256 at q = 32 and climbs back
    // to -8 at 63.
    default: return q >= 32 ? 8 * q - 512 : 8 * q;
  }
}

int32_t ClampPeriod(int32_t p) { return std::clamp(p, 113, 856); }

// With glissFunk set, a slide sounds in semitones: the step comes from the first table period not
// above p, so 430 at finetune 0 sounds as 428. The caller keeps the unrounded period, so the slide
// itself goes on smoothly.
int64_t GlissStep(const ModuleState* m, const PtChannel& c, int32_t p) {
  if (c.glissFunk == 0) return StepFor(m, p);
  const int16_t* row = kPeriods[c.finetune & 15];
  if (p >= row[0]) return StepFor(m, row[0]);
  for (int i = 1; i < 36; ++i) {
    if (row[i] <= p) return StepFor(m, row[i]);
  }
  return StepFor(m, row[35]);
}

void SetupModule(ModuleState* m, uint32_t rate) {
  const uint8_t* d = m->data;
  const int32_t patterns = PatternsNeeded(d, m->size);
  // The state is cleared whole, so what must outlive a restart is saved around the memset: the
  // pattern array and file buffer with its size, who owns the buffer, and whether a copy writes
  // the samples.
  PtNote* keep_patterns = m->patterns;
  uint8_t* keep_data = m->data;
  const size_t keep_size = m->size;
  const bool owns = m->ownsData;
  const bool copy_writes = m->copyWritesSamples;
  std::memset(static_cast<void*>(m), 0, sizeof(ModuleState));
  m->patterns = keep_patterns;
  m->data = keep_data;
  m->size = keep_size;
  m->ownsData = owns;
  m->copyWritesSamples = copy_writes;
  m->patternCount = patterns;
  for (PtChannel& c : m->ch) c.pos = -1;
  // Channels 1 and 2 go wholly to MixOne's first sum, channels 0 and 3, whose pan stays 0, wholly
  // to the second.
  m->ch[1].pan = m->ch[2].pan = 255;
  m->masterVolume = 256;
  m->internalRate = static_cast<int32_t>(2 * rate);
  m->flags = 4;
  // Coefficients of a one-pole low-pass. As fa is (1 - fb) / 2 and is applied to two inputs, a
  // constant signal passes at gain one; at 48000 Hz fb is about 0.592 and fa about 0.204.
  const double t = std::atan(4000.0 * M_PI / rate);
  const double b = (1 - t) / (1 + t);
  m->fb = static_cast<float>(b);
  m->fa = static_cast<float>((1 - b) / 2);
  std::memcpy(m->songName, d, 20);
  size_t offset = kHeaderBytes + kPatternBytes * static_cast<size_t>(patterns);
  for (int n = 1; n <= 31; ++n) {
    const uint8_t* s = d + 20 + 30 * (n - 1);
    PtSample& smp = m->samples[n];
    std::memcpy(smp.name, s, 22);
    const int64_t declared = 2 * static_cast<int64_t>(s[22] << 8 | s[23]);
    smp.finetune = s[24] & 15;
    smp.volume = std::min<int32_t>(s[25], 64);
    int64_t loop_start = 2 * static_cast<int64_t>(s[26] << 8 | s[27]);
    int64_t loop_length = 2 * static_cast<int64_t>(s[28] << 8 | s[29]);
    int64_t length = 0;
    if (offset < m->size) {
      // A sample cut short by the end of the file keeps the bytes that are there, and later ones
      // get no data and length 0. The offset still advances by the declared length, which is what
      // places the next sample.
      length = std::min<int64_t>(declared, static_cast<int64_t>(m->size - offset));
      smp.data = reinterpret_cast<const int8_t*>(d + offset);
    }
    offset += static_cast<size_t>(declared);
    // Loops stay inside the sample as it is present in the file.
    if (loop_start >= length) {
      loop_start = 0;
      loop_length = 0;
    } else if (loop_start + loop_length > length) {
      loop_length = length - loop_start;
    }
    smp.length = length << kFix;
    smp.loopStart = loop_start << kFix;
    smp.loopLength = loop_length << kFix;
    smp.loopEnd = (loop_start + loop_length) << kFix;
  }
  m->songLength = std::clamp<int32_t>(d[950], 1, 128);
  std::memcpy(m->order, d + 952, 128);
  for (int p = 0; p < patterns; ++p) {
    for (int i = 0; i < 256; ++i) {
      const uint8_t* b4 = d + kHeaderBytes + kPatternBytes * p + 4 * i;
      PtNote& note = m->patterns[p * 256 + i];
      note.period = (b4[0] & 0x0F) << 8 | b4[1];
      // The sample number is split over two bytes. The bytes 01 AC 2C 20 (hex) give period 0x1AC =
      // 428, sample 2, effect C and parameter 0x20, that is, volume 32.
      const int32_t sample = (b4[0] & 0xF0) | (b4[2] >> 4);
      note.sample = sample <= 31 ? sample : 0;  // numbers above 31 name no sample
      note.effect = b4[2] & 0x0F;
      note.param = b4[3];
      note.hi = b4[3] >> 4;
      note.lo = b4[3] & 0x0F;
    }
  }
  m->speed = 6;
  m->tempo = 125;
  m->samplesPerTick = m->internalRate / 50;
  m->nextPos = -1;
}

void ProcessNote(ModuleState* m, PtChannel& c, const PtNote& n) {
  const int64_t old_pos = c.pos;
  int64_t new_pos = c.pos;
  c.savedVolume = c.volume;
  if (n.sample != 0) c.lastSample = n.sample;
  // This must read vibActive before it is cleared below: when vibrato stops on a row without a
  // note, outPeriod returns to the base, so that a following slide does not start from a wobbled
  // pitch.
  if (n.period == 0 && c.vibActive != 0 && n.effect != 4 && n.effect != 6) c.outPeriod = c.period;
  int32_t use_sample = n.sample;
  bool keep_volume = false;
  if (n.period != 0 && n.sample == 0) {
    if (n.effect == 0 || n.effect == 0xC || n.effect == 0xF) {
      use_sample = c.lastSample;
      keep_volume = true;
    }
  }
  c.vibActive = c.tremActive = c.volSlide = c.slide = c.arpeggio = c.retrigCounter = c.retrigInterval = 0;
  c.fxFlags &= ~2;
  if (use_sample >= 1 && use_sample <= 31) {
    // A sample number without a note does not cut the sound: the volume changes now, but the
    // sample waits in pendingSample until MixOne wraps the current loop.
    if (n.period == 0) {
      c.pendingSample = use_sample;
    } else {
      c.sample = use_sample;
      c.pendingSample = 0;
      c.finetune = m->samples[use_sample].finetune;
    }
    if (!keep_volume) c.volume = c.mixVolume = std::min(m->samples[use_sample].volume, 63);
  }
  if (n.period != 0) {
    c.notePeriod = n.period;
    c.vibPos = c.tremPos = 0;
    // Tone portamento (3 and 5) keeps the sounding position and pitch; the note only becomes the
    // target, set in the switch below.
    if (n.effect != 3 && n.effect != 5) {
      c.period = c.outPeriod = c.portaTarget = TablePeriod(n.period, c.finetune);
      c.step = StepFor(m, c.period);
      new_pos = 0;
    }
  }
  if (c.glissFunk / 16 != 0 && c.sample != 0) {
    const PtSample& s = m->samples[c.sample];
    // The counter grows by a table value per row and acts on multiples of 8. Speed 4 adds 8 and so
    // acts on each row, while speed 1 adds 5 and acts on every eighth, when the sum reaches 40.
    c.funkCounter += kFunk[(c.glissFunk / 16) & 15];
    if (c.funkCounter % 8 == 0) {
      c.funkCounter = 0;
      if (++c.funkPos >= (s.loopLength >> kFix)) c.funkPos = 0;
      const int64_t at = (s.loopStart >> kFix) + c.funkPos;
      if (s.loopStart != 0 && s.data != nullptr && at < (s.length >> kFix)) {
        if (!m->copyWritesSamples) {
          int8_t* byte = const_cast<int8_t*>(s.data + at);
          *byte = static_cast<int8_t>(~*byte);
        }
        new_pos += static_cast<int64_t>(c.funkPos) << kFix;
        c.offsetMemory = new_pos;
      }
    }
  }
  const int32_t x = n.hi, y = n.lo, xy = n.param;
  auto vol_slide = [&] { c.volSlide = x != 0 ? x : -y; };
  switch (n.effect) {
    case 0x0:
      if (xy != 0) c.arpeggio = xy;
      break;
    case 0x1:
      c.slide = -xy;
      c.fxFlags |= 1;
      break;
    case 0x2:
      c.slide = xy;
      c.fxFlags |= 1;
      break;
    case 0x3:
    case 0x5:
      if (n.effect == 3 && xy != 0) c.portaSpeed = xy;
      if (n.effect == 5) vol_slide();
      if (n.period != 0) c.portaTarget = TablePeriod(n.period, c.finetune);
      if (c.portaSpeed != 0) c.fxFlags |= 3;
      break;
    case 0x4:
      if (y != 0) c.vibDepth = y;
      if (x != 0) c.vibSpeed = x;
      c.vibActive = c.vibSpeed;
      c.fxFlags |= 1;
      break;
    case 0x6:
      vol_slide();
      c.vibActive = c.vibSpeed;
      c.fxFlags |= 1;
      break;
    case 0x7:
      if (y != 0) c.tremDepth = 2 * y;
      if (x != 0) c.tremSpeed = x;
      c.tremActive = c.tremSpeed;
      break;
    case 0x9:
      if (n.period != 0) {
        // Parameter 0x10 starts the sample 4096 bytes in; parameter 0 reuses the last offset.
        if (xy != 0) c.offsetMemory = static_cast<int64_t>(xy * 256) << kFix;
        new_pos = c.offsetMemory;
      }
      break;
    case 0xA:
      vol_slide();
      break;
    case 0xB:
      if (xy <= m->songPos) {
        m->flags |= 8;
        if (m->flags & 1) m->songEndCount++;
      }
      m->nextPos = std::min(xy, 127);
      // Channels run in order 0 to 3, so a D effect on a later channel can still choose the row
      // inside the position jumped to, while one on an earlier channel is reset to row 0 here.
      m->breakRow = 0;
      m->doBreak = 1;
      break;
    case 0xC:
      c.volume = std::min(xy, 63);
      break;
    case 0xD: {
      // The two digits are read as decimal: parameter 0x32 means row 32, not 50. Rows above 63
      // become 0.
      const int32_t row = 10 * x + y;
      m->breakRow = row >= 1 && row <= 63 ? row : 0;
      m->doBreak = 1;
      break;
    }
    case 0xE:
      switch (x) {
        case 0x0:
          if (m->flags & 4) m->filterOn = (y % 2 == 0) ? 1 : 0;
          break;
        case 0x1:
        case 0x2:
          c.period += x == 1 ? -y : y;
          c.portaTarget = c.period;
          c.step = StepFor(m, c.period);
          break;
        case 0x3: c.glissFunk = y; break;
        case 0x4: c.vibWave = y; break;
        case 0x5:
          if (n.period != 0) {
            c.finetune = y;
            c.period = c.portaTarget = TablePeriod(n.period, c.finetune);
            c.step = StepFor(m, c.period);
            new_pos = 0;
          }
          break;
        case 0x6:
          if (y == 0) {
            if (c.loopState == 0) {
              c.loopRow = m->row;
              c.loopState = 1;
            }
          } else {
            // The count is loaded only on the first arrival. With E62 it goes 2 to 1 and jumps,
            // then 1 to 0 and jumps, and on the third arrival 0 ends the loop, so the section
            // plays three times.
            if (c.loopState != 2) c.loopCount = y;
            c.loopState = 2;
            if (c.loopCount == 0) {
              c.loopState = 0;
            } else {
              c.loopCount--;
              m->nextPos = m->songPos;
              m->breakRow = c.loopRow;
              m->doBreak = 1;
            }
          }
          break;
        case 0x7: c.tremWave = y; break;
        case 0x9:
          c.retrigInterval = y;
          // One is added because TickEffects already counts down once on this same row tick. With
          // E93 the counter starts at 4 and reaches 0 on tick 3, then reloads with 3.
          c.retrigCounter = y + 1;
          new_pos = 0;
          break;
        case 0xA:
          c.volume = c.mixVolume = std::min(c.volume + y, 63);
          break;
        case 0xB:
          c.volume = c.mixVolume = std::max(c.volume - y, 0);
          break;
        case 0xC: c.cutCounter = y + 1; break;
        case 0xD:
          if (n.period != 0) {
            // A delayed note leaves the old position running until the counter expires at tick y
            // and TickEffects sets it to 0. As retrigInterval is 0 here, that happens once.
            c.retrigCounter = y + 1;
            new_pos = old_pos;
          }
          break;
        case 0xE: m->patternDelay = y; break;
        case 0xF: c.glissFunk = y * 16; break;
        default: break;
      }
      break;
    case 0xF:
      if (xy == 0) {
        m->flags |= 8;
        if (m->flags & 1) m->songEndCount++;
      } else if (xy < 32) {
        m->speed = xy;
      } else {
        m->tempo = xy;
        // At an internal rate of 96000, tempo 125 gives 5760000 / 3000 = 1920 internal samples per
        // tick, or 20 ms; tempo 150 gives 1600.
        m->samplesPerTick = m->internalRate * 60 / (xy * 24);
      }
      break;
    default:
      break;
  }
  if (c.sample == 0) new_pos = -1;
  c.pos = new_pos;
}

void TickEffects(ModuleState* m) {
  for (PtChannel& c : m->ch) {
    // RunTick calls this on the row tick too, where the flag is used up without moving the pitch.
    // At speed 6 a slide therefore moves five times per row, whereas the volume slide below is
    // applied on all six ticks.
    if (c.fxFlags & 1) {
      c.fxFlags &= ~1;
    } else if (c.slide != 0 || (c.fxFlags & 2)) {
      int32_t p;
      bool moved = true;
      if (c.slide != 0) {
        p = c.outPeriod + c.slide;
      } else {
        p = c.outPeriod;
        if (p == c.portaTarget) {
          moved = false;
        } else if (p < c.portaTarget) {
          // Stopping exactly at the target keeps the slide from overshooting: from 388 towards 381
          // at speed 20 it lands on 381.
          p = std::min(p + c.portaSpeed, c.portaTarget);
        } else {
          p = std::max(p - c.portaSpeed, c.portaTarget);
        }
      }
      if (moved) {
        p = ClampPeriod(p);
        c.period = c.outPeriod = p;
        c.step = GlissStep(m, c, p);
      }
    } else if (c.arpeggio != 0) {
      // The tick counts down, so parameter 0x47 at speed 6 sounds +7, +4, 0, +7, +4, 0 semitones.
      // The shift of 8 yields the 0, and tick 0 comes last, so the row ends on the plain note.
      const int shift = (2 - m->tick % 3) * 4;
      const int index = std::min(NoteIndex(c.notePeriod) + ((c.arpeggio >> shift) & 15), 35);
      c.step = StepFor(m, kPeriods[c.finetune & 15][index]);
    } else if (c.vibActive != 0) {
      const int32_t p = ClampPeriod(c.period + ((Wave(c.vibWave, c.vibPos) * c.vibDepth) >> 7));
      c.vibPos = (c.vibPos + c.vibActive) & 63;
      c.outPeriod = p;
      c.step = StepFor(m, p);
    }
    c.volume = std::clamp(c.volume + c.volSlide, 0, 63);
    int32_t mix = c.volume;
    if (c.tremActive != 0) {
      // Tremolo changes only the mixed volume, so the channel's own volume is intact when the
      // effect ends.
      mix += (Wave(c.tremWave, c.tremPos) * c.tremDepth) >> 8;
      c.tremPos = (c.tremPos + c.tremActive) & 63;
    }
    mix = std::clamp(mix, 0, 63);
    if (c.cutCounter != 0 && --c.cutCounter == 0) c.volume = mix = 0;
    if (c.retrigCounter != 0 && --c.retrigCounter == 0) {
      if (c.sample != 0) c.pos = 0;
      c.retrigCounter = c.retrigInterval;
    }
    c.mixVolume = mix;
  }
}

void RunTick(ModuleState* m) {
  if (m->tick != 0) {
    m->tick--;
    TickEffects(m);
    return;
  }
  // The delay repeats the length of the row just played without reading notes, so effects
  // continue. EE2 at speed 6 makes that row last 18 ticks.
  if (m->patternDelay != 0) {
    m->patternDelay--;
    m->tick = m->speed - 1;
    TickEffects(m);
    return;
  }
  // These must be reset before the four channels run, since any of them may request a break; a
  // plain end of pattern then goes to row 0 of the next position.
  m->breakRow = 0;
  m->doBreak = 0;
  m->nextPos = -1;
  const int32_t pattern = std::min<int32_t>(m->order[std::clamp(m->songPos, 0, 127)], m->patternCount - 1);
  const PtNote* row = m->patterns + pattern * 256 + m->row * 4;
  for (int i = 0; i < 4; ++i) ProcessNote(m, m->ch[i], row[i]);
  if (!m->doBreak && (m->row + 1) % 64 != 0) {
    // The row is advanced as soon as it has been processed, so between rows the state already
    // names the row to be read next.
    m->row++;
  } else {
    int32_t pos = m->nextPos >= 0 ? m->nextPos : m->songPos + 1;
    if (pos >= m->songLength) {
      m->flags |= 8;
      m->songEndCount++;
      pos = 0;
    }
    m->songPos = pos;
    m->row = m->breakRow & 63;
  }
  m->tick = std::max(m->speed - 1, 0);
  TickEffects(m);
}

// One internal sample of the four channels: the left and right sums.
void MixOne(ModuleState* m, int32_t* left, int32_t* right) {
  int64_t a = 0, b = 0;
  for (PtChannel& c : m->ch) {
    if (c.pos < 0 || c.sample == 0) continue;
    const PtSample* s = &m->samples[c.sample];
    // A loop of at most 2 bytes counts as no loop, and the sample ends at its length.
    if (s->loopLength <= (2LL << kFix)) {
      if (c.pos >= s->length) {
        c.pos = -1;
        continue;
      }
    } else if (c.pos >= s->loopEnd) {
      // The remainder handles a step longer than the loop, which a single subtraction would not. A
      // pending sample takes over at this position, so the check below tests it against the new
      // sample's length.
      c.pos = s->loopStart + (c.pos - s->loopStart) % s->loopLength;
      if (c.pendingSample != 0) {
        c.sample = c.pendingSample;
        c.pendingSample = 0;
        s = &m->samples[c.sample];
      }
    }
    if (s->data == nullptr || c.pos >= s->length || c.pos < 0) {
      c.pos = -1;
      continue;
    }
    const int32_t v = s->data[c.pos >> kFix] * c.mixVolume;
    c.pos += c.step;
    a += static_cast<int64_t>(v) * c.pan;
    b += static_cast<int64_t>(v) * (255 - c.pan);
  }
  // Two channels at full volume give 2 * 127 * 63 * 255 >> 7 = 31878, which still fits 16 bits.
  a >>= 7;
  b >>= 7;
  if (m->filterOn) {
    float x = static_cast<float>(a), y = static_cast<float>(b);
    float* mm = m->mem;
    for (int section = 0; section < 2; ++section) {
      // Two equal sections run in series. Each keeps four values: the previous input and output of
      // the left side, then of the right.
      float* l = mm + 4 * section;
      const float ly = m->fa * (x + l[0]) + m->fb * l[1];
      l[0] = x;
      l[1] = ly;
      x = ly;
      const float ry = m->fa * (y + l[2]) + m->fb * l[3];
      l[2] = y;
      l[3] = ry;
      y = ry;
    }
    a = static_cast<int64_t>(x);
    b = static_cast<int64_t>(y);
  }
  *left = static_cast<int32_t>(std::clamp<int64_t>(a, -32768, 32767));
  *right = static_cast<int32_t>(std::clamp<int64_t>(b, -32768, 32767));
}

void Store(uint8_t* out, int bits, int64_t value) {
  if (bits == 16) {
    const int16_t v = static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
    std::memcpy(out, &v, 2);
  } else {
    out[0] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(value, -128, 127)));
  }
}

}  // namespace

size_t ModuleStateSize(const uint8_t* data, size_t size) {
  const int32_t patterns = PatternsNeeded(data, size);
  return patterns < 0 ? 0 : sizeof(ModuleState) + sizeof(PtNote) * 256 * static_cast<size_t>(patterns);
}

ModuleState* CreateModuleState(uint8_t* data, size_t size, uint32_t rate, bool owns_data) {
  const size_t bytes = ModuleStateSize(data, size);
  if (bytes == 0 || rate == 0) return nullptr;
  auto* m = static_cast<ModuleState*>(OSAlloc(bytes, 1));
  if (m == nullptr) return nullptr;
  // The notes lie in the same block behind the state, so one OSFree releases both. The samples
  // point into data, which must therefore live as long as the state; when null is returned, data
  // stays with the caller.
  m->patterns = reinterpret_cast<PtNote*>(reinterpret_cast<uint8_t*>(m) + sizeof(ModuleState));
  m->data = data;
  m->size = size;
  m->ownsData = owns_data;
  SetupModule(m, rate);
  return m;
}

void FreeModuleState(ModuleState* state) {
  if (state == nullptr) return;
  if (state->ownsData) OSFree(state->data);
  OSFree(state);
}

bool InitModule(ModuleState* state, uint32_t rate) {
  // The pattern array was sized for patternCount, and SetupModule would write past it if the
  // buffer now named more patterns.
  if (PatternsNeeded(state->data, state->size) != state->patternCount || rate == 0) return false;
  SetupModule(state, rate);
  return true;
}

void RenderModule(ModuleState* m, uint8_t* first, uint8_t* second, int stride, uint32_t frames, int, int bits,
                  int channels) {
  for (uint32_t f = 0; f < frames; ++f) {
    int64_t s1 = 0, s2 = 0;
    for (int k = 0; k < 2; ++k) {
      // A song that has ended with flag 1 set stops advancing, and the frames are filled with
      // silence.
      if (m->songEndCount != 0 && (m->flags & 1)) continue;
      if (m->sampleCounter >= m->samplesPerTick) {
        m->sampleCounter -= m->samplesPerTick;
        RunTick(m);
      }
      int32_t a, b;
      MixOne(m, &a, &b);
      m->sampleCounter++;
      if (channels == 2) {
        s1 += a;
        s2 += b;
      } else {
        s1 += a + b;
        s2 += a + b;
      }
    }
    // Without a buffer the song still advances, which skips ahead by the given number of frames.
    if (first == nullptr) continue;
    const int64_t mv = m->masterVolume;
    if (channels == 2) {
      // The shift by 9 divides by the two internal samples and by a master volume of 256, so full
      // volume gives their mean; 8 bits shift 8 further. Mono yields the sum of both sides, which
      // Store clips.
      Store(first, bits, bits == 16 ? (s1 * mv) >> 9 : (s1 * mv) >> 17);
      Store(second, bits, bits == 16 ? (s2 * mv) >> 9 : (s2 * mv) >> 17);
      second += stride;
    } else {
      Store(first, bits, bits == 16 ? ((s1 + s2) * mv) >> 10 : ((s1 + s2) * mv) >> 18);
    }
    first += stride;
  }
}

void RenderModuleFrames(ModuleState* state, uint8_t* buffer, uint32_t frames) {
  // A jump takes effect here, between two renders. Clearing tick and patternDelay makes the next
  // RunTick read the new row instead of finishing the old one.
  if (state->jumpPending) {
    state->songPos = std::clamp(state->jumpPos, 0, state->songLength - 1);
    state->row = state->jumpRow & 63;
    state->tick = 0;
    state->patternDelay = 0;
    state->jumpPending = 0;
  }
  RenderModule(state, buffer, buffer != nullptr ? buffer + 2 : nullptr, 4, frames, 1, 16, 2);
}

int32_t ModulePosition(ModuleState* state, int32_t mode, int32_t value) {
  switch (mode) {
    case 0:
      // The move is only recorded, so modes 1 and 2 report the old place until the next
      // RenderModuleFrames. A value of 200 is cut to 127 here and to the song's last position
      // there.
      state->jumpPending = 1;
      state->jumpPos = std::clamp(value, 0, 127);
      state->jumpRow = 0;
      return 0;
    case 1: return state->row;
    case 2: return state->songPos;
    default: return 0;
  }
}

bool CopyModuleJump(const ModuleState* from, ModuleState* to) {
  if (!from->jumpPending) return false;
  to->jumpPending = 1;
  to->jumpPos = from->jumpPos;
  to->jumpRow = from->jumpRow;
  return true;
}

ModuleState* CloneModuleHeader(ModuleState* state) {
  auto* copy = static_cast<ModuleState*>(OSAlloc(sizeof(ModuleState), 0));
  if (copy == nullptr) return nullptr;
  // Only the state itself is copied; patterns, samples and file buffer stay shared, so the
  // original must outlive the copy. From here on the original leaves the funk inversion to the
  // copy.
  std::memcpy(static_cast<void*>(copy), state, sizeof(ModuleState));
  copy->ownsData = false;
  copy->isClone = true;
  copy->copyWritesSamples = false;
  copy->origin = state;
  state->copyWritesSamples = true;
  return copy;
}

void FreeModuleClone(ModuleState* copy) {
  if (copy == nullptr) return;
  // Gives the funk inversion back to the original, which must still exist at this point.
  if (copy->origin != nullptr) copy->origin->copyWritesSamples = false;
  OSFree(copy);
}

ModuleChannelView GetModuleChannel(const ModuleState* m, int channel) {
  const PtChannel& c = m->ch[channel & 3];
  return {c.sample, c.period, c.outPeriod, c.volume, c.mixVolume, c.pos};
}

ModuleSongView GetModuleSong(const ModuleState* m) {
  return {m->songLength, m->patternCount, m->speed, m->tempo, m->samplesPerTick, m->flags, m->filterOn};
}

}  // namespace ov
