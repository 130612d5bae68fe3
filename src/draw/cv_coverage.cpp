/*
 * Draws coverage shapes by forwarding them to a separate library that is opened at run time. Each
 * public function first checks the image and its own arguments, then takes the entry table from
 * Module and answers true when the entry exists and returns nonzero. Because the checks come
 * first, a refused call does not load the library.
 */
#include "draw/cv_coverage.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "os/os_files.h"
#include "os/os_paths.h"

namespace ov {

namespace {

// The module sits beside the player; a program that links it (the tests)
// finds it by its name.
constexpr const char* kModuleName = "liborvella-opencv.so";

// The pointers start as null and are tested one at a time, so a library that lacks one symbol
// still serves the other two.
struct CoverageModule {
  int32_t (*fillPolygon)(const CoverageImage*, const IntPoint*, int32_t, int32_t) = nullptr;
  int32_t (*outline)(const CoverageImage*, const IntPoint*, int32_t, int32_t, int32_t) = nullptr;
  int32_t (*line)(const CoverageImage*, const IntPoint*, const IntPoint*, int32_t, int32_t, int32_t) = nullptr;
};

void* OpenModule() {
  char program[kPathBufferSize];
  std::string beside = GetProgramPath(program);
  const size_t slash = beside.rfind('/');
  if (slash != std::string::npos) {
    // Keeps the slash: /opt/app/player becomes /opt/app/ before the module name is added. If that
    // copy does not open, the loader's own search follows.
    beside.resize(slash + 1);
    if (void* handle = dlopen((beside + kModuleName).c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
void Resolve(void* handle, const char* name, Function* slot) {
  *slot = reinterpret_cast<Function>(dlsym(handle, name));
}

// Loaded once, on the first shape that needs it; without the module every
// coverage call draws nothing, as a failed OpenCV call does.
const CoverageModule& Module() {
  // A function-local static is initialised once, even with several threads arriving together, so a
  // failed load is not tried again. The handle is not closed, because the table points into the
  // library.
  static const CoverageModule module = [] {
    CoverageModule m;
    void* handle = OpenModule();
    if (handle == nullptr) return m;
    Resolve(handle, "OrvellaCoverageFillPolygon", &m.fillPolygon);
    Resolve(handle, "OrvellaCoverageOutline", &m.outline);
    Resolve(handle, "OrvellaCoverageLine", &m.line);
    return m;
  }();
  return module;
}

bool Valid(const CoverageImage& image) {
  // One byte per pixel: a width of 10 needs rowBytes of at least 10, and larger values are
  // padding.
  return image.data && image.width > 0 && image.height > 0 && image.rowBytes >= image.width;
}

bool ThicknessAllowed(int32_t thickness) { return thickness >= 1 && thickness <= kMaxCoverageThickness; }

}  // namespace

bool CoverageFillPolygon(const CoverageImage& image, const IntPoint* points, int32_t count, bool antiAlias) {
  if (!Valid(image) || count < 1) return false;
  const CoverageModule& m = Module();
  return m.fillPolygon != nullptr && m.fillPolygon(&image, points, count, antiAlias ? 1 : 0) != 0;
}

bool CoverageOutline(const CoverageImage& image, const IntPoint* points, int32_t count, int32_t thickness,
                     bool antiAlias) {
  if (!Valid(image) || count < 1 || !ThicknessAllowed(thickness)) return false;
  const CoverageModule& m = Module();
  return m.outline != nullptr && m.outline(&image, points, count, thickness, antiAlias ? 1 : 0) != 0;
}

bool CoverageLine(const CoverageImage& image, IntPoint from, IntPoint to, int32_t thickness, bool antiAlias,
                  int32_t fractionBits) {
  // With fractionBits 4, a coordinate of 40 means 2.5 pixels.
  if (!Valid(image) || !ThicknessAllowed(thickness) || fractionBits < 0 || fractionBits > kMaxLineFractionBits)
    return false;
  const CoverageModule& m = Module();
  return m.line != nullptr && m.line(&image, &from, &to, thickness, antiAlias ? 1 : 0, fractionBits) != 0;
}

}  // namespace ov
