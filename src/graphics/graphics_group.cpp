/*
 * Registers the "graphics" command group with its constants and implements the colour and
 * frame-rate commands. Other subsystems first add their command tables and closers; opening then
 * joins those tables with the group's own, registers the result and hands over the object lists
 * for clip regions, async draws and pointers. Closing runs the closers before it frees clip
 * regions and pointers. The frame limit, the added tables and the callbacks are file-level state
 * shared by all VM states, and the commands reach their arguments and results through the VM
 * stack.
 */
#include "graphics/graphics_group.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "graphics/async_draw.h"
#include "graphics/attribute_query.h"
#include "graphics/clip_regions.h"
#include "graphics/geometry.h"
#include "graphics/pointer_images.h"
#include "graphics/soft_pixel_bitmap.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int32_t kDefaultFPS = 60;
// Stays at 1 or above: it is written only with the default or by SetFPSLimitFromNumber, which
// refuses anything lower.
int32_t g_fps_limit = kDefaultFPS;

// Only the addresses of added tables are kept, and they are read again at every open, so the
// tables must stay alive.
std::vector<const CommandEntry*> g_added_commands;
// Run in the order they were added; the list survives closing, so a reopened library has the same
// closers.
std::vector<void (*)(VMState*)> g_closers;
// Null until set; it is handed to FreeAllClipRegions when the library closes.
void (*g_detach_clip_region)(const ClipRegion*) = nullptr;
// The table registered under "graphics": the group's own commands, then the
// added ones, ended by an empty entry. It must outlive the registration.
std::vector<CommandEntry> g_registered;

// 12-bit colours 0xRGB, each digit d standing for the byte d x 17.
constexpr std::array<uint16_t, 246> kRandomColours = {
    0xccc, 0x000, 0xfff, 0x888, 0xa20, 0xd50, 0xeb0, 0x080, 0x6b0, 0x170, 0x5bc, 0x367, 0x07b, 0x048, 0xe88,
    0xb55, 0xe72, 0xc64, 0x820, 0xfb7, 0x90f, 0x60c, 0xb70, 0x950, 0xfa5, 0xd84, 0x9b9, 0x686, 0x4a7, 0x175,
    0x333, 0xeee, 0x666, 0x000, 0x777, 0x240, 0x620, 0x510, 0x750, 0x540, 0x350, 0x030, 0x256, 0x133, 0x035,
    0x024, 0x744, 0x522, 0x731, 0x632, 0x410, 0x753, 0x407, 0x306, 0x530, 0x420, 0x752, 0x642, 0x454, 0x343,
    0x253, 0x032, 0x111, 0x777, 0xff0, 0xee0, 0xdd0, 0xcc0, 0xbb0, 0xaa0, 0x990, 0x880, 0x770, 0x660, 0x550,
    0x440, 0x330, 0x220, 0x110, 0xf00, 0xe00, 0xd00, 0xc00, 0xb00, 0xa00, 0x900, 0x800, 0x700, 0x600, 0x500,
    0x400, 0x300, 0x200, 0x0f0, 0x0e0, 0x0d0, 0x0c0, 0x0b0, 0x0a0, 0x090, 0x080, 0x070, 0x060, 0x050, 0x040,
    0x030, 0x020, 0x010, 0x00f, 0x00e, 0x00d, 0x00c, 0x00b, 0x00a, 0x009, 0x008, 0x007, 0x006, 0x005, 0x004,
    0x003, 0x002, 0x0ff, 0x0ee, 0x0dd, 0x0cc, 0x0bb, 0x0aa, 0x099, 0x088, 0x077, 0x066, 0x055, 0x044, 0x033,
    0x022, 0x011, 0xf0f, 0xe0e, 0xd0d, 0xc0c, 0xb0b, 0xa0a, 0x909, 0x808, 0x707, 0x606, 0x505, 0x404, 0x303,
    0x202, 0x101, 0xfff, 0xffe, 0xffd, 0xffc, 0xffb, 0xffa, 0xff9, 0xff8, 0xff7, 0xff6, 0xff5, 0xff4, 0xff3,
    0xff2, 0xff1, 0xff0, 0xfff, 0xeee, 0xddd, 0xccc, 0xbbb, 0xaaa, 0x999, 0x888, 0x777, 0x666, 0x555, 0x444,
    0x333, 0x222, 0x111, 0xf77, 0xf87, 0xfa7, 0xfb7, 0xfc7, 0xfd7, 0xff7, 0xef7, 0xdf7, 0xbf7, 0xaf7, 0x9f7,
    0x8f7, 0x7f8, 0x7f9, 0x7fa, 0x7fc, 0x7fd, 0x7fe, 0x7ef, 0x7df, 0x7cf, 0x7bf, 0x79f, 0x78f, 0x77f, 0x97f,
    0xa7f, 0xb7f, 0xc7f, 0xe7f, 0xf7f, 0xf00, 0xf20, 0xf50, 0xf70, 0xfa0, 0xfc0, 0xfe0, 0xdf0, 0xbf0, 0x8f0,
    0x6f0, 0x3f0, 0x1f0, 0x0f1, 0x0f4, 0x0f6, 0x0f9, 0x0fb, 0x0fd, 0x0ef, 0x0bf, 0x09f, 0x07f, 0x04f, 0x02f,
    0x00f, 0x30f, 0x50f, 0x80f, 0xa0f, 0xc0f};

