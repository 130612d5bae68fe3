// Plugins and object data of the system group.
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Script commands that load, look up, switch and list plugins, and that read and change the keyed
// data items attached to objects. They check their arguments, work through GetSystemServices or
// the object registry, and leave results on the VM stack, returning how many there are or an error
// code. Plugin listing and lookup share the each_plugin walk, whose callbacks receive their state
// through an untyped pointer. The object data commands go through ObjectDataList, which turns a
// type and an identifier into the address of a list head, so that the head itself can be changed.
constexpr std::string_view kPluginExtension = ".ovp";

// The length test comes first because the subtraction would wrap around for a shorter name and
// make substr throw.
bool EndsWithExtension(std::string_view name) {
  return name.size() >= kPluginExtension.size() &&
         StrCaseEqual(name.substr(name.size() - kPluginExtension.size()), kPluginExtension);
}

// Accepts an empty list. The next pointer has to be read before the tag that holds it is released.
// A tag's text is null here when its value was a number.
void FreeTags(PluginTag* tags) {
  while (tags) {
    PluginTag* next = tags->next;
    OSFree(tags->key);
    OSFree(tags->text);
    OSFree(tags);
    tags = next;
  }
}

// The length excludes the terminator, which is added here. Bytes are copied by count, so zero
// bytes inside the text survive. The result is null when the allocation fails and otherwise
// belongs to the caller.
char* CopyText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(OSAlloc(length + 1, 0));
  if (copy) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

// The extra tags of LoadPlugin: every field of the option table but the
// three it reads itself, in traversal order.
int32_t ReadPluginTags(VMState* L, int table, PluginTag** out) {
  // Points at the slot that takes the next tag: first the caller's pointer, then the last tag's
  // next field. Tags are thus appended in order without a special case for the first one.
  PluginTag** link = out;
  VMPushNil(L);
  while (VMNext(L, table)) {
    if (VMGetType(L, -2) != VT_STRING) {
      VMPop(L, 2);
      return ERR_WRONGUSAGE;
    }
    const std::string_view key(VMToString(L, -2), VMStrLen(L, -2));
    if (StrCaseEqual(key, "version") || StrCaseEqual(key, "revision") ||
        StrCaseEqual(key, "skiprequire")) {
      // Only the value is popped, because VMNext continues from the key. The error paths pop both
      // and leave the stack as it was before the walk.
      VMPop(L, 1);
      continue;
    }
    const int type = VMGetType(L, -1);
    if (type != VT_NUMBER && type != VT_STRING) {
      VMPop(L, 2);
      return ERR_WRONGUSAGE;
    }
    auto* tag = static_cast<PluginTag*>(OSAlloc(sizeof(PluginTag), 1));
    if (!tag) {
      VMPop(L, 2);
      return ERR_MEM;
    }
    *link = tag;
    // The tag joins the list before its strings are copied, so when a copy fails the caller still
    // reaches it through the list and can free it.
    link = &tag->next;
    tag->key = CopyText(key.data(), key.size());
    if (type == VT_STRING) {
      tag->text = CopyText(VMToString(L, -1), VMStrLen(L, -1));
    } else {
      tag->number = VMToNumber(L, -1);
    }
    // A null text is a failure only for a string value; a numeric tag carries its value in number
    // instead.
    if (!tag->key || (type == VT_STRING && !tag->text)) {
      VMPop(L, 2);
      return ERR_MEM;
    }
    VMPop(L, 1);
  }
  return 0;
}

// State for the each_plugin callback of SysHavePlugin. Once set, found points at copy inside the
// same object, so duplicating a filled PluginSearch would leave the duplicate pointing into the
// old one.
struct PluginSearch {
  std::string file_name;
  const PluginDescription* found = nullptr;
  PluginDescription copy{};
};

