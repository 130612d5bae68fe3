// The one header a plugin author includes: the record a plugin fills when the
// player loads it (PluginInfo), the record of host functions it receives
// (PluginAPI) and the names a plugin exports.
//
// Layout on this host: x86-64, little-endian. Fields and slots keep their
// order; every word that can hold an address (strings, functions, handles,
// tag values) is pointer-sized, every other word is 32 bits. Sizes and
// offsets of files are 64-bit wherever they cross this interface.
//
// A plugin exports plain C names: at least
//   extern "C" int InitPlugin(ov::PluginInfo* info, const ov::PluginAPI* api, const char* path);
//   extern "C" void ClosePlugin(void);
// and, for every capability bit it sets, every export of that capability
// (see kPluginExports in the host, or the list per capability below).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

// The host this header describes. A plugin may raise required_version /
// required_revision in InitPlugin; a host older than that refuses it.
inline constexpr int32_t PLUGIN_HOST_VERSION = 6;
inline constexpr int32_t PLUGIN_HOST_REVISION = 0;
// PluginAPI version and revision.
inline constexpr uint32_t PLUGIN_API_VERSION = 6;
inline constexpr uint32_t PLUGIN_API_REVISION = 0;

// Capability bits of PluginInfo::capabilities (script constants of the same
// names exist in the system group).
enum PluginCaps : uint32_t {
  PLUGINCAPS_CONVERT = 1,
  PLUGINCAPS_LIBRARY = 2,
  PLUGINCAPS_IMAGE = 4,
  PLUGINCAPS_ANIM = 8,
  PLUGINCAPS_SOUND = 16,
  PLUGINCAPS_VECTOR = 32,
  PLUGINCAPS_VIDEO = 64,
  PLUGINCAPS_SAVEIMAGE = 128,
  PLUGINCAPS_SAVEANIM = 256,
  PLUGINCAPS_SAVESAMPLE = 512,
  PLUGINCAPS_REQUIRE = 1024,
  PLUGINCAPS_DISPLAYADAPTER = 2048,
  PLUGINCAPS_TIMERADAPTER = 4096,
  PLUGINCAPS_REQUESTERADAPTER = 8192,
  PLUGINCAPS_FILEADAPTER = 16384,
  PLUGINCAPS_DIRADAPTER = 32768,
  PLUGINCAPS_AUDIOADAPTER = 65536,
  PLUGINCAPS_EXTENSIONS = 0x20000,  // the plugin exports GetExtensions
};

// Call mode 2: every call into the plugin goes through the host's foreign
// call gate (which on this host calls nothing and yields 0).
inline constexpr uint32_t PLUGIN_CALLMODE_FOREIGN = 2;

using PluginFunction = void (*)();

// {tag, value} pairs ended by tag 0; the value holds a number or an address.
struct PluginTagItem {
  uint32_t tag;
  uint64_t value;
};

// The extra tags a script or the applet hands a required plugin (tag 2 of
// RequirePlugin's tag list points at the first).
struct PluginUserTag {
  PluginUserTag* next;
  char* key;
  char* text;  // or null for a number
  double number;
};

// A file type a plugin announced through AddPluginFileType.
struct PluginFileType {
  PluginFileType* next;
  int32_t type;
  const char* name;
  const char* mimetype;  // or null
  const char* extensions;
  uint32_t formatid;  // only with bit 0 of flags
  uint32_t flags;
};

// One saver format, filled by RegisterImageSaver / RegisterAnimSaver /
// RegisterSampleSaver; the host keeps each kind as an array ended by two
// zero records.
struct SaverFormat {
  uint32_t flags;
  uint32_t format_id;
  const char* name;
};

// Byte offsets of the big-endian record this one mirrors give the slot
// numbers: slot = (offset - 0x100) / 4 for the capability exports.
constexpr int PluginSlot(uint32_t offset) { return static_cast<int>((offset - 0x100) / 4); }
inline constexpr int PLUGIN_EXPORT_SLOTS = 127;  // offsets 0x100 to 0x2f8

