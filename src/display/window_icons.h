// Window icons: the ARGB pictures windows show in task bars and title
// bars, in the sizes the configuration or the applet names (loaded at
// start-up) and those the player brings itself.
#pragma once

#include <cstdint>

namespace ov {

struct WindowIconRecord {
  WindowIconRecord* next;
  uint32_t* pixels;  // width x height ARGB words, rows packed; owned
  int32_t width, height;
  uint32_t flags;
};

// Frees the records and their pixels.
void FreeWindowIconList(WindowIconRecord* list);

// The icons loaded at start-up from files (null while none).
WindowIconRecord* LoadedWindowIcons();
void SetLoadedWindowIcons(WindowIconRecord* list);

// Loads the icons the applet names (exact sizes 16 to 512, selected
// variants too), printing a line per icon when verbose: 0, the picture's
// error, ERR_ICONDIMS with the required size as text, or ERR_MEM.
int32_t LoadWindowIcons(int verbose);
// For plugins: the player's icons (each replaced by a loaded one of its
// size), then the loaded icons of other sizes; null when memory is short.
// Freed with FreeWindowIconList.
WindowIconRecord* GetWindowIconsForPlugin();

}  // namespace ov
