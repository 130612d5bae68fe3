// The plugin side of the file layer: file adapters and directory adapters as
// the plugin system hands them over. A plugin record offers the entry points
// of its capabilities; the lists keep the order in which adapters are tried.
#pragma once

#include <cstdint>

namespace ov {

// {tag, value} pairs ended by tag 0. Values are wide enough for addresses.
struct FileTagItem {
  uint32_t tag;
  uint64_t value;
};

// File-adapter open tags.
enum FileAdapterTag : uint32_t {
  FATAG_FLAGS_WORD = 1,  // value: address of the handle's 32-bit flags word
  FATAG_APPLET_PATH = 2,
  FATAG_OFFSET = 3,
  FATAG_SIZE = 4,
  FATAG_ADDRESS = 5,
};

// Flags an adapter writes through FATAG_FLAGS_WORD.
inline constexpr uint32_t kFileStreaming = 1;
inline constexpr uint32_t kFileCannotSeek = 2;

// File-adapter flags of a plugin: bit 0, it can open files linked inside
// applets.
inline constexpr uint32_t kAdapterOpensChunks = 1;

// Plugins that use a foreign calling convention cannot be called here.
inline constexpr uint32_t kPluginCallForeign = 2;

inline constexpr uint32_t kStatTypeFile = 0;
inline constexpr uint32_t kStatTypeDirectory = 1;

// The stat record exchanged with adapters (FStat, Stat, NextDirEntry).
struct FileAdapterStat {
  uint32_t type;  // kStatTypeFile or kStatTypeDirectory
  uint32_t unused0;
  uint32_t size_high;
  uint32_t size_low;
  uint32_t protection;
  int32_t modification_date[6];  // seconds, minutes, hours, day, month 0-11, year
  int32_t access_date[6];
  int32_t creation_date[6];
  const char* name;     // Stat: the path; NextDirEntry: the entry's name
  const char* comment;  // or null
  uint32_t unused1[3];
};

struct FileAdapterPlugin {
  const char* module_name;
  uint32_t call_mode;
  uint32_t disabled;
  uint32_t file_adapter_flags;
  uint32_t default_list_mark;
  // PLUGINCAPS_FILEADAPTER
  void* (*FOpen)(const char* name, int32_t mode, const FileTagItem* tags);
  int32_t (*FClose)(void* handle);
  int32_t (*FRead)(void* handle, void* buffer, int32_t count);
  int32_t (*FGetC)(void* handle);
  int32_t (*FWrite)(void* handle, const void* buffer, int32_t count);
  int32_t (*FPutC)(void* handle, int32_t byte);
  int64_t (*FSeek)(void* handle, int64_t offset, int32_t mode);
  int32_t (*FFlush)(void* handle);
  int32_t (*FEof)(void* handle);
  int32_t (*FStat)(void* handle, int32_t flags, FileAdapterStat* stat, const FileTagItem* tags);
  int32_t (*Stat)(const char* path, int32_t flags, FileAdapterStat* stat, const FileTagItem* tags);
  // PLUGINCAPS_DIRADAPTER
  void* (*OpenDir)(const char* path, int32_t flags, const FileTagItem* tags);
  void (*CloseDir)(void* handle);
  int32_t (*NextDirEntry)(void* handle, FileAdapterStat* stat, const FileTagItem* tags);
};

struct FileAdapterNode {
  FileAdapterNode* next;
  FileAdapterPlugin* plugin;
};

inline constexpr uint32_t kCapsFileAdapter = 16384;
inline constexpr uint32_t kCapsDirAdapter = 32768;

// What the plugin system lends the file layer. Until it is set there are no
// adapters and loader strings admit the inbuilt layer only when they are
// absent, empty, "default" or name "inbuilt": the start-up reads the
// configuration file and the applet's header before it starts the plugin
// system, and the file layer's unit tests run without it.
struct FileLayerPluginServices {
  FileAdapterNode* (*default_list)(uint32_t capability);
  void (*apply_default_loaders)(const char* loaders, uint32_t capability);
  int (*is_loader_allowed)(const char* loaders, const char* name, int plugin_flag);
  int (*is_loader_named_explicitly)(const char* loaders, const char* name);
};
void SetFileLayerPluginServices(const FileLayerPluginServices& services);
FileLayerPluginServices DefaultFileLayerPluginServices();

// Whether a loader string admits the named loader (a keyword such as
// "inbuilt" or "native", or a plugin's module name), by the plugin system's
// rules once it has lent them.
int LoaderStringAdmits(const char* loaders, const char* name);

}  // namespace ov