struct PluginInfo {
  uint32_t capabilities;
  int32_t version;
  int32_t revision;
  int32_t required_version;   // host writes 6 before InitPlugin
  int32_t required_revision;  // host writes 0 before InitPlugin
  const char* name;
  const char* modulename;  // the file name without ".ovp"
  const char* author;
  const char* description;
  const char* copyright;
  const char* url;
  const char* date;
  const char* settings;
  const char* helpfile;
  uint32_t call_mode;
  PluginFileType* file_types;
  uint32_t display_caps;
  uint32_t display_format;
  uint32_t disabled;
  uintptr_t plugin_word;  // the host gives it no meaning
  uint32_t blit_caps;
  void* audio_device;
  uint32_t audio_words[2];
  uint32_t display_flags;
  uint32_t requester_flags;
  uint32_t timer_flags;
  uint32_t audio_flags;
  uint32_t file_adapter_flags;
  uint32_t extension_words[32];
  uint32_t default_list_mark;
  PluginFunction init_plugin;
  PluginFunction close_plugin;
  void* exports[PLUGIN_EXPORT_SLOTS];  // functions, and the host's saver arrays
  PluginFunction get_extensions;
};

// Slots of the host's saver-format arrays among the exports.
inline constexpr int PLUGINSLOT_IMAGE_SAVERS = PluginSlot(0x1b4);
inline constexpr int PLUGINSLOT_ANIM_SAVERS = PluginSlot(0x1c8);
inline constexpr int PLUGINSLOT_SAMPLE_SAVERS = PluginSlot(0x1d4);

// What the host and an image plugin exchange in IsImage, LoadImage and
// GetImage. The host zero-fills it before IsImage and LoadImage.
//   int IsImage(const char* file, ImageLoadInfo* info);       non-zero: mine
//   void* LoadImage(const char* file, ImageLoadInfo* info);   null: declined
//   uint32_t* GetImage(void* handle, ImageLoadInfo* info);    0xAARRGGBB rows
//   void FreeImage(void* handle);
//   int TransformImage(void* handle, ImageTransform* t, int32_t width, int32_t height);
struct ImageLoadInfo {
  int32_t width;             // plugin: size as loaded
  int32_t height;
  int32_t row_length;        // plugin: pixels from one row start to the next
  uint32_t alpha;            // plugin: the pixels carry alpha
  uint32_t force_alpha;      // plugin: treat as if the caller asked for alpha
  uint32_t scalable;         // plugin: 1 for a vector picture
  uint32_t flags;            // IMAGELOAD_*
  int32_t requested_width;   // host: 0 or the caller's size
  int32_t requested_height;
  int32_t source_width;      // plugin, with IMAGELOAD_RENDERED
  int32_t source_height;
  uint32_t smoothing;        // host: 0 nearest neighbour, otherwise smooth
  const char* file_adapters;  // host: for the plugin's own opens through the file table
};
// Host: the caller needs a transparent pen. From IsImage: the picture has one.
inline constexpr uint32_t IMAGELOAD_TRANSPARENT_PEN = 2;
// Plugin: rendered at the requested size; the source size fields are filled.
inline constexpr uint32_t IMAGELOAD_RENDERED = 1;

// The matrix and offset TransformImage renders a scalable picture with.
struct ImageTransform {
  double m11, m12, m21, m22;
  double x, y;
};

// Sound streams (capability SOUND): the record OpenStream fills and the
// request StreamSamples answers. Frame counts are 64-bit on this host.
struct PluginStreamInfo {
  uint64_t frames;      // out
  uint32_t channels;    // out
  uint32_t bits;        // out
  uint32_t rate;        // out
  uint32_t flags;       // out: bit 0 big-endian, bit 1 signed, bit 2 seekable
  uint32_t subsong;     // in: the subsong wanted, from 0
  uint32_t subsongs;    // out, preset to 1
  const char* adapter;  // in: the file-adapter string, or null
};
struct PluginStreamRequest {
  void* buffer;        // in
  uint32_t frames;     // in: frames wanted
  uint32_t delivered;  // out
  uint32_t end;        // out: non-zero once the stream has ended
};

