/*
 * Opens a plugin library, has it fill in its PluginInfo record, checks that record and looks up
 * the exports its capabilities call for. LoadPluginLibrary runs these steps in a fixed order and
 * undoes them when one fails; UnloadPluginLibrary is the counterpart for a handle that was
 * returned. The exports end up in slots of the record, which PluginExport reads by offset. The
 * CallPlugin functions then call them directly or through CallForeignFunction, depending on the
 * record's call mode.
 */
#include "plugins/plugin_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_exports.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/text_utils.h"

namespace ov {
namespace {

using InitPluginFn = int (*)(PluginInfo*, const PluginAPI*, const char*);
using ClosePluginFn = void (*)();
using GetExtensionsFn = uint32_t (*)(uint32_t, long);

// Module names a plugin may claim only from a file whose name starts with an underscore.
constexpr const char* kReservedNames[] = {"default", "standard", "inbuilt", "orvella", "system", "native"};

bool IsForeign(const PluginInfo* info) { return info != nullptr && info->call_mode == PLUGIN_CALLMODE_FOREIGN; }

// The file part without its last four characters (".ovp").
std::string_view StemOf(const char* file_part) {
  std::string_view part(file_part);
  return part.size() >= 4 ? part.substr(0, part.size() - 4) : std::string_view();
}

// The module name must equal the file name without extension, ignoring case. One leading
// underscore in the file name is allowed, so "_foo.ovp" may call itself "foo". That test comes
// before the reserved names, so "_system.ovp" passes as "system" while "system.ovp" doesn't.
bool NameAccepted(const char* absolute_path, const char* modulename) {
  if (modulename == nullptr) return false;
  std::string_view stem = StemOf(GetFilePart(absolute_path));
  if (!stem.empty() && stem.front() == '_' && StrCaseEqual(stem.substr(1), modulename)) return true;
  if (!StrCaseEqual(stem, modulename)) return false;
  for (const char* reserved : kReservedNames) {
    if (StrCaseEqual(modulename, reserved)) return false;
  }
  return true;
}

// The capability step: every name of every declared row, or the first one missing.
int32_t ResolveExports(void* library, PluginInfo* info, uint32_t caps) {
  for (const PluginCapabilityExports& row : PluginCapabilityTable()) {
    if (!(caps & row.bit)) continue;
    for (const PluginExportName& e : row.names) {
      void* fn = dlsym(library, e.name);
      if (fn == nullptr) {
        SetErrorString(e.name);
        return ERR_PLUGINSYMBOL;
      }
      // Stored under the index that PluginExport computes from the same offset.
      info->exports[PluginSlot(e.offset)] = fn;
    }
    // These two are looked up only when the plugin's answer for capability bit 1 << 1 has its
    // lowest bit set. Otherwise the slots stay null, and RegisterPluginLibrary assumes a single
    // library.
    if (row.bit == PLUGINCAPS_LIBRARY && (info->extension_words[1] & 1)) {
      for (const PluginExportName e : {PluginExportName{"GetLibraryCount", kGetLibraryCountOffset},
                                       PluginExportName{"SetCurrentLibrary", kSetCurrentLibraryOffset}}) {
        void* fn = dlsym(library, e.name);
        if (fn == nullptr) {
          SetErrorString(e.name);
          return ERR_PLUGINSYMBOL;
        }
        info->exports[PluginSlot(e.offset)] = fn;
      }
    }
    // Loader kinds join their default list unless the plugin asked not to.
    if (row.bit == PLUGINCAPS_VIDEO || row.bit == PLUGINCAPS_IMAGE || row.bit == PLUGINCAPS_ANIM ||
        row.bit == PLUGINCAPS_SOUND) {
      // The extension words are indexed by bit number, so the mask is turned into its index first.
      int n = FindFirstSetBit(row.bit);
      if (!(info->extension_words[n] & 1)) {
        if (int32_t e = AddAdapterPlugin(info, row.bit)) return e;
      }
    }
  }
  return 0;
}

}  // namespace

// The foreign path is told the number of arguments, which must match the ones that follow.
// Pointers travel as long, and callers narrow the result themselves.
long CallPlugin0(const PluginInfo* info, PluginFunction fn) {
  if (IsForeign(info)) return CallForeignFunction(reinterpret_cast<void*>(fn), 0);
  return reinterpret_cast<long (*)()>(fn)();
}

long CallPlugin1(const PluginInfo* info, PluginFunction fn, long a) {
  if (IsForeign(info)) return CallForeignFunction(reinterpret_cast<void*>(fn), 1, a);
  return reinterpret_cast<long (*)(long)>(fn)(a);
}

long CallPlugin2(const PluginInfo* info, PluginFunction fn, long a, long b) {
  if (IsForeign(info)) return CallForeignFunction(reinterpret_cast<void*>(fn), 2, a, b);
  return reinterpret_cast<long (*)(long, long)>(fn)(a, b);
}

long CallPlugin3(const PluginInfo* info, PluginFunction fn, long a, long b, long c) {
  if (IsForeign(info)) return CallForeignFunction(reinterpret_cast<void*>(fn), 3, a, b, c);
  return reinterpret_cast<long (*)(long, long, long)>(fn)(a, b, c);
}

long CallPlugin4(const PluginInfo* info, PluginFunction fn, long a, long b, long c, long d) {
  if (IsForeign(info)) return CallForeignFunction(reinterpret_cast<void*>(fn), 4, a, b, c, d);
  return reinterpret_cast<long (*)(long, long, long, long)>(fn)(a, b, c, d);
}

// No variant takes five arguments; RequirePluginCore chooses between the two ways of calling
// itself.
long CallPlugin6(const PluginInfo* info, PluginFunction fn, long a, long b, long c, long d, long e, long f) {
  if (IsForeign(info)) return CallForeignFunction(reinterpret_cast<void*>(fn), 6, a, b, c, d, e, f);
  return reinterpret_cast<long (*)(long, long, long, long, long, long)>(fn)(a, b, c, d, e, f);
}

// Accepts multiples of 4 from 0x100 to 0x2f8: 0x19c is valid, while 0x19e gives null. The result
// is also null for a slot that was never filled.
void* PluginExport(const PluginInfo* info, uint32_t offset) {
  if (info == nullptr || offset < 0x100 || offset > 0x2f8 || (offset & 3)) return nullptr;
  return info->exports[PluginSlot(offset)];
}

// Each step runs only while code is 0, so the first failure skips to the undo part at the end. The
// out pointers are written on success alone, and the caller then owns the handle.
int32_t LoadPluginLibrary(const char* path, uint32_t* capabilities, PluginHandle** out) {
  auto* handle = static_cast<PluginHandle*>(OSAlloc(sizeof(PluginHandle), 1));
  if (handle == nullptr) return ERR_MEM;
  PluginInfo* info = nullptr;
  bool initialised = false;
  int32_t code = 0;
  char absolute[kPathBufferSize] = {0};

  // Only an absolute path reaches the dynamic loader: a bare name would let
  // it search the library path, so a relative one is first made absolute
  // against the current directory.
  if (path == nullptr || path[0] == '\0' || !OSFullPath(path, absolute, sizeof absolute) ||
      absolute[0] != '/') {
    SetErrorString(path != nullptr ? path : "");
    code = ERR_DLOPEN;
  }
  if (code == 0) {
    // RTLD_LOCAL keeps the symbols of one plugin from resolving references in another, which
    // matters because plugins export the same names.
    handle->library = dlopen(absolute, RTLD_LAZY | RTLD_LOCAL);
    if (handle->library == nullptr) {
      const char* reason = dlerror();
      SetErrorString(reason != nullptr ? reason : absolute);
      code = ERR_DLOPEN;
    }
  }
  if (code == 0) {
    info = static_cast<PluginInfo*>(OSAlloc(sizeof(PluginInfo), 1));
    if (info == nullptr) code = ERR_MEM;
  }
  if (code == 0) {
    info->init_plugin = reinterpret_cast<PluginFunction>(dlsym(handle->library, "InitPlugin"));
    info->close_plugin = reinterpret_cast<PluginFunction>(dlsym(handle->library, "ClosePlugin"));
    if (info->init_plugin == nullptr || info->close_plugin == nullptr) {
      SetErrorString(GetFilePart(path));
      code = ERR_LOADPLUGIN;
    }
  }
  if (code == 0) {
    // Filled in before InitPlugin, so a plugin that leaves these fields alone passes the version
    // test below.
    info->required_version = PLUGIN_HOST_VERSION;
    info->required_revision = PLUGIN_HOST_REVISION;
    // The record is still zero, so the call mode is direct here.
    if (reinterpret_cast<InitPluginFn>(info->init_plugin)(info, GetPluginAPI(), absolute) == 0) {
      SetErrorString(GetFilePart(path));
      code = ERR_LOADPLUGIN;
    } else {
      initialised = true;
    }
  }
  // Can be tested only now, because the module name is null until InitPlugin has set it.
  if (code == 0 && !NameAccepted(absolute, info->modulename)) {
    SetErrorString(GetFilePart(path));
    code = ERR_LOADPLUGIN;
  }
  uint32_t caps = 0;
  if (code == 0) {
    caps = info->capabilities;
    handle->capabilities = caps;
    handle->info = info;
    // For a host at 5.2, a plugin that needs 5.3 or 6.0 is refused and one that needs 4.9 is
    // accepted.
    if (info->required_version > PLUGIN_HOST_VERSION ||
        (info->required_version == PLUGIN_HOST_VERSION && info->required_revision > PLUGIN_HOST_REVISION)) {
      char text[32];
      std::snprintf(text, sizeof text, "%d.%d", info->required_version, info->required_revision);
      SetErrorString(text);
      code = ERR_NEWOVPLUGIN;
    }
  }
  if (code == 0 && (caps & PLUGINCAPS_EXTENSIONS)) {
    info->get_extensions = reinterpret_cast<PluginFunction>(dlsym(handle->library, "GetExtensions"));
    if (info->get_extensions == nullptr) {
      SetErrorString("GetExtensions");
      code = ERR_PLUGINSYMBOL;
    } else {
      for (int n = 0; n < 32; ++n) {
        // Asks once for each declared capability: caps of 6 lead to calls with 2 and 4, which fill
        // words 1 and 2. Bit 17 is left out and its word stays 0.
        if (n == 17 || !(caps & (1u << n))) continue;
        info->extension_words[n] =
            static_cast<uint32_t>(CallPlugin2(info, info->get_extensions, static_cast<long>(1u << n), 0));
      }
    }
  }
  // Has to follow the extension query, since ResolveExports reads the extension words.
  if (code == 0) code = ResolveExports(handle->library, info, caps);
  if (code == 0) {
    bool known = (caps & PLUGINCAPS_EXTENSIONS) != 0;
    // One known bit is enough, so unknown bits beside it are tolerated. A plugin that declares
    // nothing fails with the text "0".
    for (const PluginCapabilityExports& row : PluginCapabilityTable()) known = known || (caps & row.bit);
    if (!known) {
      char text[32];
      std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(caps));
      SetErrorString(text);
      code = ERR_PLUGINTYPE;
    }
  }
  if (code == 0) {
    if (capabilities != nullptr) *capabilities = caps;
    *out = handle;
    return 0;
  }

