/*
 * Holds the one process-wide copy of the brush hooks, null until they are installed.
 */
#include "display/clipboard_brushes.h"

namespace ov {

namespace {
ClipboardBrushHooks g_hooks{};
}  // namespace

void SetClipboardBrushHooks(const ClipboardBrushHooks& hooks) { g_hooks = hooks; }
const ClipboardBrushHooks& GetClipboardBrushHooks() { return g_hooks; }

}  // namespace ov