// Videos (capability VIDEO). The host clears the open record, presets
// stream_length to 0xFFFFFFFF_FFFFFFFE and the adapter name, then calls
//   void* OpenVideo(const char* file, VideoOpenInfo* info);       null: declined
//   void CloseVideo(void* codec);
//   int NextPacket(void* codec, VideoPacket* packet);  0 packet, -1 end, other < 0 ask again
//   void FreePacket(void* packet);
//   int DecodeVideoFrame(void* codec, void* packet, VideoFrameInfo* frame);  0: a picture
//   int DecodeAudioFrame(void* codec, void* packet, AudioFrameInfo* audio);
//   int SeekVideo(void* codec, uint64_t position, int by_bytes);  0: done
//   void FlushAudio(void* codec); void FlushVideo(void* codec);
//   int32_t GetVideoFrames(void* codec); const char* GetVideoFormat(void* codec);
struct VideoOpenInfo {
  int32_t width;          // out
  int32_t height;         // out
  int32_t duration_ms;    // out
  int32_t audio_rate;     // out
  int32_t audio_channels; // out: 0 none, 1 or 2
  int32_t seek_by_bytes;  // out: SeekVideo positions are byte offsets
  int32_t byte_rate;      // out: bytes per second of the stream
  int32_t argb_output;    // out: DecodeVideoFrame fills a host ARGB buffer, else YUV 4:2:0 planes
  uint32_t flags;         // out: bit 0 the stream can seek
  int32_t reserved;
  double frame_duration;  // out: seconds, 0 when unknown
  uint64_t stream_length; // in/out: bytes
  const char* adapter;    // in: file adapters, may be empty
  void* unused;
};
struct VideoPacket {
  void* packet;       // given back to the decode functions and FreePacket
  int32_t stream;     // 0 video, other audio
  int32_t size;       // bytes, what the host's queue limits count
  int32_t reserved;
  double pts;         // seconds, -1.0 for none
};
// The decoder fills the three planes and their row lengths in bytes (with
// ARGB output the host stores its buffer in plane 0 and the decoder sets
// the first row length). The picture lasts 1 + repeat / 2 frame durations.
struct VideoFrameInfo {
  uint8_t** planes;
  int32_t* pitches;
  int32_t repeat;
  int32_t byte_position;
  double first_stamp;   // seconds, -1.0 for none
  double second_stamp;
};
// Signed 16-bit samples in this host's byte order, channels interleaved.
// `done` is 0 for a new packet; the decoder sets it once the packet is used up.
struct AudioFrameInfo {
  uint8_t* buffer;
  int32_t capacity;
  int32_t written;
  int32_t done;
};

// Sample savers (capability SAVESAMPLE): what SaveSample(file, record) gets;
// it answers non-zero on success.
struct PluginSampleRecord {
  void* data;
  uint32_t bytes;
  uint32_t frames;
  uint32_t channels;
  uint32_t bits;
  uint32_t rate;
  uint32_t flags;  // bit 1 signed, bit 0 16-bit data big-endian
  uint32_t format;
};