// ---- commands ---------------------------------------------------------------

int32_t Red(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Red lies in bits 16 to 23, above green and blue: 0x804020 gives 128. The mask drops any alpha
  // above it.
  VMPushNumber(L, (ColourArg(L, 1) >> 16) & 255);
  return 1;
}

int32_t Green(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VMPushNumber(L, (ColourArg(L, 1) >> 8) & 255);
  // For 0x804020 this gives 64.
  return 1;
}

int32_t Blue(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Blue is the lowest byte, so no shift is needed: 0x804020 gives 32.
  VMPushNumber(L, ColourArg(L, 1) & 255);
  return 1;
}

int32_t RGB(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  // The parts are made unsigned so that the shifts below are well defined for any input.
  const auto r = static_cast<uint32_t>(CheckArgInteger(L, 1));
  const auto g = static_cast<uint32_t>(CheckArgInteger(L, 2));
  const auto b = static_cast<uint32_t>(CheckArgInteger(L, 3));
  // The parts are joined without masking, so each must lie in 0 to 255 to stay within its own
  // byte. RGB(255, 128, 0) gives 0xFF8000 = 16744448.
  VMPushNumber(L, static_cast<int32_t>((r << 16) | (g << 8) | b));
  return 1;
}

int32_t ARGB(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const auto a = static_cast<uint32_t>(CheckArgInteger(L, 1));
  const auto c = static_cast<uint32_t>(CheckArgInteger(L, 2));
  // The alpha is ORed over the colour, so the colour needs a clear top byte for the result to
  // carry exactly this alpha: 128 with 0xFF0000 gives 0x80FF0000.
  VMPushNumber(L, (a << 24) | c);
  return 1;
}

int32_t MixRGB(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const uint32_t c1 = ColourArg(L, 1);
  const uint32_t c2 = ColourArg(L, 2);
  // The fraction is cut before the range test, so 255.9 still counts as 255 and -0.5 as 0.
  const double ratio = std::trunc(GetNumberOrPercentArg(L, 3, 255, true, nullptr));
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well and
  // never reaches the integer cast below. The error code is returned in the place of the result
  // count.
  if (!(ratio >= 0 && ratio <= 255)) return ERR_WRONGUSAGE;
  VMPushNumber(L, MixColors(c1, c2, static_cast<int32_t>(ratio)));
  return 1;
}

int32_t GetRealColor(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Answers with the colour as the default depth can hold it; RealColorAtDepth does the rounding.
  VMPushNumber(L, RealColorAtDepth(ColourArg(L, 1), OSGetDefaultDepth()));
  return 1;
}

int32_t GetRandomColor(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // drand48 yields values from 0 up to but not including 1, so the index falls in 0 to 245.
  // Colours that stand in the table more than once, such as 0xfff, come up more often.
  VMPushNumber(L, RandomColorAt(static_cast<int32_t>(drand48() * kRandomColours.size())));
  return 1;
}

int32_t SetFPSLimit(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Goes through the same setter as callers outside the group, so an unusable number selects the
  // default instead of raising an error here.
  SetFPSLimitFromNumber(CheckArgNumber(L, 1));
  return 0;
}

