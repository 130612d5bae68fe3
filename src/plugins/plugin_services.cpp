/*
 * Connects the plugin list to script commands and to the system services table.
 * InstallPluginServices copies the current table, replaces three entries and puts it back, so the
 * services then reach the functions here. Loading goes through the list's loader, registration and
 * the require step in that order, while visiting and enabling walk the same node chain and read
 * each plugin's record through its handle.
 */
#include "plugins/plugin_services.h"

#include <vector>

#include "os/os_paths.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_list.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "stdlib/system_group.h"

namespace ov {

// The tags a script hands LoadPlugin reach the plugin as they are.
static_assert(sizeof(PluginTag) == sizeof(PluginUserTag) && offsetof(PluginTag, text) == offsetof(PluginUserTag, text) &&
              offsetof(PluginTag, number) == offsetof(PluginUserTag, number));

namespace {

// A node without a record is still visited, with only its path and capabilities filled and the
// loaded flag left false.
void EachPlugin(void (*visit)(const PluginDescription& plugin, void* data), void* data) {
  for (PluginNode* node = FirstPluginNode(); node != nullptr; node = node->next) {
    PluginDescription d{};
    d.path = node->path;
    d.capabilities = node->capabilities;
    std::vector<PluginFileTypeInfo> types;
    if (const PluginInfo* info = GetPluginInfo(node->handle)) {
      d.loaded = true;
      d.version = info->version;
      d.revision = info->revision;
      d.name = info->name;
      d.modulename = info->modulename;
      d.author = info->author;
      d.description = info->description;
      d.copyright = info->copyright;
      d.url = info->url;
      d.date = info->date;
      d.settings = info->settings;
      d.helpfile = info->helpfile;
      d.disabled = static_cast<int32_t>(info->disabled);
      for (const PluginFileType* t = info->file_types; t != nullptr; t = t->next)
        types.push_back({t->type, t->name, t->extensions, t->mimetype, t->formatid, t->flags});
      // Taken only after the last push_back, since growing the vector moves its storage.
      d.filetypes = types.empty() ? nullptr : types.data();
      d.filetype_count = static_cast<int32_t>(types.size());
    }
    // The file type array lives in this loop round, so a visitor must copy what it wants to keep
    // beyond the call.
    visit(d, data);
  }
}

int32_t SetPluginEnabledService(const char* module_name, bool enabled) { return SetPluginEnabled(module_name, enabled); }

}  // namespace

int32_t LoadPluginCommand(VMState* L, const char* name, int32_t version, int32_t revision, int32_t skip_require,
                          PluginTag* tags) {
  if (name == nullptr) return ERR_WRONGUSAGE;
  PluginNode* node = nullptr;
  int32_t code = LoadPluginFile(name, 1, &node);
  if (code == 0) {
    // Registration comes before the require step, and its error ends the command at once.
    if (int32_t e = RegisterPluginLibrary(L, node)) return e;
  } else if (code == ERR_USERABORT) {
    // With ERR_USERABORT the node is still read: a plugin not yet required goes on to the require
    // step, while a required one, or a call with skip_require, ends as a doublet.
    if (skip_require || node->required) {
      SetErrorString(GetFilePart(name));
      return ERR_PLUGINDOUBLET;
    }
  } else {
    return code;
  }
  return RequirePluginCore(L, GetFilePart(name), version, revision, skip_require, 0,
                           reinterpret_cast<const PluginUserTag*>(tags), nullptr);
}

int32_t SetPluginEnabled(const char* module_name, bool enabled) {
  for (PluginNode* node = FirstPluginNode(); node != nullptr; node = node->next) {
    PluginInfo* info = GetPluginInfo(node->handle);
    // The null test must come before the comparison, which builds a string view from the name.
    if (info == nullptr || info->modulename == nullptr || !StrCaseEqual(info->modulename, module_name)) continue;
    info->disabled = enabled ? 0 : 1;
    return 0;
  }
  SetErrorString(module_name);
  return ERR_FINDPLUGIN;
}

void InstallPluginServices() {
  SystemServices services = GetSystemServices();
  services.load_plugin = LoadPluginCommand;
  services.each_plugin = EachPlugin;
  services.set_plugin_enabled = SetPluginEnabledService;
  InstallSystemServices(services);
  InstallFileLayerPluginServices();
}

}  // namespace ov