  // Undo: the plugin hears ClosePlugin only once it was accepted by InitPlugin.
  if (initialised) CallPlugin0(info, info->close_plugin);
  // The default lists must not keep the record that is freed below (the
  // plugin may have put itself there through the interface).
  if (info != nullptr) {
    for (uint32_t bit : {PLUGINCAPS_IMAGE, PLUGINCAPS_ANIM, PLUGINCAPS_SOUND, PLUGINCAPS_VIDEO,
                         PLUGINCAPS_FILEADAPTER, PLUGINCAPS_DIRADAPTER})
      RemoveFromLoaderList(info, bit);
  }
  // Comes after ClosePlugin, whose code lies in the library. The record is freed later still,
  // because CallPlugin0 reads the call mode from it.
  if (handle->library != nullptr) dlclose(handle->library);
  OSFree(info);
  OSFree(handle);
  return code;
}

// Frees the record but not the file types and saver arrays attached to it; UnloadAllPlugins
// releases those beforehand. A null handle is ignored.
void UnloadPluginLibrary(PluginHandle* handle) {
  if (handle == nullptr) return;
  PluginInfo* info = handle->info;
  if (info != nullptr && info->close_plugin != nullptr) CallPlugin0(info, info->close_plugin);
  if (handle->library != nullptr) dlclose(handle->library);
  OSFree(info);
  OSFree(handle);
}

PluginInfo* GetPluginInfo(PluginHandle* handle) { return handle != nullptr ? handle->info : nullptr; }

}  // namespace ov