// Image savers (capability SAVEIMAGE): what SaveImage(file, record) gets
// for a format of the plugin's own; it answers non-zero on success.
struct PluginImageSaveRecord {
  void* data;          // ARGB words, or one byte per pixel for an indexed image
  uint32_t* palette;   // 256 colours for an indexed image, else null
  uint32_t width;
  uint32_t height;
  uint32_t bytes_per_row;
  uint32_t indexed;    // 1 for an indexed image
  uint32_t quality;
  uint32_t colours;    // of an indexed image, else 0
  uint32_t transparent_index;  // valid with flag 2
  uint32_t flags;      // 1: the ARGB data carries alpha; 2: a transparent index is given
  uint32_t format;
};
// Anim savers (capability SAVEANIM): BeginAnimStream(file, width, height,
// mode, quality, fps) answers a handle (0: failure; mode bit 0: frames come
// as palette indices, bit 2: frames carry alpha); WriteAnimFrame(handle,
// record, 0) answers non-zero on success; FinishAnimStream(handle).
struct PluginAnimFrameRecord {
  void* pixels;        // ARGB words, or one palette index per pixel
  uint32_t* palette;   // 256 colours 0x00RRGGBB for palette frames, else null
  uint32_t bytes_per_row;
  uint32_t colours;    // of a palette frame
  uint32_t transparent_index;  // valid with flag 2
  uint32_t delay;      // milliseconds
  uint32_t flags;      // 1: the ARGB pixels carry alpha; 2: a transparent index is given
  uint32_t format;
};
inline constexpr uint32_t SAVERFLAG_TRUECOLOUR = 1;
inline constexpr uint32_t SAVERFLAG_ALPHA = 4;

// Audio adapters (capability AUDIOADAPTER): the fill function handed to
// AllocAudioChannel, called from the adapter's own thread with the user word
// it was given; answers the frames it produced (fewer once a sound ends).
using AudioFillFunction = long (*)(void* word1, void* word2, void* buffer, long frames, void* user);
// Tags of SetChannelAttributes and of SetAudioAdapter.
inline constexpr uint32_t AUDIOTAG_VOLUME = 1;   // 0..64
inline constexpr uint32_t AUDIOTAG_PANNING = 2;  // 0..255
inline constexpr uint32_t AUDIOTAG_PITCH = 3;    // Hz
inline constexpr uint32_t AUDIOADAPTERTAG_BUFFERFRAMES = 1;
inline constexpr uint32_t AUDIOADAPTERTAG_CHANNELS = 2;

// Events a plugin hands the player with PostPluginEvent / HandlePluginEvent,
// by type; types from 28 on are custom types the plugin registered (their
// data is the plugin's own).
enum PluginEventType : int32_t {
  PLUGINEVENT_QUIT = 0,
  PLUGINEVENT_RUNFUNCTION = 1,  // data: PluginRunFunction, copied
  PLUGINEVENT_WAKE = 2,
  PLUGINEVENT_POINTER = 3,  // data: PluginDisplayEvent {x, y, button (1 left, 2 right, 3 middle, else moved), state}
  PLUGINEVENT_KEY = 4,      // {code, pressed, qualifiers}
  PLUGINEVENT_CLOSE = 5,    // {}
  PLUGINEVENT_SIZE = 6,     // {width, height}
  PLUGINEVENT_MOVE = 7,     // {x, y}
  PLUGINEVENT_SHOW = 8,     // {shown}
  PLUGINEVENT_ACTIVATE = 9, // {active}
};
// A function the player runs on its main thread, between two callbacks of
// the script; a non-zero answer ends the script's wait with that error.
struct PluginRunFunction {
  int32_t (*function)(void* state, void* argument);
  void* argument;
};
// An event of a display of the display adapter: its handle, then the
// event's words.
struct PluginDisplayEvent {
  void* display;
  int32_t words[4];
};

// The built-in TrueType faces (sans-serif, monospaced, serif) and their sizes.
struct PluginFontData {
  const void* faces[3];
  uintptr_t sizes[3];
};

// The host functions. Every table is an array of functions in a fixed slot
// order (enums below); cast an entry to its signature before calling it.
struct PluginAPI {
  uint32_t version;
  uint32_t revision;
  const PluginFunction* c_runtime;
  const PluginFunction* system;
  const PluginFunction* file;
  const PluginFunction* graphics;
  const PluginFunction* audio;
  const PluginFunction* requester;
  const PluginFunction* font;
  const PluginFunction* freetype;
  const PluginFunction* script;
  const PluginFontData* font_data;
  const PluginFunction* zlib;
  const PluginFunction* jpeg;
  const PluginFunction* plugin_list;
  const PluginFunction* utility;
};

