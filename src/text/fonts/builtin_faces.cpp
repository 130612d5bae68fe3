/*
 * Places three TrueType files in the program's read-only data when it is assembled and finds them
 * by name, so the returned pointers stay valid for the whole run and nobody frees them.
 */
#include "text/fonts/builtin_faces.h"

#include <strings.h>

// The face files are assembled into the read-only data as they are.
#define OV_EMBED(symbol, file)                                         \
  __asm__(".section .rodata\n.balign 16\n.type " #symbol ", @object\n" \
          #symbol ":\n.incbin \"" ORVELLA_VERA_DIR "/" file "\"\n"     \
          #symbol "_end:\n.previous\n")

OV_EMBED(ov_vera_sans, "Vera.ttf");
OV_EMBED(ov_vera_serif, "VeraSe.ttf");
OV_EMBED(ov_vera_mono, "VeraMono.ttf");

extern "C" const uint8_t ov_vera_sans[], ov_vera_sans_end[], ov_vera_serif[], ov_vera_serif_end[], ov_vera_mono[],
    ov_vera_mono_end[];

namespace ov {

const BuiltinFace* FindBuiltinFace(const char* name) {
  // Each size is the distance between two labels: the macro sets the _end label directly behind
  // the included bytes, so it follows the file's length.
  static const BuiltinFace kFaces[] = {
      {"Bitstream Vera Sans", ov_vera_sans, static_cast<size_t>(ov_vera_sans_end - ov_vera_sans)},
      {"Bitstream Vera Serif", ov_vera_serif, static_cast<size_t>(ov_vera_serif_end - ov_vera_serif)},
      {"Bitstream Vera Sans Mono", ov_vera_mono, static_cast<size_t>(ov_vera_mono_end - ov_vera_mono)},
  };
  for (const BuiltinFace& f : kFaces)
    if (strcasecmp(f.name, name) == 0) return &f;
  return nullptr;
}

}  // namespace ov
