/*
 * Reads the host's language and country from the LANG variable, creates temporary files and
 * recognises standard button texts. Both LANG queries share one table search. The temporary folder
 * is process-wide state: setting it and copying it for a new file happen under the same mutex. The
 * foreign call, console and display functions at the end do nothing, and those with a result
 * return 0.
 */
#include "os/os_host.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "os/os_paths.h"

namespace ov {

namespace {

struct CodeEntry {
  std::string_view code;
  int number;
};

constexpr CodeEntry kLanguages[] = {
    {"da", 8}, {"de", 1},  {"en", 0},  {"es", 5},  {"fr", 4},  {"el", 13},
    {"it", 3}, {"hu", 12}, {"nl", 2},  {"no", 10}, {"pl", 11}, {"pt", 6},
    {"fi", 9}, {"sv", 7},  {"tr", 15}, {"cs", 14}, {"hr", 16}, {"ru", 17},
};

constexpr CodeEntry kCountries[] = {
    {"AD", 36}, {"AU", 2},  {"AT", 34}, {"BE", 3},  {"BG", 4},  {"BR", 5},  {"CA", 6},
    {"CH", 29}, {"CZ", 7},  {"DK", 8},  {"DE", 9},  {"ES", 10}, {"FI", 30}, {"FR", 11},
    {"GB", 0},  {"UK", 0},  {"GR", 12}, {"IT", 13}, {"IE", 33}, {"IS", 35}, {"LI", 14},
    {"LT", 15}, {"LU", 16}, {"HU", 17}, {"MT", 18}, {"MC", 19}, {"NL", 20}, {"NO", 21},
    {"PL", 22}, {"PT", 23}, {"RO", 24}, {"RU", 25}, {"SM", 26}, {"SE", 31}, {"SK", 27},
    {"SI", 28}, {"TR", 32}, {"UA", 37}, {"US", 1},
};

// Compares only the first two characters, case-sensitively, so "de_DE.UTF-8" finds "de" and gives
// 1. Shorter text, such as the "C" locale, gives `unknown`.
template <size_t N>
int LookUp(const CodeEntry (&table)[N], std::string_view code, int unknown) {
  if (code.size() < 2) return unknown;
  for (const CodeEntry& entry : table) {
    if (entry.code == code.substr(0, 2)) return entry.number;
  }
  return unknown;
}

std::mutex temp_dir_lock;
char temp_dir[kPathBufferSize] = "/tmp";

}  // namespace

int OSGetSystemLanguage() {
  const char* lang = std::getenv("LANG");
  return lang == nullptr ? kLanguageUnknown : LookUp(kLanguages, lang, kLanguageUnknown);
}

int OSGetSystemCountry() {
  const char* lang = std::getenv("LANG");
  if (lang == nullptr) return kCountryUnknown;
  // For "de_DE.UTF-8" the search sees "DE.UTF-8" and gives 9.
  const char* underscore = std::strchr(lang, '_');
  return underscore == nullptr ? kCountryUnknown : LookUp(kCountries, underscore + 1, kCountryUnknown);
}

bool OSSetTempDir(const char* path) {
  // An equal length is refused too, because the terminating null needs a byte; the unchecked copy
  // below relies on this.
  if (std::strlen(path) >= sizeof temp_dir) return false;
  std::lock_guard<std::mutex> hold(temp_dir_lock);
  std::strcpy(temp_dir, path);
  return true;
}

const char* OSGetTempDir() { return temp_dir; }

int OSCreateTempFile(const char* suffix, char* buffer) {
  {
    std::lock_guard<std::mutex> hold(temp_dir_lock);
    std::strcpy(buffer, temp_dir);
  }
  const std::string name = std::string("orvella.XXXXXX") + suffix;
  if (!AddPart(buffer, name.c_str(), kPathBufferSize)) return -1;
  // The six X must stand directly before the suffix, whose length tells mkostemps where they end:
  // 4 for ".png". The chosen name is written back into `buffer`.
  return mkostemps(buffer, static_cast<int>(std::strlen(suffix)), O_CLOEXEC);
}

int OSTempFileName(char* buffer) {
  const int descriptor = OSCreateTempFile("", buffer);
  if (descriptor == -1) return -1;
  // The empty file stays on disk, which keeps the name taken.
  close(descriptor);
  return 0;
}

void OSRequesterButtons(const char** buttons, int* set) {
  static constexpr struct {
    const char* text;
    int set;
  } kStandard[] = {{"OK", 3}, {"OK|Cancel", 0}, {"Yes|No", 1}, {"Yes|No|Cancel", 2}};
  if (*buttons == nullptr) return;
  for (const auto& standard : kStandard) {
    // The whole text must match: "ok|cancel" gives set 0, while "OK|Abort" is left to name its own
    // buttons.
    if (strcasecmp(*buttons, standard.text) == 0) {
      *set = standard.set;
      *buttons = nullptr;
      return;
    }
  }
}

long CallForeignFunction(void*, int, ...) { return 0; }

int OSOpenConsole() { return 0; }

void OSCloseConsole() {}

void OSFlushDisplayInput(void*) {}

}  // namespace ov
