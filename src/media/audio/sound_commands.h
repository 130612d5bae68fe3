// The handlers of the sound group's commands, registered by its opener:
// the sample half and the music half.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Samples.
int32_t SndFreeSample(VMState* L);
int32_t SndLoadSample(VMState* L);
int32_t SndIsSound(VMState* L);
int32_t SndWaitSampleEnd(VMState* L);
int32_t SndIsSamplePlaying(VMState* L);
int32_t SndSetVolume(VMState* L);
int32_t SndSetPitch(VMState* L);
int32_t SndSetPanning(VMState* L);
int32_t SndStopSample(VMState* L);
int32_t SndPlaySample(VMState* L);
int32_t SndSetMasterVolume(VMState* L);
int32_t SndIsSample(VMState* L);
int32_t SndCreateSample(VMState* L);
int32_t SndSaveSample(VMState* L);
int32_t SndGetSampleData(VMState* L);
int32_t SndMixSample(VMState* L);
int32_t SndCopySample(VMState* L);
int32_t SndInsertSample(VMState* L);

// Musics and modules.
int32_t SndGetPatternPosition(VMState* L);
int32_t SndGetSongPosition(VMState* L);
int32_t SndPlaySubsong(VMState* L);
int32_t SndWaitPatternPosition(VMState* L);
int32_t SndWaitSongPosition(VMState* L);
int32_t SndOpenMusic(VMState* L);
int32_t SndCloseMusic(VMState* L);
int32_t SndPlayMusic(VMState* L);
int32_t SndStopMusic(VMState* L);
int32_t SndPauseMusic(VMState* L);
int32_t SndResumeMusic(VMState* L);
int32_t SndSeekMusic(VMState* L);
int32_t SndSetMusicVolume(VMState* L);
int32_t SndIsMusic(VMState* L);
int32_t SndIsMusicPlaying(VMState* L);
int32_t SndCreateMusic(VMState* L);
int32_t SndFillMusicBuffer(VMState* L);
int32_t SndFlushMusicBuffer(VMState* L);

// Stops every playing music (shutdown) and frees every music.
void StopAllMusics(VMState* L);
void FreeAllMusics(VMState* L);

// One pass of the event pump, then a 10 ms sleep: the wait of the waiting
// commands. True with *result set when the wait must end.
bool PumpWhileWaiting(VMState* L, int32_t* result);

}  // namespace ov