int32_t GetFPSLimitCmd(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  // Reports the limit in force, which can differ from the number a script passed in: after
  // SetFPSLimit(0) it is 60.
  VMPushNumber(L, g_fps_limit);
  return 1;
}

// This table has no closing empty entry, because BuildRegisteredTable copies it by its bounds and
// adds the end mark after the last added table. A new command only needs a line here.
constexpr CommandEntry kOwnCommands[] = {
    {"Red", Red},
    {"Green", Green},
    {"Blue", Blue},
    {"RGB", RGB},
    {"ARGB", ARGB},
    {"MixRGB", MixRGB},
    {"GetRealColor", GetRealColor},
    {"GetRandomColor", GetRandomColor},
    {"SetFPSLimit", SetFPSLimit},
    {"GetFPSLimit", GetFPSLimitCmd},
    {"GetAttribute", GetAttributeCmd},
    {"AsyncDrawFrame", AsyncDrawFrameCmd},
    {"CancelAsyncDraw", CancelAsyncDrawCmd},
    {"FinishAsyncDraw", FinishAsyncDrawCmd},
};

// Scripts see these numbers, and the C++ side compares against its own copies, so the two must
// agree: the special coordinates and KEEPASPRAT with geometry.h, LINEAR, RADIAL and CONICAL with
// GradientType, MASK and ALPHACHANNEL with the output modes 28 and 30. Some values are shared on
// purpose of context, as SHAPE and MASK are both 28. The null name ends the list.
constexpr ConstantEntry kConstants[] = {
    // Special coordinates.
    {"CENTER", nullptr, -100000}, {"LEFT", nullptr, -90000}, {"RIGHT", nullptr, -80000},
    {"TOP", nullptr, -70000}, {"BOTTOM", nullptr, -60000}, {"LEFTOUT", nullptr, -50000},
    {"RIGHTOUT", nullptr, -40000}, {"TOPOUT", nullptr, -30000}, {"BOTTOMOUT", nullptr, -20000},
    {"USELAYERPOSITION", nullptr, 100000}, {"KEEPASPRAT", nullptr, 100000},
    // Object and layer kinds.
    {"BGPIC", nullptr, 1}, {"BRUSH", nullptr, 3}, {"ANIM", nullptr, 4}, {"TEXTOBJECT", nullptr, 8},
    {"TEXTOUT", nullptr, 9}, {"UNDO", nullptr, 10}, {"PRINT", nullptr, 11}, {"BRUSHPART", nullptr, 12},
    {"BGPICPART", nullptr, 13}, {"DISPLAY", nullptr, 21}, {"LAYER", nullptr, 22}, {"HIDEBRUSH", nullptr, 23},
    {"INSERTBRUSH", nullptr, 24}, {"HIDELAYER", nullptr, 25}, {"REMOVELAYER", nullptr, 26},
    {"SHAPE", nullptr, 28}, {"MASK", nullptr, 28}, {"NEXTFRAME", nullptr, 29}, {"ALPHACHANNEL", nullptr, 30},
    {"SPRITE", nullptr, 32}, {"NEXTFRAME2", nullptr, 34}, {"CLIPREGION", nullptr, 35}, {"POINTER", nullptr, 36},
    {"ASYNCDRAW", nullptr, 37}, {"DOUBLEBUFFER", nullptr, 38}, {"MEMORY", nullptr, 39},
    {"EVENTHANDLER", nullptr, 40}, {"INTERVAL", nullptr, 41}, {"TIMEOUT", nullptr, 42}, {"FONT", nullptr, 43},
    {"FILE", nullptr, 44}, {"DIRECTORY", nullptr, 45}, {"BRUSH_VS_BOX", nullptr, 46},
    {"LAYER_VS_BOX", nullptr, 47}, {"SPRITE_VS_BOX", nullptr, 48}, {"VECTORPATH", nullptr, 49},
    {"VIDEO", nullptr, 50}, {"MOVELIST", nullptr, 51}, {"ANIMSTREAM", nullptr, 52}, {"TIMER", nullptr, 53},
    {"CLIENT", nullptr, 54}, {"SERVER", nullptr, 55}, {"UDPOBJECT", nullptr, 56}, {"MENU", nullptr, 57},
    // Attributes of GetAttribute.
    {"ATTRWIDTH", nullptr, 0}, {"ATTRHEIGHT", nullptr, 1}, {"ATTRMAXWIDTH", nullptr, 2},
    {"ATTRMAXHEIGHT", nullptr, 3}, {"ATTRBGPIC", nullptr, 4}, {"ATTRTRANSPARENTCOLOR", nullptr, 5},
    {"ATTRLAYERS", nullptr, 6}, {"ATTRXPOS", nullptr, 7}, {"ATTRYPOS", nullptr, 8}, {"ATTRTYPE", nullptr, 9},
    {"ATTRVISIBLE", nullptr, 10}, {"ATTRNUMFRAMES", nullptr, 11}, {"ATTRCURFRAME", nullptr, 12},
    {"ATTRLAYERID", nullptr, 13}, {"ATTRDURATION", nullptr, 14}, {"ATTRPITCH", nullptr, 15},
    {"ATTRHASMASK", nullptr, 16}, {"ATTRHASALPHA", nullptr, 17}, {"ATTRPOSITION", nullptr, 18},
    {"ATTRFORMAT", nullptr, 19}, {"ATTRBITRATE", nullptr, 20}, {"ATTRCURSORX", nullptr, 21},
    {"ATTRCURSORY", nullptr, 22}, {"ATTRONSCREEN", nullptr, 23}, {"ATTRBORDERLEFT", nullptr, 24},
    {"ATTRBORDERTOP", nullptr, 25}, {"ATTRBORDERRIGHT", nullptr, 26}, {"ATTRBORDERBOTTOM", nullptr, 27},
    {"ATTRHOSTWIDTH", nullptr, 28}, {"ATTRHOSTHEIGHT", nullptr, 29}, {"ATTRFONTASCENDER", nullptr, 30},
    {"ATTRFONTDESCENDER", nullptr, 31}, {"ATTRFONTNAME", nullptr, 32}, {"ATTRFONTSIZE", nullptr, 33},
    {"ATTRFONTSCALABLE", nullptr, 34}, {"ATTRFONTAA", nullptr, 35}, {"ATTRTEXT", nullptr, 36},
    {"ATTRFRAMEDELAY", nullptr, 37}, {"ATTRPOINTER", nullptr, 38}, {"ATTRCLIPREGION", nullptr, 39},
    {"ATTRSTATE", nullptr, 40}, {"ATTRACTIVE", nullptr, 41}, {"ATTRMODE", nullptr, 42},
    {"ATTRSCALEMODE", nullptr, 43}, {"ATTRSCALEWIDTH", nullptr, 44}, {"ATTRSCALEHEIGHT", nullptr, 45},
    {"ATTRBORDERLESS", nullptr, 46}, {"ATTRFIXED", nullptr, 47}, {"ATTRSIZEABLE", nullptr, 48},
    {"ATTRNOHIDE", nullptr, 49}, {"ATTRNOMODESWITCH", nullptr, 50}, {"ATTRTITLE", nullptr, 51},
    {"ATTRMARGINLEFT", nullptr, 52}, {"ATTRMARGINRIGHT", nullptr, 53}, {"ATTROUTPUTDEVICE", nullptr, 54},
    {"ATTRDOUBLEBUFFER", nullptr, 55}, {"ATTRHOSTDEPTH", nullptr, 56}, {"ATTRSIZE", nullptr, 57},
    {"ATTRFUNCTION", nullptr, 58}, {"ATTRUSERDATA", nullptr, 59}, {"ATTRCOUNT", nullptr, 60},
    {"ATTRNOCLOSE", nullptr, 61}, {"ATTRGROUP", nullptr, 62}, {"ATTRMASKMODE", nullptr, 63},
    {"ATTRALPHAINTENSITY", nullptr, 64}, {"ATTRRAWXPOS", nullptr, 65}, {"ATTRRAWYPOS", nullptr, 66},
    {"ATTRRAWWIDTH", nullptr, 67}, {"ATTRRAWHEIGHT", nullptr, 68}, {"ATTRLAYERSON", nullptr, 69},
    {"ATTRORIENTATION", nullptr, 70}, {"ATTRKEYBOARD", nullptr, 71}, {"ATTRCANSEEK", nullptr, 72},
    {"ATTRHARDWARE", nullptr, 73}, {"ATTRZPOS", nullptr, 74}, {"ATTRDRIVER", nullptr, 75},
    {"ATTRPUBSCREEN", nullptr, 76}, {"ATTRDENSITY", nullptr, 77}, {"ATTRXDPI", nullptr, 78},
    {"ATTRYDPI", nullptr, 79}, {"ATTRNUMSUBSONGS", nullptr, 80}, {"ATTRCURSUBSONG", nullptr, 81},
    {"ATTRID", nullptr, 82}, {"ATTRPLAYING", nullptr, 83}, {"ATTRPAUSED", nullptr, 84},
    {"ATTRDISPLAY", nullptr, 85}, {"ATTRMONITOR", nullptr, 86}, {"ATTRADAPTER", nullptr, 87},
    {"ATTRMENU", nullptr, 88}, {"ATTRHOSTMONITORS", nullptr, 89}, {"ATTRXSERVER", nullptr, 90},
    {"ATTRLOADER", nullptr, 91},
    // Speeds.
    {"NORMALSPEED", nullptr, -1}, {"FASTSPEED", nullptr, -2}, {"SLOWSPEED", nullptr, -3},
    {"DEFAULTSPEED", nullptr, -4},
    // No colour.
    {"NOTRANSPARENCY", nullptr, 4294967295.0}, {"NOCOLOR", nullptr, 4294967295.0}, {"NONE", nullptr, -1},
    // Snapshots.
    {"SNAPWINDOW", nullptr, 0}, {"SNAPDISPLAY", nullptr, 1}, {"SNAPDESKTOP", nullptr, 2},
    // Image and anim formats.
    {"IMGFMT_BMP", nullptr, 0}, {"IMGFMT_PNG", nullptr, 1}, {"IMGFMT_JPEG", nullptr, 2},
    {"IMGFMT_GIF", nullptr, 3}, {"IMGFMT_ILBM", nullptr, 4}, {"ANMFMT_GIF", nullptr, 0},
    {"ANMFMT_MJPEG", nullptr, 1},
    // Pointers.
    {"STDPTR_SYSTEM", nullptr, STDPTR_SYSTEM}, {"STDPTR_BUSY", nullptr, STDPTR_BUSY},
    {"STDPTR_CUSTOM", nullptr, STDPTR_CUSTOM},
    // Async draws.
    {"ADF_FX", nullptr, ADF_FX}, {"ADF_MOVEOBJECT", nullptr, ADF_MOVEOBJECT}, {"ADF_ANIM", nullptr, ADF_ANIM},
    // Image types.
    {"IMAGETYPE_RASTER", nullptr, 0}, {"IMAGETYPE_VECTOR", nullptr, 1},
    // Gradients.
    {"LINEAR", nullptr, 2}, {"RADIAL", nullptr, 3}, {"CONICAL", nullptr, 4},
    // Video drivers.
    {"VIDDRV_OS", nullptr, 0}, {"VIDDRV_ORVELLA", nullptr, 1},
    {nullptr, nullptr, 0},
};
// The count is 177 constants plus the end mark. Adding or removing a constant must change the
// number too, so an entry lost by accident stops the build.
static_assert(std::size(kConstants) == 177 + 1);

