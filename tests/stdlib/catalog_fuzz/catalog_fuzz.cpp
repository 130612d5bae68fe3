// Catalog files come from disk folders anyone can write to: every input must
// parse without reading outside the file, and every id must answer safely.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stdlib/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::Catalog* c = ov::ParseCatalog({data, size});
  if (c == nullptr) return 0;
  for (int64_t id : {-1L, 0L, 1L, 2L, 3L, 91L, 1000L, 0xFFFFFFFEL}) {
    const char* text = ov::GetCatalogText(c, id, "");
    volatile size_t n = std::strlen(text);
    (void)n;
  }
  ov::FreeCatalog(c);
  return 0;
}
