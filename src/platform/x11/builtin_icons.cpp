#include "platform/x11/builtin_icons.h"

#include <bit>

namespace ov {

namespace {

// A marker in front of the block lets tools find it in the executable and
// put other icons in its place.
struct IconBlockRecord {
  char marker[20];
  uint32_t words[kIconBlockWords];
};
IconBlockRecord g_icons = {{'_', '_', '_', 'O', 'V', 'S', 'I', 'C', 'O', 'N', 'R', 'E', 'S', 'E', 'R', 'V', 'E', 'D',
                            '_', '_'},
                           {
#include "builtin_icon_block.inc"
                           }};

bool g_swapped = false;

}  // namespace

void SwapIconBlock() {
  if (g_swapped) return;
  g_swapped = true;
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t& word : g_icons.words) word = SwapIconWordBytes(word);
  }
}

uint32_t* IconBlock() { return g_icons.words; }

}  // namespace ov
