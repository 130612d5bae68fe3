/*
 * Answers the native animation, font, video and application hooks with fixed results and keeps no
 * state between calls. Functions returning a pointer give null, and the numeric ones give 0,
 * except that opening or dumping a video returns an error code. The remaining hooks do nothing, so
 * they can be called in any order.
 */
#include "platform/x11/native_hooks.h"

#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

void* NativeOpenAnim(const char*, void*) { return nullptr; }
int32_t NativeLoadAnimFrame(void*) { return 0; }
int32_t NativeGetAnimFrameDelay() { return 0; }
void NativeCloseAnim() {}

int32_t NativeFontsInit() { return 0; }
void NativeFontsShutdown() {}
void NativeCloseFont(void*) {}
int32_t NativeTextExtent(void*, const char*, void*) { return 0; }
int32_t NativeRenderText() { return 0; }
int32_t NativeFontHasStyle() { return 0; }
void NativeScaleFont(void*) {}
int32_t NativeGetKerning(void*, uint32_t, uint32_t, int32_t) { return 0; }

int32_t NativeOpenVideo(const char* file_name, void*) {
  // The file name is recorded before the error is returned, with an empty string in place of null.
  SetErrorString(file_name != nullptr ? file_name : "");
  return ERR_LOADVIDEO;
}
int32_t NativePlayVideo(void*, void*) { return 0; }
void NativeStopVideo() {}
void NativePauseVideo() {}
void NativeResumeVideo() {}
int32_t NativeSeekVideo() { return 0; }
int32_t NativeGetVideoPosition() { return 0; }
const char* NativeGetVideoFormat() { return nullptr; }
int32_t NativeGetVideoFrames() { return 0; }
int32_t NativeGetVideoFrame() { return 0; }
void NativeSetVideoGeometry() {}
void NativeSetVideoVolume() {}
void NativeSuspendVideo(Display*) {}
void NativeRestoreVideo(Display*, void*) {}
int32_t NativeDumpVideo(void*) { return ERR_WRONGUSAGE; }
void NativeCloseVideo() {}

int32_t NativeAppletInfoHook(PlayerConfig*, AppletInfo*) { return 0; }
int NativeAbortRequested(double) { return 0; }
void NativeShutdownHook() {}

}  // namespace ov