void BuildRegisteredTable() {
  // Assigning replaces the earlier contents, so opening the library again does not register
  // commands twice. It may also move the storage, which is why the table is finished before its
  // address is handed out.
  g_registered.assign(std::begin(kOwnCommands), std::end(kOwnCommands));
  for (const CommandEntry* table : g_added_commands) {
    // An added table is walked up to its null name, so one without that end mark would be read
    // past its end.
    for (const CommandEntry* c = table; c->name != nullptr; ++c) g_registered.push_back(*c);
  }
  // The single end mark of the joined table; those of the added tables were not copied.
  g_registered.push_back(CommandEntry{nullptr, nullptr});
}

}  // namespace

// Returns 0 or the first error code, and an error skips the steps after it. Tables added after
// this call are not picked up until the library is opened again, because the joined table is built
// here.
int32_t OpenGraphicsLib(VMState* L) {
  // A limit set in an earlier session does not carry over; each open starts at 60.
  g_fps_limit = kDefaultFPS;
  BuildRegisteredTable();
  if (int32_t e = RegisterGroup(L, "graphics", g_registered.data())) return e;
  RegisterConstants(L, kConstants, 0);
  // The three object lists are registered last, after the group and its constants are in place.
  if (int32_t e = RegisterObjectList(ClipRegionListHead())) return e;
  if (int32_t e = RegisterObjectList(AsyncDrawListHead())) return e;
  return RegisterObjectList(PointerListHead());
}

