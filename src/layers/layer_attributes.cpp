/*
 * Answers a script's question about one layer by turning an attribute number into values pushed on
 * the VM stack or an error code. LayerAttribute first settles which picture is meant, then
 * resolves the layer argument against that picture, and only then looks at the layer's type.
 * Position and size come from the source view, while frame numbers and raw geometry come from the
 * transformed view. Video and text questions are passed on, the text ones through a callback that
 * has to be installed beforehand.
 */
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/attribute_query.h"
#include "layers/layer_commands.h"
#include "layers/layer_engine_core.h"
#include "pictures/anim_access.h"
#include "pictures/bgpic_record.h"
#include "pictures/output_target.h"
#include "pictures/video_access.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The picture whose layers are asked about: the output target while layers
// are on, the display's own picture while a brush, mask or alpha channel is
// selected on a display whose layers were on.
BGPic* AttributePicture() {
  Display* d = CurrentDisplay;
  if (!d) return nullptr;
  if (d->layers_on) return CurrentOutputTarget();
  if (d->text_state_saved && d->saved_layers_on) return d->bgpic;
  return nullptr;
}

int32_t AllLayers() {
  int32_t n = 0;
  // The list is walked by header, so the cast needs the header to be the first member of BGPic.
  // The total covers the layers of all pictures in the list, not just the one asked about.
  for (ObjectHeader* h = BGPicListHead(); h; h = h->next) n += CountLayers(reinterpret_cast<BGPic*>(h));
  return n;
}

// Null until SetTextLayerAttributeReader runs, which has to happen before a font or text attribute
// of a text layer is asked for.
TextLayerAttributeReader g_textLayerAttribute = nullptr;
TextLayerRenderers g_textLayerRenderers{};

// The layer types whose object can be handed to the script as an ID; for other types ATTRID is
// refused.
bool ShowsObject(int32_t type) {
  return type == OBJ_BRUSH || type == OBJ_ANIM || type == OBJ_TEXTOBJECT || type == OBJ_VIDEO ||
         type == OBJ_BRUSHPART || type == OBJ_BGPICPART || type == OBJ_VECTORPATH;
}

}  // namespace

void SetTextLayerAttributeReader(TextLayerAttributeReader reader) { g_textLayerAttribute = reader; }

void SetTextLayerRenderers(const TextLayerRenderers& renderers) { g_textLayerRenderers = renderers; }
const TextLayerRenderers& GetTextLayerRenderers() { return g_textLayerRenderers; }

int32_t LayerAttribute(VMState* L, int32_t attribute) {
  BGPic* bgpic = AttributePicture();
  if (!bgpic) return ERR_NOLAYERS;
  int32_t position = 0;
  if (int32_t e = GetLayerArg(L, kAttributeIDArg, bgpic, &position)) return e;
  const ovLayer* l = GetLayerByIndex(bgpic, position);
  if (!l) return ERR_LAYERRANGE;
  const LayerData* src = l->sourceView;
  const LayerData* tv = l->transformedView;
  const bool anim = l->type == OBJ_ANIM;
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, src->width);
    case ATTRHEIGHT: return PushOne(L, src->height);
    case ATTRXPOS: return PushOne(L, src->x);
    case ATTRYPOS: return PushOne(L, src->y);
    case ATTRLAYERS: return PushOne(L, AllLayers());
    case ATTRTYPE: return PushOne(L, l->type);
    case ATTRVISIBLE: return PushBool(L, !l->hidden);
    // Frames are stored from 0 and reported from 1, so a stored frame 0 answers 1. The delay
    // lookup below takes the stored number.
    case ATTRCURFRAME: return anim ? PushOne(L, tv->frame + 1) : ERR_NOANMLAYER;
    case ATTRFRAMEDELAY: {
      if (!anim) return ERR_NOANMLAYER;
      const AnimAccess& anims = GetAnimAccess();
      int32_t delay = 0;
      if (int32_t e = anims.frameDelay(L, l->object, tv->frame, &delay)) return e;
      return PushOne(L, delay);
    }
    case ATTRLAYERID:
    case ATTRZPOS: return PushOne(L, position);
    // An anim answers from its view; any other layer falls into the video cases, where a type
    // other than video ends in ERR_BADLAYERTYPE.
    case ATTRNUMFRAMES:
      if (anim) return PushOne(L, tv->frameCount);
      [[fallthrough]];
    // A video layer answers for its video.
    case ATTRDURATION:
    case ATTRPOSITION:
    case ATTRFORMAT:
    case ATTRCANSEEK:
    case ATTRPLAYING:
    case ATTRPAUSED:
      if (l->type != OBJ_VIDEO) return ERR_BADLAYERTYPE;
      return GetVideoAccess().attribute(L, l->object, attribute);
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    case ATTRFONTAA:
    case ATTRTEXT:
      if (l->type != OBJ_PRINT && l->type != OBJ_TEXTOUT) return ERR_NOTXTLAYER;
      return g_textLayerAttribute(L, l, attribute);
    case ATTRGROUP: VMPushString(L, LayerGroupName(l)); return 1;
    case ATTRRAWXPOS: return PushOne(L, tv->drawX);
    case ATTRRAWYPOS: return PushOne(L, tv->drawY);
    case ATTRRAWWIDTH: return PushOne(L, tv->drawWidth);
    case ATTRRAWHEIGHT: return PushOne(L, tv->drawHeight);
    case ATTRID:
      if (!ShowsObject(l->type)) return ERR_BADLAYERTYPE;
      PushObjectID(L, l->object);
      return 1;
    default: return ERR_UNKNOWNATTR;
  }
}

}  // namespace ov
