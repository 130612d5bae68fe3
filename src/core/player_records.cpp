/*
 * Builds and releases the records that describe a run: the applet's icon table and file chains,
 * the preload list with its display descriptions, and an override set that starts out empty. It
 * also defines a few process-wide state words. Display descriptions belong to their preload items,
 * so the pointers returned here last only as long as those items keep them.
 */
#include "core/player_records.h"

#include <new>

#include "runtime/attention.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr struct {
  const char* name;
  int32_t size;
} kIconSizes[] = {{"ic16x16", 16},   {"ic24x24", 24},   {"ic32x32", 32},
                  {"ic48x48", 48},   {"ic64x64", 64},   {"ic96x96", 96},
                  {"ic128x128", 128}, {"ic256x256", 256}, {"ic512x512", 512}};
// The order must match kIconSizes, because the constructor takes the size for entry i from row i
// there.
constexpr const char* kSelectedIconNames[] = {"ic16x16s",   "ic24x24s",   "ic32x32s",
                                              "ic48x48s",   "ic64x64s",   "ic96x96s",
                                              "ic128x128s", "ic256x256s", "ic512x512s"};

// The head is taken by reference and ends up null, so FreeTables may run before the destructor
// calls it again.
template <typename T>
void FreeChain(T*& head) {
  while (head != nullptr) {
    T* next = head->next;
    delete head;
    head = next;
  }
}

}  // namespace

namespace detail {
int32_t lineHookDisabledWord = 0;
}

void SetLineHookDisabled(int32_t disabled) {
  // The word is stored as 0 or 1 before the attention is raised, so that whoever responds finds
  // the new state.
  detail::lineHookDisabledWord = disabled != 0 ? 1 : 0;
  RaiseAttention(ATTENTION_LINE_HOOK);
}
int32_t ShutdownInProgress = 0;
int32_t PluginSetupPhase = 0;

DisplayOverrides NothingOverridden() {
  DisplayOverrides o;
  o.mode = 0;
  o.screen_width = o.screen_height = o.screen_depth = o.desktop = -1;
  o.backfill.type = -1;
  return o;
}

AppletInfo::AppletInfo() {
  for (int i = 0; i < 9; i++) {
    icons[i] = WindowIcon{{}, kIconSizes[i].name, kIconSizes[i].size, kIconSizes[i].size, 0};
    icons[i + 9] = WindowIcon{{}, kSelectedIconNames[i], kIconSizes[i].size, kIconSizes[i].size, 0};
  }
}

AppletInfo::~AppletInfo() { FreeTables(); }

void AppletInfo::FreeTables() {
  FreeChain(source_files);
  FreeChain(linked_files);
}

DisplayDesc* AddDisplayDesc(AppletInfo* info, int32_t id) {
  try {
    PreloadItem item;
    item.type = PRELOAD_DISPLAY;
    item.id = id;
    item.parameter = -1;
    item.display = std::make_unique<DisplayDesc>();
    info->preload.push_back(std::move(item));
    // The pointer leads to the separately allocated description, so it survives the item being
    // moved when the list grows.
    return info->preload.back().display.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

DisplayDesc* AddDefaultDisplayDesc(AppletInfo* info, const char* title) {
  DisplayDesc* d = AddDisplayDesc(info, 1);
  if (d == nullptr) return nullptr;
  d->flags |= DISPF_ACTIVE;
  if (title != nullptr && title[0] != '\0') d->title = title;
  return d;
}

DisplayDesc* FindDisplayDesc(AppletInfo* info, int32_t id) {
  for (PreloadItem& item : info->preload) {
    // AddDisplayDesc does not check for an id in use; with duplicates the earliest item is found.
    if (item.type == PRELOAD_DISPLAY && item.id == id && item.display) return item.display.get();
  }
  return nullptr;
}

}  // namespace ov
