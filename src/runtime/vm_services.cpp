/*
 * Fills the VM's host hooks with captureless lambdas that forward to the runtime's error,
 * character table and console functions.
 */
#include "runtime/vm_services.h"

#include "runtime/char_table.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "vm/vm.h"

namespace ov {

void ConnectRuntimeToVM() {
  VMHostHooks& hooks = VMHooks();
  hooks.setErrorString = [](const char* text) { SetErrorString(text); };
  hooks.setErrorNumber = [](long number) { SetErrorNumber(static_cast<int32_t>(number)); };
  hooks.toLower = [](char* text) { StrToLower(text); };
  hooks.compareNoCase = [](const char* a, const char* b) { return StrCaseCmp(a, b); };
  // The text goes in as an argument so that a "%" in it is not read as a format.
  hooks.print = [](const char* text) { PrintF("%s", text); };
}

}  // namespace ov
