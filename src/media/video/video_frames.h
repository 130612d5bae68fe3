// How a decoded video picture becomes pixels on a display: conversion of
// the decoder's YUV 4:2:0 planes or ARGB words into a picture entry at the
// output size, snapshots at source size, and the hand-off of a picture to
// its display (drawn at once on the main thread, or queued for it).
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;
struct Display;
struct PictureEntry;
struct VideoObject;

void ConvertDecodedFrame(PictureEntry* entry, VideoObject* v, bool may_take_buffer);
void ScaleARGBFrame(VideoObject* v, const uint32_t* source, int32_t source_row, uint32_t* dest, int32_t dest_row);
// Scales ARGB words with the video's scale tables (made for the new size).
void ScaleARGBPixels(VideoObject* v, const uint32_t* source, int32_t source_width, int32_t source_height,
                     int32_t source_row, uint32_t* dest, int32_t width, int32_t height, int32_t dest_row,
                     int32_t smooth);
void ConvertYUVFrame(uint8_t* const* planes, const int32_t* pitches, void* dest, int32_t source_width,
                     int32_t source_height, int32_t output_width, int32_t output_height, int32_t dest_row,
                     int32_t format, int32_t bytes_per_pixel, bool smooth, VideoObject* v);
void SnapshotDecodedFrame(VideoObject* v, uint32_t* buffer, int32_t* pitch);
// `from_refresh` false: on the main thread a direct video is drawn at once.
// From the refresh thread the frame is queued only while the video's frame
// generation is still `generation`.
void QueueVideoFrame(Display* display, const PictureEntry* entry, VideoObject* v, bool from_refresh,
                     uint32_t generation = 0);
void RemoveQueuedVideoFrames(VideoObject* v, Display* display, bool lock);
// A seek: the video's frames queued on the display go, and so does one that
// the refresh thread is about to queue (a new frame generation begins).
void EndVideoFrameGeneration(VideoObject* v, Display* display);
// A frame bitmap of the video that the main thread is done with: kept for
// the video's next frames, or deleted when enough are kept.
void RecycleVideoFrame(VideoObject* v, BitmapHandle* frame);
void FreeSpareVideoFrames(VideoObject* v);

struct ClippedVideoRect {
  int32_t sourceX, sourceY, x, y, width, height;
};
// The rectangle (x, y, width x height) clipped against a display of the
// given size; width or height below 1 when nothing is visible.
ClippedVideoRect ClipVideoRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t display_width,
                               int32_t display_height);

// ARGB words into pixels of a format 0 to 12 (13 and above write nothing).
void ConvertARGBPixels(const uint32_t* source, void* dest, int32_t width, int32_t height, int32_t source_row,
                       int32_t dest_row, int32_t format);

}  // namespace ov
