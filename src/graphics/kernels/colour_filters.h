// Colour filter kernels behind the brush and layer filters: grey, invert,
// solarize, channel tables, modulate, sepia, monochrome, contrast stretch,
// colour replacement, colour-key masks and mixing of two pictures. Each
// changes pixels in place; the caller has locked and clipped the memory and
// picks the 32-bit or 16-bit member by bytes per pixel. Nothing here fails.
//
// Rectangles are a pointer to the top-left pixel, width, height and a row
// length in pixels. Pixels are read through the working layouts (0x00RRGGBB,
// RGB565) of their format; every 32-bit result built from channels has alpha 0.
#pragma once

#include <cstdint>

namespace ov {

// Intensity 0.587 G + 0.299 R + 0.114 B of 8-bit channels, each addition
// fused with its multiplication. The grey level is its integer part.
double Intensity(int32_t r, int32_t g, int32_t b);
int32_t GreyLevel(int32_t r, int32_t g, int32_t b);

// Mask bit cleared where (pixel AND compare_mask) equals the key, set
// elsewhere; the stored value is compared. compare_mask is 0xFFFFFF for
// formats 10 and 13 and ARGB arrays, 0xFFFFFF00 for formats 11 and 12.
void ColorKeyToMask32(const uint32_t* pixels, uint8_t* mask, int32_t width, int32_t height, int32_t mask_row_bytes,
                      uint32_t key, int32_t row_length, uint32_t compare_mask);
void ColorKeyToMask16(const uint16_t* pixels, uint8_t* mask, int32_t width, int32_t height, int32_t mask_row_bytes,
                      uint32_t key, int32_t row_length);

// The list holds {old, new} pairs ended by an old value of 0xFFFFFFFF. Pairs
// apply in order, each to what the earlier ones left.
void ReplaceColors32(int32_t width, int32_t height, const uint32_t* list, uint32_t* pixels, int32_t row_length,
                     uint32_t compare_mask);
void ReplaceColors16(int32_t width, int32_t height, const uint32_t* list, uint16_t* pixels, int32_t row_length);

void GrayscalePixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                       bool black_and_white);
void GrayscalePixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                       bool black_and_white);

// Every bit of the stored value inverted, a 32-bit pixel's alpha byte too.
void InvertPixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length);
void InvertPixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length);
void InvertBytes(uint8_t* bytes, int32_t row_count, int32_t row_bytes);

struct MixBuffers {
  const void* src_pixels;
  void* dst_pixels;
  const uint8_t* src_mask;  // or null: every pixel mixes
  int32_t first_mask_bit;
};

// Each destination channel d becomes s + (((d - s) * (255 - ratio)) >> 8).
void MixPixels32(const MixBuffers& buffers, int32_t width, int32_t height, int32_t ratio, int32_t format,
                 int32_t src_row_length, int32_t dst_row_length, int32_t mask_row_bytes);
void MixPixels16(const MixBuffers& buffers, int32_t width, int32_t height, int32_t ratio, int32_t format,
                 int32_t src_row_length, int32_t dst_row_length, int32_t mask_row_bytes);

void SolarizePixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t threshold);
void SolarizePixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t threshold);

enum ChannelLUTFlags : uint32_t { kLUTRed = 1, kLUTGreen = 2, kLUTBlue = 4 };

struct ChannelLUTParams {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t row_length;
  int32_t format;
  const uint8_t* red;  // 256 entries each
  const uint8_t* green;
  const uint8_t* blue;
  uint32_t flags;  // ChannelLUTFlags: which channels go through their table
};

void ApplyChannelLUT32(const ChannelLUTParams& params);
void ApplyChannelLUT16(const ChannelLUTParams& params);

struct ModulateParams {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t row_length;
  int32_t format;
  double lightness;  // percent; 100 keeps
  double saturation;
  double hue;
};

void ModulatePixels32(const ModulateParams& params);
void ModulatePixels16(const ModulateParams& params);

void SepiaPixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                   int32_t threshold);
void SepiaPixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                   int32_t threshold);

// White where the byte map (width x height bytes, rows without gaps) is not
// 0, else 0.
void MonochromePixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                        const uint8_t* byte_map);
void MonochromePixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                        const uint8_t* byte_map);

struct ContrastStretchParams {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t row_length;
  int32_t black_count;  // pixels allowed to end up black
  int32_t white_count;  // pixels allowed to end up white
  int32_t format;
  int32_t bytes_per_pixel;  // 2 or 4; any other leaves the pixels
};

void ContrastStretchPixels(const ContrastStretchParams& params);

struct HSL {
  double hue;  // 0 to 1
  double saturation;
  double lightness;
};

HSL RGBToHSL(int32_t r, int32_t g, int32_t b);

// Changes r, g, b (8-bit) by the percentages; 100, 100, 100 keeps the
// colour up to one step lost to truncation.
void ModulateRGB(int32_t& r, int32_t& g, int32_t& b, double hue, double saturation, double lightness);

}  // namespace ov
