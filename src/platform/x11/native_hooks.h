// The native back end: decoders, fonts and video players the operating
// system itself would offer. This platform offers none, so every hook
// declines the file, does nothing or returns a fixed code; the callers
// select it by the "native" loader keyword or the platform kind of an
// object. (The image loader keeps its own three native hooks beside it.)
#pragma once

#include <cstdint>

namespace ov {

struct AppletInfo;
struct Display;
struct PlayerConfig;

// Anims: the open never recognises a file (0), so no anim gets the native
// kind and the other hooks are never reached.
void* NativeOpenAnim(const char* file_name, void* reader_out);
int32_t NativeLoadAnimFrame(void* decoder);
int32_t NativeGetAnimFrameDelay();
void NativeCloseAnim();

// Fonts: the start succeeds and nothing else is ever asked.
int32_t NativeFontsInit();
void NativeFontsShutdown();
void NativeCloseFont(void* font);
int32_t NativeTextExtent(void* font, const char* text, void* measure);
int32_t NativeRenderText();
int32_t NativeFontHasStyle();
void NativeScaleFont(void* font);
int32_t NativeGetKerning(void* font, uint32_t left, uint32_t right, int32_t size);

// Videos: the open fails with ERR_LOADVIDEO naming the file.
int32_t NativeOpenVideo(const char* file_name, void* open_out);
int32_t NativePlayVideo(void* video, void* playback);
void NativeStopVideo();
void NativePauseVideo();
void NativeResumeVideo();
int32_t NativeSeekVideo();
int32_t NativeGetVideoPosition();
const char* NativeGetVideoFormat();
int32_t NativeGetVideoFrames();
int32_t NativeGetVideoFrame();
void NativeSetVideoGeometry();
void NativeSetVideoVolume();
void NativeSuspendVideo(Display* display);
void NativeRestoreVideo(Display* display, void* saved_state);
// ERR_WRONGUSAGE.
int32_t NativeDumpVideo(void* arguments);
void NativeCloseVideo();

// Start-up and shutdown.
int32_t NativeAppletInfoHook(PlayerConfig* config, AppletInfo* info);
// Whether the user asked to stop loading the applet: never here.
int NativeAbortRequested(double progress);
void NativeShutdownHook();

}  // namespace ov