// The entry of a table as a function of type Fn.
template <typename Fn>
inline Fn PluginEntry(const PluginFunction* table, int slot) {
  return reinterpret_cast<Fn>(table[slot]);
}

// Broken-down time as the C runtime table hands it over.
struct PluginTime {
  uint32_t size;  // 48 on the big-endian original; sizeof(PluginTime) here
  int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
  int64_t gmtoff;
  const char* zone;
};

// File status of PluginFStat / PluginStatPath.
struct PluginStat {
  uint32_t unused;
  uint32_t attributes;  // 0x20000 directory, FILEATTR_ permission bits
  int64_t size;
  int64_t access_time, modification_time, change_time;
};

// What PluginExamineName / PluginExamineFile fill.
struct PluginFileInfo {
  uint32_t directory;
  uint32_t unused;
  int64_t size;
  uint32_t protection;
  int32_t modification_date[6];  // seconds, minutes, hours, day, month 0-11, full year
  int32_t access_date[6];
  int32_t creation_date[6];
  const char* path;
  const char* comment;  // or null
};

// ---------------------------------------------------------------------------
// Slot orders of the tables.

enum CRuntimeSlot : int {
  CRT_malloc, CRT_calloc, CRT_realloc, CRT_free, CRT_strdup, CRT_fopen, CRT_fclose, CRT_fseek,
  CRT_ftell, CRT_fread, CRT_fwrite, CRT_fgetc, CRT_fputc, CRT_ferror, CRT_feof, CRT_vfprintf,
  CRT_vsnprintf, CRT_vprintf, CRT_qsort, CRT_vsscanf, CRT_strtod, CRT_strtol, CRT_strtoul,
  CRT_StrCaseCmp, CRT_StrNCaseCmp, CRT_ToLowerChar, CRT_ToUpperChar, CRT_StrToLower, CRT_StrToUpper,
  CRT_gettimeofday, CRT_time, CRT_lrint, CRT_LocalTime, CRT_GmTime, CRT_AscTime, CRT_ctime,
  CRT_MkTime, CRT_StrFTime, CRT_clock, CRT_DiffTime, CRT_clearerr, CRT_fileno, CRT_fflush,
  CRT_FStat, CRT_StatPath, CRT_vfscanf, CRT_ungetc, CRT_rename, CRT_remove, CRT_GetErrno,
  CRT_SetErrno, CRT_COUNT
};

enum SystemSlot : int {
  SYS_GetPlayerInfoTags, SYS_RegisterErrorString, SYS_SetErrorString, SYS_SetErrorNumber,
  SYS_GetErrorText, SYS_OSGetTime, SYS_SubTimeval, SYS_AddTimeval, SYS_CmpTimeval, SYS_OSDelay,
  SYS_FormatCurrentDate, SYS_AllocMem, SYS_FreeMem, SYS_AddHook, SYS_RegisterEventValue,
  SYS_PostPluginEvent, SYS_DisplayHookNotify, SYS_RegisterObjectType, SYS_FreeObjectData,
  SYS_AddPluginFileType, SYS_RunEventLoop, SYS_AddCommandHook, SYS_RemoveCommandHook,
  SYS_AddHookedCommand, SYS_SetCommandHookErrorFunc, SYS_GetCommandHookErrorFunc,
  SYS_SetCommandHookDisabled, SYS_HandlePluginEvent, SYS_PumpEvents, SYS_WaitEvents,
  SYS_OSCreateMutex, SYS_OSDeleteMutex, SYS_OSLockMutex, SYS_OSUnlockMutex, SYS_SetHookDisabled,
  SYS_RemoveHook, SYS_RegisterEvent, SYS_ConsoleVPrintF, SYS_RunTimerCallback, SYS_SetTimerAdapter,
  SYS_GetCurrentDate, SYS_ConvertCharset, SYS_FreeConvertedText, SYS_AddAdapterPlugin,
  SYS_RemoveFromLoaderList, SYS_SetAdapterFlags, SYS_COUNT
};