int32_t CloseGraphicsLib(VMState* L) {
  // Closers run first, while the clip regions and pointers they may still refer to exist.
  for (auto closer : g_closers) closer(L);
  // The detacher goes along so that whatever still uses a region can let go of it; it is null when
  // none was installed.
  FreeAllClipRegions(L, g_detach_clip_region);
  FreeAllPointers(L);
  return 0;
}

void AddGraphicsCommands(const CommandEntry* commands) {
  // Tables are compared by address, so adding the same one twice has no effect, while two tables
  // with equal contents are both taken. This lets a subsystem call in again before every open.
  if (std::find(g_added_commands.begin(), g_added_commands.end(), commands) == g_added_commands.end()) {
    g_added_commands.push_back(commands);
  }
}

void AddGraphicsCloser(void (*closer)(VMState* L)) {
  // The same closer is kept once, so it runs once per close however often it is added.
  if (std::find(g_closers.begin(), g_closers.end(), closer) == g_closers.end()) g_closers.push_back(closer);
}

void SetClipRegionDetacher(void (*detach)(const ClipRegion* region)) { g_detach_clip_region = detach; }

int32_t GetFPSLimit() { return g_fps_limit; }

void SetFPSLimitFromNumber(double fps) {
  // A positive limit below 1 would make the frame interval infinite.
  const double whole = std::trunc(fps);
  // The bounds are tested in double before the cast, so the cast cannot overflow, and NaN fails
  // the test. 29.9 becomes 29, while 0.5, -1, NaN and 1e12 all select 60.
  g_fps_limit = whole >= 1 && whole <= 2147483647.0 ? static_cast<int32_t>(whole) : kDefaultFPS;
}

