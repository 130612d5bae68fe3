// Musics on engine channels: a stream (class 1) fed through a double buffer
// of one second per half, refilled by a server thread when an audio adapter
// pulls the sound, or by a decode thread that the mixer asks when the
// inbuilt device plays it; and a Protracker module (class 2), rendered as
// it plays. Also the position clock of a stream through pauses and resumes.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct AudioChannel;
struct ModuleState;
struct MusicRecord;
struct SoundObject;

// Starts a music on a free channel. A stream starts at its source's
// position in pass `first_pass` of `passes` (0 without end). 0 or
// ERR_NOCHANNEL, ERR_OPENAUDIO, ERR_ALSAPCM, ERR_MEM, ERR_SEMAPHORE,
// ERR_THREAD, ERR_ALLOCCHANNEL, or the error of a custom stream's refill.
int32_t PlaySoundOnChannel(int32_t music_class, void* source, ObjectID owner, int32_t passes, int32_t first_pass,
                           int32_t volume, MusicRecord* music);
// Stops (pause 0) or pauses the first channel that plays the source; a
// pause answers the pass and frame at which playing resumes. A stop of a
// custom stream marks its queue for flushing. Always 0.
int32_t StopMusicChannel(int32_t music_class, void* source, int pause, int32_t* out_pass, uint32_t* out_position);
// A custom stream that was stopped or played out: its next play empties the
// queue, end marker included, and asks the script for data afresh.
void MarkStreamForFlush(SoundObject* sound);
// The stream stop of one channel; false when another thread is stopping
// it already (it has then finished when this returns).
bool StopStreamChannel(SoundObject* sound, int32_t index, int pause, int32_t* out_pass, uint32_t* out_position);
// The same for a channel whose release the caller has claimed already.
void StopClaimedStreamChannel(SoundObject* sound, int32_t index, int pause, int32_t* out_pass,
                              uint32_t* out_position);
void SetMusicChannelVolume(int32_t music_class, void* source, int32_t volume);
// Whether a channel plays the source (a stream's sound or a module).
bool ChannelPlaysMusicSource(const void* source);

// The mixer asks the decode thread for the half it has just left: true when
// the thread was told (or has nothing more to do), false when its lock was
// busy (ask again).
int RequestStreamRefill(AudioChannel* channel);

// A module's replay state is rendered by an audio thread while the script
// reads and moves its position: both go through these.
void RenderModuleLocked(ModuleState* state, uint8_t* buffer, uint32_t frames);
int32_t ModulePositionLocked(ModuleState* state, int32_t mode, int32_t value);
// A pending jump of the script-visible state handed to the private copy an
// inbuilt channel renders ahead: true when there was one.
bool TakeModuleJumpLocked(ModuleState* visible, ModuleState* render_copy);

}  // namespace ov
