/*
 * Joins the player to its command groups through constant tables that hold a label and function
 * pointers. The start-up can walk the opening table from top to bottom, and shutdown the teardown
 * table in the same way, so the order of the rows is the order of the work. The attribute table
 * pairs a setter and a getter with a group's name. The accessors hand out views of these tables
 * and run nothing themselves.
 */
#include "player/group_table.h"

#include "display/display_group.h"
#include "display/display_lifecycle.h"
#include "display/event_group.h"
#include "draw/draw_groups.h"
#include "fx/transition_group.h"
#include "graphics/graphics_group.h"
#include "graphics/output_settings.h"
#include "layers/layer_groups.h"
#include "media/media_groups.h"
#include "net/network_group.h"
#include "pictures/graphics_commands.h"
#include "pictures/picture_cache.h"
#include "pictures/picture_groups.h"
#include "stdlib/dos_group.h"
#include "stdlib/memblock_group.h"
#include "stdlib/stdlib_groups.h"
#include "stdlib/system_group.h"
#include "text/text_group.h"

namespace ov {

namespace {

// The graphics group takes the commands the picture subsystem adds to it.
int32_t OpenGraphicsGroup(VMState* L) {
  // The picture links are installed before the library opens. Only the opener's code is returned.
  InstallGraphicsPictureLinks();
  return OpenGraphicsLib(L);
}

constexpr CommandGroupEntry kGroups[] = {
    {"string", OpenStringLib},
    {"math", OpenMathLib},
    {"graphics", OpenGraphicsGroup},
    {"draw", OpenDrawLib},
    {"moveobject", OpenMoveObjectLib},
    {"dos", OpenDosLib},
    {"event", OpenEventLib},
    {"system", OpenSystemLib},
    {"layers", OpenLayersLib},
    {"text", OpenTextLib},
    {"anim", OpenAnimLib},
    {"display", OpenDisplayLib},
    {"sound", OpenSoundLib},
    {"brush", OpenBrushLib},
    {"bgpic", OpenBGPicLib},
    {"transitionfx", OpenTransitionFxLib},
    {"sprite", OpenSpriteLib},
    {"memblock", OpenMemBlockLib},
    {"vectorgraphics", OpenVectorGraphicsLib},
    {"network", OpenNetworkLib},
    {"video", OpenVideoLib},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kGroups) == 21);

// Sounds and videos are stopped before the displays go, but their objects are freed further down,
// sounds last of all. The captureless lambdas convert to the plain function pointer a row holds,
// some of them dropping the state argument.
constexpr GroupTeardownEntry kTeardown[] = {
    {"StopAllSounds", StopAllSounds},
    {"StopAllVideos", StopAllVideos},
    {"FreeAllDisplays", FreeAllDisplays},
    {"NetShutdown", NetShutdown},
    {"CloseGraphicsLib", [](VMState* L) { CloseGraphicsLib(L); }},
    {"FreeDrawBuffers", [](VMState*) { FreeDrawBuffers(); }},
    {"FreeAllBrushes", FreeBrushGroup},
    {"FreeAllBGPics", FreeAllBGPics},
    {"FreeAllVideos", FreeAllVideos},
    {"FreeAllPaths", FreeAllPaths},
    {"FreeAllSprites", FreeAllSprites},
    {"FreeSystemObjects", [](VMState* L) { FreeSystemObjects(L); }},
    {"FreeTextResources", FreeTextResources},
    {"FreeAllAnims", FreeAllAnims},
    {"CloseLayersLib", [](VMState*) { CloseLayersLib(); }},
    {"FreeAllDosObjects", FreeAllDosObjects},
    {"FreeAllMemBlocks", FreeAllMemBlocks},
    {"FreeAllEventObjects", FreeAllEventObjects},
    {"FreeAllSounds", FreeAllSounds},
};

constexpr RuntimeAttrHandlers kAttributeHandlers[] = {
    {"graphics", SetGraphicsRuntimeAttr, GetGraphicsRuntimeAttr},
    {"sound", SoundAttributeSetter, SoundAttributeGetter},
};

}  // namespace

// The views point at constant arrays of static duration, so they stay valid for the whole run and
// nobody frees them.
std::span<const CommandGroupEntry> CommandGroupTable() { return kGroups; }
std::span<const GroupTeardownEntry> GroupTeardownTable() { return kTeardown; }
std::span<const RuntimeAttrHandlers> GroupAttributeHandlers() { return kAttributeHandlers; }

void FreePictureCacheOfStartup() { FreePictureCache(); }

}  // namespace ov