// Leaves one new table on top of the stack. Null strings become empty ones, so the text fields are
// present even when the plugin does not supply them.
void PushPluginDescription(VMState* L, const PluginDescription& p) {
  auto text = [](const char* t) { return t ? t : ""; };
  VMNewTable(L);
  SetTableIntField(L, "version", p.version);
  SetTableIntField(L, "revision", p.revision);
  SetTableUIntField(L, "capabilities", p.capabilities);
  SetTableStringField(L, "name", text(p.name));
  SetTableStringField(L, "modulename", text(p.modulename));
  SetTableStringField(L, "author", text(p.author));
  SetTableStringField(L, "description", text(p.description));
  SetTableStringField(L, "copyright", text(p.copyright));
  SetTableStringField(L, "url", text(p.url));
  SetTableStringField(L, "date", text(p.date));
  SetTableStringField(L, "settings", text(p.settings));
  SetTableStringField(L, "helpfile", text(p.helpfile));
  SetTableIntField(L, "disabled", p.disabled);
  SetTableStringField(L, "path", text(p.path));
  // The key is pushed before its table is built, so the final VMRawSet finds key and value on top
  // and the description at -3. File types are numbered from 0.
  VMPushString(L, "filetypes");
  VMNewTable(L);
  for (int32_t i = 0; i < p.filetype_count; ++i) {
    const PluginFileTypeInfo& f = p.filetypes[i];
    VMNewTable(L);
    SetTableIntField(L, "type", f.type);
    SetTableStringField(L, "name", text(f.name));
    SetTableStringField(L, "extensions", text(f.extensions));
    SetTableStringField(L, "mimetype", text(f.mimetype));
    SetTableUIntField(L, "formatid", f.formatid);
    SetTableUIntField(L, "flags", f.flags);
    VMRawSetI(L, -2, i);
  }
  VMRawSet(L, -3);
}

// The data-item list of the object named by arguments `arg` (type) and
// `arg` + 1 (identifier).
int32_t ObjectDataList(VMState* L, int arg, ObjectDataItem*** list) {
  const int32_t type = CheckArgInteger(L, arg);
  if (type == OBJ_LAYER) return GetSystemServices().layer_data_items(L, arg + 1, list);
  ObjectID id;
  GetObjectIDArg(&id, L, arg + 1);
  ObjectHeader* object = FindObject(type, id);
  if (!object) return ERR_FINDARRAY;
  *list = &object->data_items;
  return 0;
}

// Maps an empty key to null, which the callers answer with ERR_WRONGUSAGE before they look for the
// object.
const char* KeyArg(VMState* L, int n) {
  const char* key = CheckArgString(L, n, nullptr);
  return *key ? key : nullptr;
}

int32_t SetPluginEnabled(VMState* L, bool enabled) {
  CheckArgs(L, 1, 1, 0, 0);
  std::string name = CheckArgString(L, 1, nullptr);
  // The service gets the bare name: "foo.ovp" and "foo" both arrive as "foo". SysHavePlugin goes
  // the other way and adds the extension, because it compares file names.
  if (EndsWithExtension(name)) name.resize(name.size() - kPluginExtension.size());
  return GetSystemServices().set_plugin_enabled(name.c_str(), enabled);
}

}  // namespace

void PushPluginsTable(VMState* L) {
  struct Walk {
    VMState* L;
    int32_t index;
  } walk{L, 0};
  VMNewTable(L);
  GetSystemServices().each_plugin(
      [](const PluginDescription& p, void* data) {
        auto* w = static_cast<Walk*>(data);
        // Skipped plugins do not advance the index, so the list runs from 0 without gaps.
        if (!p.loaded) return;
        PushPluginDescription(w->L, p);
        VMRawSetI(w->L, -2, w->index++);
      },
      &walk);
}

