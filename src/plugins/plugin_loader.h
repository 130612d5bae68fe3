// Opening plugin files: the shared object, its PluginInfo record, the name
// and version checks and the exports of every declared capability.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"

namespace ov {

struct PluginHandle {
  uint32_t capabilities;
  PluginInfo* info;
  void* library;  // the dlopen handle
};

// 0 with both outputs written, or an ERR_ code with nothing left open. A
// relative path is made absolute against the current folder first, so the
// dynamic loader never searches the library path for a plugin.
int32_t LoadPluginLibrary(const char* path, uint32_t* capabilities, PluginHandle** handle);
// ClosePlugin, then the shared object, the record and the handle.
void UnloadPluginLibrary(PluginHandle* handle);
PluginInfo* GetPluginInfo(PluginHandle* handle);

// An export of the record by its big-endian offset (see PluginSlot), or null.
void* PluginExport(const PluginInfo* info, uint32_t offset);

// Calls into a plugin honour its call mode: foreign plugins go through the
// gate of the OS layer.
long CallPlugin0(const PluginInfo* info, PluginFunction fn);
long CallPlugin1(const PluginInfo* info, PluginFunction fn, long a);
long CallPlugin2(const PluginInfo* info, PluginFunction fn, long a, long b);
long CallPlugin3(const PluginInfo* info, PluginFunction fn, long a, long b, long c);
long CallPlugin4(const PluginInfo* info, PluginFunction fn, long a, long b, long c, long d);
long CallPlugin6(const PluginInfo* info, PluginFunction fn, long a, long b, long c, long d, long e, long f);

// The record handed to every plugin.
const PluginAPI* GetPluginAPI();

}  // namespace ov
