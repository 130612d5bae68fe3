/*
 * Builds one property record per effect number at compile time and serves it through a
 * bounds-checked lookup, next to the table of script constants. Rows of number ranges give the
 * family and old-image policy, separate range lists give the yes/no properties, and the builder
 * merges both into an array indexed by effect number. All tables are constant, so a lookup needs
 * no set-up call. Adding or renumbering an effect means keeping rows, range lists and constants in
 * step by hand, as nothing here compares them.
 */
#include "fx/fx_effects.h"

#include <array>
#include <initializer_list>

namespace ov {

namespace {

using F = FxFamily;
using O = FxOldImage;

// Both ends are inclusive. Rows must not overlap: the builder applies them in order, so a later
// row would silently replace the record of an earlier one. A number that no row covers, such as
// 113, keeps a zeroed record with family None.
struct Row {
  int32_t first, last;
  F family;
  O oldImage;
};

// One row per range of numbers that share a family and an old-image policy.
// The gates' old-image policy differs per number and is set after the rows.
constexpr Row kRows[] = {
    {0, 6, F::HStripes, O::Never},
    {7, 13, F::VStripes, O::Never},
    {14, 18, F::HBlinds, O::Never},
    {19, 23, F::VBlinds, O::Never},
    {24, 27, F::Curtains, O::Never},
    {28, 28, F::Bars, O::Never},
    {29, 29, F::Quarters, O::Never},
    {30, 33, F::Reveals, O::Never},
    {34, 37, F::Lines, O::Never},
    {38, 46, F::Rectangles, O::Never},
    {47, 54, F::Scrolls, O::Never},
    {55, 69, F::StretchZoom, O::NotRealtime},
    {70, 71, F::HFlows, O::NotRealtime},
    {72, 73, F::VFlows, O::NotRealtime},
    {74, 77, F::Gates, O::Always},
    {78, 81, F::Pushes, O::Always},
    {82, 82, F::Puzzle, O::Never},
    {83, 83, F::Diagonal, O::Never},
    {84, 87, F::RollWallpaper, O::NotRealtime},
    {88, 96, F::RectanglesBack, O::Never},
    {97, 97, F::ClockWipe, O::NotRealtime},
    {98, 98, F::Star, O::NotRealtime},
    {99, 100, F::StrangePush, O::NotRealtime},
    {101, 104, F::Slides, O::Always},
    {105, 105, F::Spiral, O::Never},
    {106, 106, F::Swiss, O::Never},
    {107, 107, F::QuadRect, O::Never},
    {108, 109, F::Splits, O::Never},
    {110, 110, F::UpNDown, O::Never},
    {111, 112, F::Cards, O::Always},
    {114, 114, F::Sun, O::NotRealtime},
    {115, 115, F::Crossfade, O::Always},
    {116, 117, F::FadeBlend, O::NotRealtime},
    {118, 119, F::Zooms, O::Always},
    {120, 123, F::Crushes, O::Always},
    {124, 127, F::FlipCoins, O::Always},
    {128, 131, F::TurnDowns, O::Always},
    {132, 132, F::PixelZooms, O::NotRealtime},
    {133, 133, F::PixelZooms, O::Always},
    {134, 137, F::Water, O::NotRealtime},
    {138, 138, F::Strudel, O::NotRealtime},
    {139, 139, F::Dissolve, O::NotRealtime},
};

// Both ends are inclusive here too; a single number is written with equal ends, as {133, 133}.
struct Range {
  int32_t first, last;
};
// These are the numbers whose rows say Always, except the crossfade 115. PickRandomEffect relies
// on this list for its layer-safe draw, so a number left out here can come up for a layer.
constexpr Range kLayerUnsafe[] = {{74, 81}, {101, 104}, {111, 112}, {118, 131}, {133, 133}};
constexpr Range kSeekable[] = {{55, 81}, {84, 87}, {97, 104}, {111, 112}, {114, 139}};
constexpr Range kKeepsMask[] = {{47, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}};
// Matches kKeepsMask except for the scrolls 47..54, which use the mask themselves but are not
// forced into the real-time layer mode.
constexpr Range kReverseRealtime[] = {{55, 73}, {84, 87}, {99, 100}, {116, 117}, {132, 133}};
constexpr Range kBlends[] = {{115, 117}, {134, 138}};
// Every number listed here has NotRealtime as its old-image policy in kRows.
constexpr Range kVisibleOnGrab[] = {{97, 98}, {114, 114}, {116, 117}, {134, 139}};

// The array is taken by reference so that its length is deduced, and a list can grow without a
// count to update. For kLayerUnsafe, 75 matches {74, 81} at once, while 82 fails all five ranges
// and gives false.
template <size_t N>
constexpr bool InRanges(const Range (&ranges)[N], int32_t n) {
  for (const Range& r : ranges)
    if (n >= r.first && n <= r.last) return true;
  return false;
}

// Used to initialise a constexpr table, so a row reaching past 139 stops the build instead of
// writing outside the array. As an example, 99 becomes a StrangePush that is seekable through {97,
// 104}, keeps its mask and reverses in real time through {99, 100}, and has the other flags false.
constexpr std::array<FxEffectInfo, kFxEffectCount> BuildTable() {
  std::array<FxEffectInfo, kFxEffectCount> table{};
  for (const Row& row : kRows) {
    for (int32_t n = row.first; n <= row.last; ++n) {
      // Filled by position: the order of these calls must follow the members of FxEffectInfo,
      // since two swapped flags would still compile.
      table[n] = FxEffectInfo{row.family,
                              InRanges(kLayerUnsafe, n),
                              InRanges(kSeekable, n),
                              InRanges(kKeepsMask, n),
                              InRanges(kReverseRealtime, n),
                              InRanges(kBlends, n),
                              InRanges(kVisibleOnGrab, n),
                              row.oldImage};
    }
  }
  // The closing gates need the old picture only where they fold the layer's
  // own view.
  table[75].oldImage = O::RealtimeOnly;
  // Both overrides have to come after the loop, which has just written Always from the gates' row;
  // 74 and 76 keep that value.
  table[77].oldImage = O::RealtimeOnly;
  return table;
}

// Static storage keeps the pointers handed out by FxEffect valid for the whole run of the program.
constexpr std::array<FxEffectInfo, kFxEffectCount> kEffects = BuildTable();

// Names may share a number, as SCROLLLEFT and SCROLLWEST both give 47, so a number does not lead
// back to one name. The entries are not sorted by number, and the one with the null name must stay
// last as the end mark.
constexpr ConstantEntry kConstants[] = {
    {"HSTRIPES2", nullptr, 1}, {"HSTRIPES4", nullptr, 2}, {"HSTRIPES8", nullptr, 3},
    {"HSTRIPES16", nullptr, 4}, {"HSTRIPES32", nullptr, 5}, {"HSTRIPES64", nullptr, 6},
    {"VSTRIPES2", nullptr, 8}, {"VSTRIPES4", nullptr, 9}, {"VSTRIPES8", nullptr, 10},
    {"VSTRIPES16", nullptr, 11}, {"VSTRIPES32", nullptr, 12}, {"VSTRIPES64", nullptr, 13},
    {"HBLINDS8", nullptr, 14}, {"HBLINDS16", nullptr, 15}, {"HBLINDS32", nullptr, 16},
    {"HBLINDS64", nullptr, 17}, {"HBLINDS128", nullptr, 18},
    {"VBLINDS8", nullptr, 19}, {"VBLINDS16", nullptr, 20}, {"VBLINDS32", nullptr, 21},
    {"VBLINDS64", nullptr, 22}, {"VBLINDS128", nullptr, 23},
    {"HOPENCURTAIN", nullptr, 26}, {"VOPENCURTAIN", nullptr, 24}, {"HCLOSECURTAIN", nullptr, 27},
    {"VCLOSECURTAIN", nullptr, 25},
    {"REVEALLEFT", nullptr, 30}, {"REVEALRIGHT", nullptr, 31}, {"REVEALTOP", nullptr, 32},
    {"REVEALBOTTOM", nullptr, 33},
    {"BARS", nullptr, 28}, {"QUARTERS", nullptr, 29},
    {"HLINES2", nullptr, 35}, {"VLINES2", nullptr, 34}, {"HLINES", nullptr, 36}, {"VLINES", nullptr, 37},
    {"CROSSFADE", nullptr, 115}, {"RANDOMEFFECT", nullptr, 140}, {"FADE", nullptr, 116}, {"BLEND", nullptr, 117},
    {"RECTCENTER", nullptr, 38}, {"RECTNORTH", nullptr, 39}, {"RECTNORTHEAST", nullptr, 40},
    {"RECTEAST", nullptr, 41}, {"RECTSOUTHEAST", nullptr, 42}, {"RECTSOUTH", nullptr, 43},
    {"RECTSOUTHWEST", nullptr, 44}, {"RECTWEST", nullptr, 45}, {"RECTNORTHWEST", nullptr, 46},
    {"SCROLLLEFT", nullptr, 47}, {"SCROLLRIGHT", nullptr, 48}, {"SCROLLTOP", nullptr, 49},
    {"SCROLLBOTTOM", nullptr, 50},
    {"SCROLLWEST", nullptr, 47}, {"SCROLLEAST", nullptr, 48}, {"SCROLLNORTH", nullptr, 49},
    {"SCROLLSOUTH", nullptr, 50},
    {"SCROLLSOUTHWEST", nullptr, 53}, {"SCROLLSOUTHEAST", nullptr, 52}, {"SCROLLNORTHWEST", nullptr, 54},
    {"SCROLLNORTHEAST", nullptr, 51},
    {"STRETCHLEFT", nullptr, 55}, {"STRETCHRIGHT", nullptr, 56}, {"STRETCHTOP", nullptr, 57},
    {"STRETCHBOTTOM", nullptr, 58}, {"HSTRETCHCENTER", nullptr, 59}, {"VSTRETCHCENTER", nullptr, 60},
    {"ZOOMCENTER", nullptr, 61}, {"ZOOMNORTH", nullptr, 62}, {"ZOOMNORTHEAST", nullptr, 63},
    {"ZOOMEAST", nullptr, 64}, {"ZOOMSOUTHEAST", nullptr, 65}, {"ZOOMSOUTH", nullptr, 66},
    {"ZOOMSOUTHWEST", nullptr, 67}, {"ZOOMWEST", nullptr, 68}, {"ZOOMNORTHWEST", nullptr, 69},
    {"HFLOWTOP", nullptr, 70}, {"HFLOWBOTTOM", nullptr, 71}, {"VFLOWLEFT", nullptr, 72},
    {"VFLOWRIGHT", nullptr, 73},
    {"HOPENGATE", nullptr, 74}, {"HCLOSEGATE", nullptr, 75}, {"VOPENGATE", nullptr, 76},
    {"VCLOSEGATE", nullptr, 77},
    {"PUSHLEFT", nullptr, 78}, {"PUSHRIGHT", nullptr, 79}, {"PUSHTOP", nullptr, 80}, {"PUSHBOTTOM", nullptr, 81},
    {"PUZZLE", nullptr, 82}, {"DIAGONAL", nullptr, 83}, {"RANDOMPARAMETER", nullptr, -1},
    {"ROLLTOP", nullptr, 84}, {"WALLPAPERTOP", nullptr, 86},
    {"RECTBACKCENTER", nullptr, 88}, {"RECTBACKNORTH", nullptr, 89}, {"RECTBACKNORTHEAST", nullptr, 90},
    {"RECTBACKEAST", nullptr, 91}, {"RECTBACKSOUTHEAST", nullptr, 92}, {"RECTBACKSOUTH", nullptr, 93},
    {"RECTBACKSOUTHWEST", nullptr, 94}, {"RECTBACKWEST", nullptr, 95}, {"RECTBACKNORTHWEST", nullptr, 96},
    {"HSTRIPES", nullptr, 0}, {"VSTRIPES", nullptr, 7}, {"WALLPAPERLEFT", nullptr, 87}, {"ROLLLEFT", nullptr, 85},
    {"WATER1", nullptr, 134}, {"WATER2", nullptr, 135}, {"WATER3", nullptr, 136}, {"WATER4", nullptr, 137},
    {"STRUDEL", nullptr, 138}, {"DISSOLVE", nullptr, 139}, {"CLOCKWIPE", nullptr, 97}, {"STAR", nullptr, 98},
    {"HSTRANGEPUSH", nullptr, 99}, {"VSTRANGEPUSH", nullptr, 100},
    {"PIXELZOOM1", nullptr, 132}, {"PIXELZOOM2", nullptr, 133}, {"ZOOMIN", nullptr, 118},
    {"ZOOMOUT", nullptr, 119},
    {"CRUSHLEFT", nullptr, 120}, {"CRUSHRIGHT", nullptr, 121}, {"CRUSHTOP", nullptr, 122},
    {"CRUSHBOTTOM", nullptr, 123},
    {"VFLIPCOIN", nullptr, 124}, {"VLOWFLIPCOIN", nullptr, 125}, {"HFLIPCOIN", nullptr, 126},
    {"HLOWFLIPCOIN", nullptr, 127},
    {"SLIDELEFT", nullptr, 101}, {"SLIDERIGHT", nullptr, 102}, {"SLIDETOP", nullptr, 103},
    {"SLIDEBOTTOM", nullptr, 104},
    {"SPIRAL", nullptr, 105}, {"SWISS", nullptr, 106}, {"QUADRECT", nullptr, 107}, {"HSPLIT", nullptr, 108},
    {"VSPLIT", nullptr, 109}, {"UPNDOWN", nullptr, 110}, {"CARDTOP", nullptr, 111}, {"CARDBOTTOM", nullptr, 112},
    {"TURNDOWNTOP", nullptr, 128}, {"TURNDOWNBOTTOM", nullptr, 129}, {"TURNDOWNLEFT", nullptr, 130},
    {"TURNDOWNRIGHT", nullptr, 131},
    {"SUN", nullptr, 114},
    {nullptr, nullptr, 0},
};

}  // namespace

const FxEffectInfo* FxEffect(int32_t effect) {
  // Testing before indexing makes RANDOMEFFECT (140) and RANDOMPARAMETER (-1) give null, so a
  // random request must be resolved to a real number before its properties are looked up.
  if (effect < 0 || effect >= kFxEffectCount || effect == kFxUnnamedEffect) return nullptr;
  return &kEffects[static_cast<size_t>(effect)];
}

// The span includes the end mark, so its size is one more than the number of named constants.
std::span<const ConstantEntry> FxConstants() { return kConstants; }

}  // namespace ov
