// The command handlers of the system group, registered by its opener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/requester_records.h"

namespace ov {

struct VMState;

// Values, tables and lists.
int32_t SysIsNil(VMState* L);
int32_t SysGetType(VMState* L);
int32_t SysRawGet(VMState* L);
int32_t SysRawSet(VMState* L);
int32_t SysRawEqual(VMState* L);
int32_t SysGetMetaTable(VMState* L);
int32_t SysSetMetaTable(VMState* L);
int32_t SysUnpack(VMState* L);
int32_t SysNextItem(VMState* L);
int32_t SysPairs(VMState* L);
int32_t SysIPairs(VMState* L);
int32_t SysForEach(VMState* L);
int32_t SysForEachI(VMState* L);
int32_t SysListItems(VMState* L);
int32_t SysInsertItem(VMState* L);
int32_t SysRemoveItem(VMState* L);
int32_t SysHaveItem(VMState* L);
int32_t SysConcat(VMState* L);
int32_t SysCopyTable(VMState* L);
int32_t SysIIf(VMState* L);
int32_t SysSort(VMState* L);
int32_t SysIncreasePointer(VMState* L);
int32_t SysDecreasePointer(VMState* L);
int32_t SysCollectGarbage(VMState* L);
int32_t SysGCInfo(VMState* L);

// Errors and debugging.
int32_t SysError(VMState* L);
int32_t SysAssert(VMState* L);
int32_t SysGetLastError(VMState* L);
int32_t SysGetErrorName(VMState* L);
int32_t SysRaiseOnError(VMState* L);
int32_t SysExitOnError(VMState* L);
int32_t SysEnd(VMState* L);
int32_t SysDebugPrint(VMState* L);
int32_t SysDebugPrompt(VMState* L);
int32_t SysDebugOutput(VMState* L);
int32_t SysEnableLineHook(VMState* L);
int32_t SysDisableLineHook(VMState* L);
int32_t SysLegacyControl(VMState* L);
int32_t SysGetConstant(VMState* L);
// Releases the script's error handler (shutdown).
void ReleaseErrorHandler(VMState* L);

// Program and system information.
int32_t SysGetVersion(VMState* L);
int32_t SysGetApplicationInfo(VMState* L);
int32_t SysGetProgramInfo(VMState* L);
int32_t SysGetFileArgument(VMState* L);
int32_t SysGetCommandLine(VMState* L);
int32_t SysGetSystemInfo(VMState* L);
int32_t SysGetSystemLanguage(VMState* L);
int32_t SysGetSystemCountry(VMState* L);
int32_t SysGetMemoryInfo(VMState* L);

// Timers, dates and the script's catalog.
int32_t SysStartTimer(VMState* L);
int32_t SysStopTimer(VMState* L);
int32_t SysPauseTimer(VMState* L);
int32_t SysResumeTimer(VMState* L);
int32_t SysResetTimer(VMState* L);
int32_t SysGetTimer(VMState* L);
int32_t SysWaitTimer(VMState* L);
int32_t SysWait(VMState* L);
int32_t SysGetDate(VMState* L);
int32_t SysGetTime(VMState* L);
int32_t SysGetWeekday(VMState* L);
int32_t SysGetDateNum(VMState* L);
int32_t SysCompareDates(VMState* L);
int32_t SysOpenCatalog(VMState* L);
int32_t SysCloseCatalog(VMState* L);
int32_t SysGetCatalogString(VMState* L);
// Registers the timer list; frees every timer and the catalog (shutdown).
int32_t RegisterTimerList();
void FreeTimersAndCatalog(VMState* L);

// Plugins and object data.
int32_t SysLoadPlugin(VMState* L);
int32_t SysHavePlugin(VMState* L);
int32_t SysEnablePlugin(VMState* L);
int32_t SysDisablePlugin(VMState* L);
int32_t SysGetPlugins(VMState* L);
int32_t SysSetObjectData(VMState* L);
int32_t SysGetObjectData(VMState* L);
int32_t SysClearObjectData(VMState* L);
int32_t SysCopyObjectData(VMState* L);
int32_t SysGetObjectType(VMState* L);
int32_t SysGetObjects(VMState* L);
int32_t SysHaveObject(VMState* L);
// Pushes the GetPlugins table.
void PushPluginsTable(VMState* L);

// Requesters, clipboard and desktop.
int32_t SysSystemRequest(VMState* L);
int32_t SysStringRequest(VMState* L);
int32_t SysListRequest(VMState* L);
int32_t SysFileRequest(VMState* L);
int32_t SysPathRequest(VMState* L);
int32_t SysFontRequest(VMState* L);
int32_t SysColorRequest(VMState* L);
int32_t SysSetClipboard(VMState* L);
int32_t SysGetClipboard(VMState* L);
int32_t SysPeekClipboard(VMState* L);
int32_t SysClearClipboard(VMState* L);
int32_t SysOpenURL(VMState* L);
// The name FontRequest reports: the family and the style words of its
// weight and slant.
std::string FontDisplayName(const FontRequestResult& font);

}  // namespace ov
