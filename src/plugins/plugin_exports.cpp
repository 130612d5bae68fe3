/*
 * Pairs each plugin capability flag with the function names that belong to it, every name carrying
 * its own number. The arrays, one per capability, feed a single table, and PluginCapabilityTable
 * lends that table out as a span, the only way in from other code. Everything is constant data, so
 * there is no state to share and no order of calls to keep. A new name goes into the array of its
 * capability; a new capability needs both an array and a row in the table.
 */
#include "plugins/plugin_exports.h"

#include <array>

#include "orvella/plugin.h"

namespace ov {
namespace {

// Numbers rise in steps of 4 and none occurs twice across the arrays: this one ends at 0x158 and
// kVideo continues at 0x15c. A new entry needs a number that no other array uses.
constexpr PluginExportName kVector[] = {
    {"GetPathExtents", 0x13c}, {"DrawPath", 0x140},         {"TranslatePath", 0x144},
    {"GetCurrentPoint", 0x148}, {"CreateVectorFont", 0x14c}, {"FreeVectorFont", 0x150},
    {"OpenFont", 0x154},        {"CloseFont", 0x158}};
constexpr PluginExportName kVideo[] = {
    {"OpenVideo", 0x15c},        {"CloseVideo", 0x160},       {"NextPacket", 0x164},
    {"FreePacket", 0x168},       {"DecodeVideoFrame", 0x16c}, {"DecodeAudioFrame", 0x170},
    {"SeekVideo", 0x174},        {"FlushAudio", 0x178},       {"FlushVideo", 0x17c},
    {"GetVideoFrames", 0x180},   {"GetVideoFormat", 0x184}};
// GetLibraryCount and SetCurrentLibrary are looked up only when the library
// extension word asks for them (see the loader).
constexpr PluginExportName kLibrary[] = {{"GetBaseTable", 0x188},
                                         {"GetCommands", 0x18c},
                                         {"GetConstants", 0x190},
                                         {"InitLibrary", 0x194},
                                         {"FreeLibrary", 0x198}};
// Begins at 0x1a4 although kLibrary ends at 0x198. The two numbers between them appear in no array
// here, so a number cannot be found by counting on from the array before.
constexpr PluginExportName kConvert[] = {{"GetScript", 0x1a4}, {"FreeScript", 0x1a8}};
// Holds the lowest numbers, 0x100 to 0x110, yet stands after arrays with higher ones. The order of
// the arrays and the order of the numbers are independent.
constexpr PluginExportName kImage[] = {{"IsImage", 0x100},
                                       {"LoadImage", 0x104},
                                       {"GetImage", 0x108},
                                       {"FreeImage", 0x10c},
                                       {"TransformImage", 0x110}};
constexpr PluginExportName kAnim[] = {{"OpenAnim", 0x114},
                                      {"LoadFrame", 0x118},
                                      {"FreeFrame", 0x11c},
                                      {"GetFrameDelay", 0x120},
                                      {"CloseAnim", 0x124}};
constexpr PluginExportName kSound[] = {{"OpenStream", 0x128},
                                       {"CloseStream", 0x12c},
                                       {"SeekStream", 0x130},
                                       {"StreamSamples", 0x134},
                                       {"GetFormatName", 0x138}};
// Ends at 0x1b0 while kSaveAnim begins at 0x1b8. Like 0x1c8 and 0x1d4 further on, the skipped
// 0x1b4 belongs to no name here.
constexpr PluginExportName kSaveImage[] = {{"RegisterImageSaver", 0x1ac}, {"SaveImage", 0x1b0}};
constexpr PluginExportName kSaveAnim[] = {{"RegisterAnimSaver", 0x1b8},
                                          {"BeginAnimStream", 0x1bc},
                                          {"WriteAnimFrame", 0x1c0},
                                          {"FinishAnimStream", 0x1c4}};
constexpr PluginExportName kSaveSample[] = {{"RegisterSampleSaver", 0x1cc}, {"SaveSample", 0x1d0}};
constexpr PluginExportName kRequire[] = {{"RequirePlugin", 0x1d8}};
// The entries are not in number order: Sleep and VWait carry 0x1e8 and 0x1ec but follow Line at
// 0x23c, and AllocVideoBitMap at 0x260 comes before BeginDoubleBuffer at 0x250. Together they fill
// 0x1dc to 0x284 without a gap, so there is no spare number inside the range.
constexpr PluginExportName kDisplayAdapter[] = {
    {"HandleEvents", 0x1dc},         {"WaitEvents", 0x1e0},          {"ForceEventLoopIteration", 0x1e4},
    {"DetermineBorderSizes", 0x1f0}, {"OpenDisplay", 0x1f4},         {"CloseDisplay", 0x1f8},
    {"ChangeBufferSize", 0x1fc},     {"ShowHideDisplay", 0x200},     {"SizeMoveDisplay", 0x204},
    {"SetDisplayTitle", 0x208},      {"ActivateDisplay", 0x20c},     {"SetDisplayAttributes", 0x210},
    {"CreatePointer", 0x214},        {"FreePointer", 0x218},         {"SetPointer", 0x21c},
    {"ShowHidePointer", 0x220},      {"MovePointer", 0x224},         {"GetMousePos", 0x228},
    {"GetQualifiers", 0x22c},        {"BltBitMap", 0x230},           {"RectFill", 0x234},
    {"WritePixel", 0x238},           {"Line", 0x23c},                {"Sleep", 0x1e8},
    {"VWait", 0x1ec},                {"GetMonitorInfo", 0x240},      {"FreeMonitorInfo", 0x244},
    {"GrabScreenPixels", 0x248},     {"FreeGrabScreenPixels", 0x24c}, {"AllocVideoBitMap", 0x260},
    {"FreeVideoBitMap", 0x264},      {"ReadVideoPixels", 0x268},     {"FreeVideoPixels", 0x26c},
    {"DoVideoBitMapMethod", 0x270},  {"BeginDoubleBuffer", 0x250},   {"EndDoubleBuffer", 0x254},
    {"Flip", 0x258},                 {"Cls", 0x25c},                 {"AllocBitMap", 0x274},
    {"FreeBitMap", 0x278},           {"LockBitMap", 0x27c},          {"UnLockBitMap", 0x280},
    {"GetBitMapAttr", 0x284}};
constexpr PluginExportName kTimerAdapter[] = {{"RegisterTimer", 0x288}, {"FreeTimer", 0x28c}};
constexpr PluginExportName kRequesterAdapter[] = {
    {"SystemRequest", 0x290}, {"FileRequest", 0x294}, {"PathRequest", 0x298}, {"StringRequest", 0x29c},
    {"ListRequest", 0x2a0},   {"FontRequest", 0x2a4}, {"ColorRequest", 0x2a8}, {"FreeRequest", 0x2ac}};
constexpr PluginExportName kFileAdapter[] = {
    {"FOpen", 0x2b0}, {"FClose", 0x2b4}, {"FRead", 0x2b8},  {"FGetC", 0x2bc},
    {"FWrite", 0x2c0}, {"FPutC", 0x2c4}, {"FSeek", 0x2c8},  {"FFlush", 0x2cc},
    {"FEof", 0x2d0},  {"FStat", 0x2d4},  {"Stat", 0x2d8}};
// Directory functions have a flag of their own, apart from PLUGINCAPS_FILEADAPTER, though their
// numbers follow directly on FileAdapter's last one, 0x2d8.
constexpr PluginExportName kDirAdapter[] = {
    {"OpenDir", 0x2dc}, {"CloseDir", 0x2e0}, {"NextDirEntry", 0x2e4}};
// SetChannelAttributes has the highest number in these arrays, 0x2f8, so 0x2fc is the first one
// free beyond them.
constexpr PluginExportName kAudioAdapter[] = {{"OpenAudio", 0x2e8},
                                              {"CloseAudio", 0x2ec},
                                              {"AllocAudioChannel", 0x2f0},
                                              {"FreeAudioChannel", 0x2f4},
                                              {"SetChannelAttributes", 0x2f8}};

// The size is written out and must grow with the rows. One row too many fails to compile, but a
// size too large would add a zeroed row that readers of the span would meet.
constexpr std::array<PluginCapabilityExports, 17> kTable = {{
    {PLUGINCAPS_VECTOR, kVector},
    {PLUGINCAPS_VIDEO, kVideo},
    {PLUGINCAPS_LIBRARY, kLibrary},
    {PLUGINCAPS_CONVERT, kConvert},
    {PLUGINCAPS_IMAGE, kImage},
    {PLUGINCAPS_ANIM, kAnim},
    {PLUGINCAPS_SOUND, kSound},
    {PLUGINCAPS_SAVEIMAGE, kSaveImage},
    {PLUGINCAPS_SAVEANIM, kSaveAnim},
    {PLUGINCAPS_SAVESAMPLE, kSaveSample},
    {PLUGINCAPS_REQUIRE, kRequire},
    {PLUGINCAPS_DISPLAYADAPTER, kDisplayAdapter},
    {PLUGINCAPS_TIMERADAPTER, kTimerAdapter},
    {PLUGINCAPS_REQUESTERADAPTER, kRequesterAdapter},
    {PLUGINCAPS_FILEADAPTER, kFileAdapter},
    {PLUGINCAPS_DIRADAPTER, kDirAdapter},
    {PLUGINCAPS_AUDIOADAPTER, kAudioAdapter},
}};

}  // namespace

// The span refers to static storage, so it stays valid for the whole run and nothing is copied.
std::span<const PluginCapabilityExports> PluginCapabilityTable() { return kTable; }

}  // namespace ov
