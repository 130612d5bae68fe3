#include "pictures/bgpic_record.h"

#include <cstring>

namespace ov {

namespace {
ObjectHeader* g_bgpics = nullptr;
}  // namespace

void NewLayerList(LayerListHeader* list) {
  list->head = &list->tail;
  list->tail = nullptr;
  list->tail_pred = &list->head;
}

bool IsLayerListEmpty(const LayerListHeader& list) { return list.tail_pred == &list.head || list.head == nullptr; }

void SetBGPicBitmaps(BGPic* record, uint32_t selected_type, void* object, int32_t frame, const ObjectID* id,
                     BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                     bool clear) {
  if (clear) {
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    NewLayerList(&record->layers);
  }
  record->header.type = OBJ_BGPIC;
  if (id) {
    record->header.id_number = id->number;
    record->header.id_pointer = id->pointer;
  }
  record->display = record->drawing = record->loaded = BitmapTriple{bitmap, mask, alpha};
  record->display_width = record->drawing_width = record->loaded_width = width;
  record->display_height = record->drawing_height = record->loaded_height = height;
  record->selected_type = selected_type;
  record->object = object;
  record->frame = frame;
}

ObjectHeader*& BGPicListHead() { return g_bgpics; }

}  // namespace ov