enum FileSlot : int {
  FILE_FOpen, FILE_FileClose, FILE_FileSeek, FILE_FileRead, FILE_FileWrite, FILE_FileReadByte,
  FILE_FileWriteByte, FILE_FileEOF, FILE_OSDeleteFile, FILE_Lock, FILE_UnlockPath, FILE_GetLockName,
  FILE_ExamineLock, FILE_CheckDirLock, FILE_OSEndDirScan, FILE_NextDirEntry, FILE_OSMakeDir,
  FILE_OSRename, FILE_GetCurrentDirPath, FILE_OSTempFileName, FILE_AddPart, FILE_FindFilePart,
  FILE_GetFilePart, FILE_SplitChunkName, FILE_ExamineName, FILE_FileSeek64, FILE_GetFileFlags,
  FILE_ExamineFile, FILE_SaveData, FILE_GetChunkInfo, FILE_FileFlush, FILE_TempFileName,
  FILE_FOpenTags, FILE_COUNT
};

enum GraphicsSlot : int {
  GFX_GetImageSize, GFX_LoadImageRGBA, GFX_GetImagePixels, GFX_FreeImage, GFX_LockBrush,
  GFX_UnLockBrush, GFX_GetBrushARGB, GFX_FreeARGB, GFX_AddDisplayHook, GFX_RemoveDisplayHook,
  GFX_RefreshHookDisplay, GFX_ResizeHookDisplay, GFX_AddBrushFromARGB, GFX_SetDisplayAdapter,
  GFX_GetDisplayModeList, GFX_FreeDisplayModeList, GFX_LockBitmap, GFX_UnLockBitmap,
  GFX_GetDisplayAttrs, GFX_RefreshAdapterDisplay, GFX_GetDisplayAdapterHandle, GFX_BltBitMap,
  GFX_RectFill, GFX_WritePixel, GFX_DrawLine, GFX_ReadBitmapARGB, GFX_GetRawBitmapSize,
  GFX_ARGBToPixel, GFX_PixelToARGB, GFX_COUNT
};

enum AudioSlot : int { AUDIO_GetSampleAccess, AUDIO_FreeSampleAccess, AUDIO_SetAudioAdapter, AUDIO_COUNT };

enum RequesterSlot : int {
  REQ_SystemRequest, REQ_FileRequest, REQ_PathRequest, REQ_SetRequesterAdapter, REQ_COUNT
};

enum FontSlot : int { FONT_FindFontEntry, FONT_COUNT };

enum FreeTypeSlot : int {
  FT_InitFreeType, FT_DoneFreeType, FT_NewFace, FT_NewMemoryFace, FT_LoadGlyph, FT_RenderGlyph,
  FT_GetGlyph, FT_DoneGlyph, FT_OutlineTransform, FT_OutlineTranslate, FT_OutlineGetBitmap,
  FT_OutlineGetCBox, FT_OutlineDecompose, FT_DoneFace, FT_GetCharIndex, FT_GetFirstChar,
  FT_GetNextChar, FT_SetTransform, FT_SetCharmap, FT_SetPixelSizes, FT_SetCharSize, FT_MulFixStub,
  FT_VectorTransform, FT_GetKerning, FT_GetSfntTable, FT_LoadSfntTable, FT_GetX11FontFormat,
  FT_GetNameIndex, FT_GetGlyphName, FT_SelectCharmap, FT_GetAdvance, FT_LibraryVersion,
  FT_OutlineEmbolden, FT_StrokerNew, FT_StrokerSet, FT_StrokerDone, FT_GlyphStroke,
  FT_GlyphToBitmap, FT_COUNT
};

