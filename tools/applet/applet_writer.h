// Writes applet files: the "OVA" section stream that the player reads at
// start-up. Used by the compiler and by tests that need hand-made applets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

struct AppletLabel {
  std::string name;
  int32_t index = 0;  // instruction index in the main chunk
};

struct AppletConstant {
  std::string name;
  std::optional<std::string> text;  // a string constant when present
  double number = 0;
};

struct AppletSourceFile {
  int32_t firstLine = 1;  // chunk lines covered by this entry
  int32_t lastLine = 1;
  int32_t lineOffset = 0;
  std::string file;   // script file the lines come from
  std::string owner;  // source name recorded in the chunk
};

struct AppletLinkedFile {
  std::string name;
  std::vector<uint8_t> data;
};

// Pieces of a display description (preload item type 10) in the current
// format version's layout.
struct AppletRegion {
  int32_t type = 0, x = 0, y = 0, width = 0, height = 0;
};
struct AppletGradientStop {
  uint32_t colour = 0;
  uint32_t position = 0;  // millionths
};
struct AppletBackfill {
  uint8_t type = 0;  // 0 none, 1 colour, 2 gradient, 3 texture, 4 picture
  uint32_t colour = 0, endColour = 0;
  int32_t brush = 0, x = 0, y = 0;
  uint8_t scalePicture = 0, smoothScale = 0;
};
struct AppletDisplay {
  int32_t bgpic = -1, x = 0, y = 0, width = 640, height = 480;
  uint32_t colour = 0;
  int32_t flags = 0, scaleWidth = 0, scaleHeight = 0;
  std::vector<AppletRegion> dragRegions, sizeRegions;
  std::string title;
  uint8_t fillStyle = 0;
  uint32_t gradientEndColour = 0;
  int16_t gradientAngle = 0;
  int32_t textureBrush = 0, textureX = 0, textureY = 0;
  uint8_t gradientStyle = 0;
  uint32_t gradientCentreX = 500000, gradientCentreY = 500000, gradientBalance = 500000,
           gradientBorder = 0;
  std::vector<AppletGradientStop> gradientStops;
  std::string extraText;
  uint8_t orientation = 0, monitor = 0;
  std::optional<int32_t> menu;
  uint8_t displayMode = 0, desktop = 0;
  int16_t screenWidth = -1, screenHeight = -1;
  uint8_t screenDepth = 0, hideTitleBar = 0;
  AppletBackfill backfill;
  std::string xServer, extraText2, extraText3;
};

// Encodes the per-type data of a display preload item.
std::vector<uint8_t> EncodeAppletDisplay(const AppletDisplay& display);

// The per-type data of a picture preload item (type 1 brush, 2 anim or 7
// sprite): the whole picture, unscaled; an anim or sprite of `frames` frames
// side by side (0: the file's own frames).
std::vector<uint8_t> EncodeAppletPicture(uint8_t type, int32_t frames);

struct AppletPreloadItem {
  uint8_t type = 0;  // 0 bgpic ... 13 menu
  int32_t id = 0;
  std::optional<std::string> name;  // file, font, key or plugin name
  std::vector<uint8_t> linkedData;  // the item's file stored inside the applet
  int32_t parameter = -1;
  int32_t flags = 0;
  int32_t line = 0;
  std::string loader, adapter;
  std::vector<uint8_t> typeData;  // per-type data, already encoded
};

// A window icon: a picture file of exactly the size it stands for.
struct AppletIcon {
  uint16_t width = 0, height = 0;
  uint8_t flags = 0;  // 1: the selected variant; 2: the second flag
  std::vector<uint8_t> data;
};

struct Applet {
  uint8_t versionMajor = 6, versionMinor = 0;
  std::string title, versionText, copyright, author, description;
  std::vector<AppletLabel> labels;
  std::vector<AppletConstant> constants;
  std::vector<AppletSourceFile> sourceFiles;
  bool hideSourceNames = false;  // complemented names (form 3) instead of plain ones
  std::vector<AppletLinkedFile> linkedFiles;
  std::vector<AppletPreloadItem> preloadItems;
  std::vector<uint8_t> script;  // the precompiled main chunk
  std::vector<AppletIcon> icons;  // written behind the script
};

// Builds the file image. Fails (answers none and fills `error`) when a field
// is longer than the player's reader accepts.
std::optional<std::vector<uint8_t>> BuildApplet(const Applet& applet, std::string* error);

// The packed form of a built applet: "OVZ", a zero byte, four zero bytes and
// one zlib stream of the whole plain applet.
std::optional<std::vector<uint8_t>> PackApplet(const std::vector<uint8_t>& plain, std::string* error);

// A copy of the player executable with the applet appended behind it and its
// linked-applet record pointing there. Fails when the image holds no
// unpatched record.
std::optional<std::vector<uint8_t>> AppendAppletToPlayer(const std::vector<uint8_t>& player,
                                                         const std::vector<uint8_t>& applet,
                                                         std::string* error);

// Writes bytes to a file (made executable when asked).
bool WriteBytesToFile(const std::vector<uint8_t>& bytes, const std::string& path, bool executable,
                      std::string* error);

// Builds and writes the applet to `path`.
bool WriteAppletFile(const Applet& applet, const std::string& path, std::string* error);

}  // namespace ov
