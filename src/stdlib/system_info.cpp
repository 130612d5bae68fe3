// Program, applet and host information of the system group.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "os/os_host.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

// The processor this player was built for, named as the toolchains name it.
constexpr const char* HostCpuName() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "x86";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__)
  return "arm";
#elif defined(__powerpc64__)
  // Tested before the 32-bit name, because compilers for 64-bit PowerPC define __powerpc__ as well
  // and would otherwise end up in that branch.
  return "ppc64";
#elif defined(__powerpc__)
  return "ppc";
#else
  return "unknown";
#endif
}

void SetStringField(VMState* L, const char* key, const char* text) {
  // A null text is stored as an empty string, so the field exists in the table and scripts do not
  // read nil.
  SetTableStringField(L, key, text ? text : "");
}

}  // namespace

int32_t SysGetVersion(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  VMNewTable(L);
  SetTableStringField(L, "application", "OrvellaPlayer");
  SetTableStringField(L, "version", "6.0");
  SetTableStringField(L, "version_date", "14.02.15");
  SetTableStringField(L, "kernel", "6.0");
  SetTableStringField(L, "kernel_date", "14.02.15");
  SetTableIntField(L, "beta", 0);
  SetTableStringField(L, "platform", "Linux");
  // Settled when the player is built: 0 on x86_64, for example.
  SetTableIntField(L, "bigendian", std::endian::native == std::endian::big ? 1 : 0);
  SetTableStringField(L, "cpu", HostCpuName());
  // Key first, then the plugin table as its value. With both pushed, the result table lies at -3,
  // so PushPluginsTable has to leave exactly one value.
  VMPushString(L, "plugins");
  PushPluginsTable(L);
  VMRawSet(L, -3);
  return 1;
}

int32_t SysGetApplicationInfo(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  const SystemServices& s = GetSystemServices();
  VMNewTable(L);
  // These names serve both as the question to the service and as the keys in the result.
  // RecordedAppletInfo compares them exactly, so a changed spelling here would give an empty text.
  for (const char* field : {"title", "version", "copyright", "author", "description"}) {
    SetStringField(L, field, s.applet_info(L, field));
  }
  return 1;
}

int32_t SysGetProgramInfo(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t type = 0;
  const char *applet = nullptr, *player = nullptr, *given = nullptr;
  GetSystemServices().program_info(L, &type, &applet, &player, &given);
  VMPushNumber(L, type);
  // A program has no applet path, so it gives two results: type and player. The other types give
  // three, with the applet second and the player third, so a script has to look at the type before
  // it reads the second value.
  if (type == 2) {
    VMPushString(L, player ? player : "");
    return 2;
  }
  VMPushString(L, applet ? applet : "");
  VMPushString(L, player ? player : "");
  return 3;
}

int32_t SysGetFileArgument(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t type = 0;
  const char *applet = nullptr, *player = nullptr, *given = nullptr;
  GetSystemServices().program_info(L, &type, &applet, &player, &given);
  // The path as it was given on the command line; an empty string stands for none.
  VMPushString(L, given ? given : "");
  return 1;
}

int32_t SysGetCommandLine(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  const SystemServices& s = GetSystemServices();
  const char* name = nullptr;
  const char* value = nullptr;
  // Asked only for the count; the name and value it may fill in are overwritten in the loop.
  const int32_t count = s.user_argument(L, 0, &name, &value);
  VMNewTable(L);
  for (int32_t i = 0; i < count; ++i) {
    s.user_argument(L, i, &name, &value);
    VMNewTable(L);
    SetStringField(L, "arg", name);
    SetStringField(L, "param", value);
    // Entries are numbered from 0. The inner table is on top of the stack and the outer one is
    // just below it, at -2.
    VMRawSetI(L, -2, i);
  }
  VMPushNumber(L, count);
  VMPushNumber(L, 1);
  return 3;
}

int32_t SysGetSystemInfo(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  VMNewTable(L);
  // An unset variable leaves its field out, so the script reads nil. A variable that is set but
  // empty gives an empty string.
  if (const char* user = std::getenv("USER")) SetTableStringField(L, "username", user);
  if (const char* home = std::getenv("HOME")) SetTableStringField(L, "userhome", home);
  return 1;
}

int32_t SysGetSystemLanguage(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, OSGetSystemLanguage());
  return 1;
}

int32_t SysGetSystemCountry(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, OSGetSystemCountry());
  return 1;
}

int32_t SysGetMemoryInfo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t kind = CheckArgInteger(L, 1);
  // 0 and 1 are the values of CHIPMEMORY and FASTMEMORY. Both are accepted and lead to the same
  // figure, because the service takes no kind.
  if (kind != 0 && kind != 1) return ERR_WRONGUSAGE;
  // In kilobytes, with 0 for unknown. A double holds whole numbers exactly up to 2^53, far above
  // any real memory size in this unit.
  VMPushNumber(L, static_cast<double>(GetSystemServices().free_memory()));
  return 1;
}

}  // namespace ov