int32_t SysLoadPlugin(VMState* L) {
  CheckArgs(L, 1, 2, 6, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  int32_t version = 0, revision = 0, skip_require = 0;
  PluginTag* tags = nullptr;
  if (VMGetType(L, 2) != VT_NONE) {
    CheckArgTable(L, 2);
    GetTableIntField(L, 2, "version", &version, nullptr);
    GetTableIntField(L, 2, "revision", &revision, nullptr);
    GetTableIntField(L, 2, "skiprequire", &skip_require, nullptr);
    // On failure the list may already hold some tags, so it is freed here too.
    if (int32_t code = ReadPluginTags(L, 2, &tags)) {
      FreeTags(tags);
      return code;
    }
  }
  const int32_t result =
      GetSystemServices().load_plugin(L, name, version, revision, skip_require, tags);
  // The tags are released whatever the result, so load_plugin has to copy what it wants to keep.
  FreeTags(tags);
  return result;
}

int32_t SysHavePlugin(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  PluginSearch search;
  search.file_name = CheckArgString(L, 1, nullptr);
  const int32_t version = OptArgInteger(L, 2, 0);
  const int32_t revision = OptArgInteger(L, 3, 0);
  if (!EndsWithExtension(search.file_name)) search.file_name += kPluginExtension;
  GetSystemServices().each_plugin(
      [](const PluginDescription& p, void* data) {
        auto* s = static_cast<PluginSearch*>(data);
        // The first match wins. The callback has no return value to stop the walk with, so later
        // plugins are passed over here.
        if (s->found || !p.path) return;
        if (StrCaseEqual(GetFilePart(p.path), s->file_name)) {
          s->copy = p;
          s->found = &s->copy;
        }
      },
      &search);
  int32_t have = 0, usable = 0;
  if (search.found) {
    const PluginDescription& p = *search.found;
    // A plugin that is found but not loaded gives 1 and 0, without a version check. For a loaded
    // 2.0 and a request for 2.1, the versions are equal and 1 > 0, so both results stay 0; a
    // loaded 3.0 gives 1 and 1.
    if (!p.loaded) {
      have = 1;
    } else if (!(version > p.version || (version == p.version && revision > p.revision))) {
      have = usable = 1;
    }
  }
  VMPushNumber(L, have);
  VMPushNumber(L, usable);
  return 2;
}

int32_t SysEnablePlugin(VMState* L) { return SetPluginEnabled(L, true); }
int32_t SysDisablePlugin(VMState* L) { return SetPluginEnabled(L, false); }

int32_t SysGetPlugins(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  PushPluginsTable(L);
  return 1;
}

int32_t SysSetObjectData(VMState* L) {
  CheckArgs(L, 4, 4, 0, 0);
  const char* key = KeyArg(L, 3);
  if (!key) return ERR_WRONGUSAGE;
  ObjectDataItem** list = nullptr;
  if (int32_t code = ObjectDataList(L, 1, &list)) return code;
  return SetObjectDataItem(L, key, 4, list);
}

int32_t SysGetObjectData(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const char* key = KeyArg(L, 3);
  if (!key) return ERR_WRONGUSAGE;
  ObjectDataItem** list = nullptr;
  if (int32_t code = ObjectDataList(L, 1, &list)) return code;
  const ObjectDataItem* item = FindObjectDataItem(*list, key);
  if (!item) {
    SetErrorString(key);
    return ERR_FINDOBJECTDATA;
  }
  PushObjectDataItem(L, item);
  return 1;
}

int32_t SysClearObjectData(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const bool with_key = VMGetType(L, 3) != VT_NONE;
  const char* key = with_key ? KeyArg(L, 3) : nullptr;
  if (with_key && !key) return ERR_WRONGUSAGE;
  ObjectDataItem** list = nullptr;
  if (int32_t code = ObjectDataList(L, 1, &list)) return code;
  // Without a key the whole list goes, and the object's head pointer must be reset or it would
  // refer to freed items.
  if (!with_key) {
    FreeObjectDataItems(L, *list);
    *list = nullptr;
    return 0;
  }
  if (!RemoveObjectDataItem(L, list, key)) {
    SetErrorString(key);
    return ERR_FINDOBJECTDATA;
  }
  return 0;
}

int32_t SysCopyObjectData(VMState* L) {
  CheckArgs(L, 4, 5, 0, 0);
  const int32_t overwrite = OptArgInteger(L, 5, 1);
  ObjectDataItem** source = nullptr;
  ObjectDataItem** destination = nullptr;
  if (int32_t code = ObjectDataList(L, 1, &source)) return code;
  if (int32_t code = ObjectDataList(L, 3, &destination)) return code;
  for (const ObjectDataItem* item = *source; item; item = item->next) {
    // With overwrite at 0 a key the destination already has keeps its value; overwriting is the
    // default.
    if (FindObjectDataItem(*destination, item->key) && !overwrite) continue;
    // The same value, referenced once more: a table is shared, not copied.
    PushObjectDataItem(L, item);
    // VMGetTop is the index of the value just pushed. A failure ends the loop but leaves the items
    // copied so far in the destination.
    const int32_t code = SetObjectDataItem(L, item->key, VMGetTop(L), destination);
    VMPop(L, 1);
    if (code) return code;
  }
  return 0;
}

int32_t SysGetObjectType(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const void* pointer = VMGetType(L, 1) == VT_LIGHTUSERDATA ? VMToUserdata(L, 1) : nullptr;
  // A value that is not a light userdata, or is a null one, yields -1 instead of an error.
  VMPushNumber(L, pointer ? GetObjectTypeByPointer(pointer) : -1);
  return 1;
}

int32_t SysGetObjects(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t type = CheckArgInteger(L, 1);
  VMNewTable(L);
  VMPushNumber(L, PushObjectIDsOfType(L, type));
  return 2;
}

int32_t SysHaveObject(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t type = CheckArgInteger(L, 1);
  ObjectID id;
  GetObjectIDArg(&id, L, 2);
  VMPushNumber(L, FindObject(type, id) ? 1 : 0);
  return 1;
}

}  // namespace ov