enum ScriptSlot : int {
  SCR_GetTop, SCR_SetTop, SCR_PushValue, SCR_Remove, SCR_Insert, SCR_Replace, SCR_IsCFunction,
  SCR_IsNumber, SCR_IsString, SCR_IsUserdata, SCR_GetType, SCR_Equal, SCR_RawEqual, SCR_LessThan,
  SCR_ToNumber, SCR_ToString, SCR_StrLen, SCR_ToCFunction, SCR_ToUserdata, SCR_ToPointer,
  SCR_PushNil, SCR_PushNumber, SCR_PushLString, SCR_PushString, SCR_PushLightUserdata,
  SCR_PushCClosure, SCR_GetTable, SCR_RawGet, SCR_RawGetI, SCR_NewTable, SCR_GetFEnv, SCR_SetTable,
  SCR_RawSet, SCR_RawSetI, SCR_SetFEnv, SCR_PCall, SCR_Next, SCR_Concat, SCR_PushUpvalues,
  SCR_GetUpvalue, SCR_SetUpvalue, SCR_NewUserdata, SCR_SetMetatable, SCR_GetMetatable, SCR_Error,
  SCR_CheckArgString, SCR_OptArgString, SCR_CheckArgNumber, SCR_OptArgNumber, SCR_CheckArgInteger,
  SCR_OptArgInteger, SCR_CheckArgTable, SCR_CheckArgFunction, SCR_CheckArgType, SCR_Ref, SCR_Unref,
  SCR_GetObjectIDArg, SCR_NewMetatable, SCR_PushRegistryField, SCR_CheckUdataType, SCR_BufInit,
  SCR_BufPrepare, SCR_BufAddLString, SCR_BufAddString, SCR_BufAddValue, SCR_BufPushResult,
  SCR_FindStringInList, SCR_CheckStack, SCR_GetFileNameArg, SCR_GetNewObjectIDArg, SCR_PushBoolean,
  SCR_ToBoolean, SCR_CreateTable, SCR_TypeName, SCR_Call, SCR_GetGCThreshold, SCR_GetGCCount,
  SCR_SetGCThreshold, SCR_COUNT
};

enum ZlibSlot : int {
  ZLIB_inflateInit_, ZLIB_inflate, ZLIB_inflateEnd, ZLIB_deflateInit_, ZLIB_deflate, ZLIB_deflateEnd,
  ZLIB_deflateReset, ZLIB_deflateParams, ZLIB_inflateReset, ZLIB_inflateSync, ZLIB_inflateInit2_,
  ZLIB_deflateInit2_, ZLIB_crc32, ZLIB_COUNT
};

enum JpegSlot : int {
  JPEG_CreateDecompress, JPEG_finish_decompress, JPEG_destroy_decompress, JPEG_std_error,
  JPEG_read_header, JPEG_read_scanlines, JPEG_start_decompress, JPEG_resync_to_restart,
  JPEG_CreateCompress, JPEG_finish_compress, JPEG_destroy_compress, JPEG_start_compress,
  JPEG_set_defaults, JPEG_write_scanlines, JPEG_set_quality, JPEG_set_colorspace,
  JPEG_default_colorspace, JPEG_destroy, JPEG_abort, JPEG_suppress_tables, JPEG_write_raw_data,
  JPEG_write_tables, JPEG_read_raw_data, JPEG_save_markers, JPEG_calc_output_dimensions, JPEG_COUNT
};

enum PluginListSlot : int {
  PLIST_GetPluginList, PLIST_FreePluginList, PLIST_SetPluginDisabled, PLIST_SetPluginWord,
  PLIST_GetPluginWord, PLIST_COUNT
};

enum UtilitySlot : int { UTIL_Base64Encode, UTIL_Base64Decode, UTIL_CRC32, UTIL_MD5Hex, UTIL_COUNT };

// A node of GetPluginList's answer.
struct PluginListNode {
  PluginListNode* next;
  PluginInfo* info;
};

// Command tables of a library plugin.
struct PluginCommand {
  const char* name;  // null ends the table
  int32_t (*handler)(void* script_state);
};
struct PluginConstant {
  const char* name;  // null ends the table
  const char* text;  // a string constant, or null for a number
  double number;
};

}  // namespace ov
