// The inbuilt audio device: one non-blocking ALSA PCM per playing channel
// and one mixer thread that writes whatever each PCM accepts, scales by the
// channel's volume, detects ends, posts the engine's audio events and keeps
// a module's script-visible position in step with the sound card. Combining
// the channels is left to the ALSA device.
#pragma once

#include <cstdint>

namespace ov {

struct AudioChannel;
struct SampleBuffer;
struct OSMutex;
struct snd_pcm_t;

// The channel lock (recursive): held by the mixer for a walk of the table
// and by everything that closes a channel's PCM. The stream-seek lock: held
// while a stream's source is rewound.
int32_t NewMixerLocks();
void FreeMixerLocks();
OSMutex* ChannelLock();
OSMutex* StreamSeekLock();

// 0 when running (or already); ERR_OPENAUDIO without libasound; ERR_THREAD.
int32_t StartAudioThread();
void StopAudioThread();
bool AudioThreadRunning();

struct PcmFormat {
  uint32_t bits;
  uint32_t frameBytes;
  uint32_t channels;
  uint32_t flags;  // SampleFlags
};
// The ALSA sample format for PCM data with these properties; the byte order
// follows the data's own flag, never an assumption about the host.
int AlsaFormatFor(const PcmFormat& format);

// 0, ERR_MEM or ERR_ALSAPCM with the failing step (1..8) as error number.
// `can_pause` (may be null): whether the configured PCM can pause.
int32_t SetupPCM(snd_pcm_t* pcm, const PcmFormat& format, uint32_t rate, uint32_t* buffer_frames,
                 bool* can_pause = nullptr);
// Opens a non-blocking playback PCM and configures and prepares it. 0,
// ERR_OPENAUDIO or ERR_ALSAPCM; nothing is left open on failure. The
// stream the player closed last stands until then (see CloseChannelPCM).
int32_t OpenConfiguredPCM(const char* device, const PcmFormat& format, uint32_t rate, snd_pcm_t** out,
                          uint32_t* buffer_frames, bool* can_pause = nullptr);

int32_t OpenSampleChannelPCM(SampleBuffer* buffer, int32_t index, uint32_t pitch);
int32_t OpenModuleChannelPCM(int32_t index);
void CloseModuleChannelPCM(int32_t index);
// Under the channel lock: drops the PCM, and frees the channel unless the
// caller frees it later itself. The PCM stands, silent, until the next one
// is opened beside it, or the mixer stops: a sound server without any of the
// player's streams plays a new one's sound only seconds later.
void CloseChannelPCM(AudioChannel* channel, bool free_channel = true);
// Closes the PCM that stands (the mixer's stop).
void CloseStandingPCM();
// Loop timers of a channel that is going away are cancelled with it.
void CancelChannelTimers(AudioChannel* channel);

inline constexpr uint32_t kMixerScratchFrames = 96000;
// Frames written, or a negative ALSA error. Volume 64 hands the data over
// as it is; other volumes scale at most kMixerScratchFrames frames into the
// scratch buffer (kMixerScratchFrames x 4 bytes).
long WritePCMFrames(snd_pcm_t* pcm, const uint8_t* data, uint32_t frames, int32_t volume, int32_t code,
                    uint32_t flags, uint8_t* scratch);
// Scales frames in place of a copy: the conversion of WritePCMFrames.
void ScalePCMFrames(const uint8_t* data, uint32_t frames, int32_t volume, int32_t code, uint32_t flags,
                    uint8_t* out);

// Under the channel lock: writes as much of `frames` frames as the PCM
// takes, never more than a buffer (plus a twentieth) ahead of real time
// since its first write; the frames written, 0 when it is full or failed.
uint32_t WriteSome(AudioChannel* channel, const uint8_t* data, uint32_t frames, int32_t code, uint32_t flags,
                   uint8_t* scratch);

bool IsPCMDrained(AudioChannel* channel);
// Frames written to the channel's PCM that have not sounded yet: the most
// of what the device says, what its buffer holds, and what a device playing
// in real time since the first write would still hold.
long PCMDelayFrames(AudioChannel* channel);
// Under the channel lock: what waits in the PCM is dropped unplayed and the
// PCM is ready for new frames, which it plays from their first write on.
void DropChannelPCM(AudioChannel* channel);
// Under the channel lock: a PCM that can pause holds still, what waits in it
// kept (one that does not run counts as held); false when it cannot
// (nothing changed then).
bool PauseChannelPCM(AudioChannel* channel);
// Under the channel lock: a PCM held by PauseChannelPCM plays on.
void UnpauseChannelPCM(AudioChannel* channel);
void RecoverPCM(AudioChannel* channel, long error);
// Under the channel lock: a video's PCM is made anew by the mixer after its
// pass (see RenewVideoPCMs), beside the old one, whose sound goes with it.
void RenewVideoPCM(AudioChannel* channel);
// Under the channel lock: a held video PCM whose sound must never be heard
// (the video was sought away from its place while paused) drops it at
// once and is made anew; nothing plays on it again, whether the video
// resumes before the new one stands or after.
void DropHeldVideoPCM(AudioChannel* channel);

// One walk of the channel table, as the mixer thread makes it: answers
// whether a channel was busy enough that the thread should not sleep.
// Tests and the benchmark drive it over a simulated device.
bool MixerPass(uint8_t* scratch);
// The timer walk after each pass: due loop events are posted.
void MixerTimerPass();
// After each pass: a video's PCM that ran dry (an underrun) or held the
// sound of a place sought away from while paused is replaced by a new one,
// the channel's spare at once (or one opened while the old one still
// stands, where it has none), and the old one is made ready again beside it
// as the next spare. A sound server that lost the player's only stream
// (PulseAudio's prepare makes a new one) mixes far ahead of a sink that
// nobody asks for a short latency and plays a stream made then a second or
// two late; and one that opens a stream waits for the sound server, up to a
// second on a busy machine.
void RenewVideoPCMs();

// The real-time signal of loop timers only wakes the main loop; installed
// when nothing handles that signal yet.
int AudioLoopSignal();
void InstallAudioLoopSignalHandler();

}  // namespace ov