// Returns how long to wait so that a frame lasts its full interval. At limit 60 the interval is
// 16666 microseconds, so a frame that took 10000 waits 6666 and one that took 20000 does not wait.
int64_t FrameWaitMicroseconds(int64_t elapsed_us, int32_t limit) {
  // The limit is a parameter, so it is checked here too; this also rules out a division by zero
  // below.
  if (limit < 1) limit = kDefaultFPS;
  // Whole microseconds, rounded down; a limit above 1000000 gives an interval of 0 and thus no
  // wait.
  const int64_t interval = 1000000 / limit;
  // A negative time, as from a clock set back, gives no wait instead of one longer than the
  // interval.
  if (elapsed_us < 0 || elapsed_us >= 1000000 || elapsed_us >= interval) return 0;
  return interval - elapsed_us;
}

uint32_t RandomColorAt(int32_t index) {
  const auto n = static_cast<int32_t>(kRandomColours.size());
  // Any index is wrapped into the table, negative ones from the end: -1 becomes 245, the last
  // entry 0xc0f.
  const uint32_t c = kRandomColours[static_cast<size_t>(((index % n) + n) % n)];
  const uint32_t r = (c >> 8) & 15;
  const uint32_t g = (c >> 4) & 15;
  const uint32_t b = c & 15;
  // Multiplying by 17 repeats the digit in both halves of the byte, so 0 stays 0 and 15 becomes
  // 255: 0xc0f turns into 0xCC00FF. The alpha byte stays 0.
  return (r * 17) << 16 | (g * 17) << 8 | b * 17;
}

// Clears the low bits that a 15- or 16-bit screen cannot store; they are not refilled, so white
// becomes 0xF8F8F8 at depth 15. Those two depths also drop the alpha byte, while other depths
// return the colour untouched.
uint32_t RealColorAtDepth(uint32_t colour, int32_t depth) {
  switch (depth) {
    // Five bits per channel: 0x123456 becomes 0x103050.
    case 15: return (colour & 0xF80000) | (colour & 0xF800) | (colour & 0xF8);
    // Green keeps six bits here, so 0x123456 becomes 0x103450.
    case 16: return (colour & 0xF80000) | (colour & 0xFC00) | (colour & 0xF8);
    default: return colour;
  }
}

}  // namespace ov
