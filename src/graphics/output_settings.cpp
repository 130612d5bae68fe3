/*
 * Holds three process-wide integers that start at fixed values and return to them on reset. The
 * attribute handlers reach the mask mode and alpha intensity, while the combination mode has only
 * its direct getter and setter.
 */
#include "graphics/output_settings.h"

namespace ov {

namespace {
constexpr int32_t kStartIntensity = 128;
int32_t g_mask_mode = MASKVISIBLE;
int32_t g_alpha_intensity = kStartIntensity;
int32_t g_combo_mode = 0;
}  // namespace

int32_t GetMaskMode() { return g_mask_mode; }
int32_t GetAlphaIntensity() { return g_alpha_intensity; }
int32_t GetComboMode() { return g_combo_mode; }
void SetComboMode(int32_t mode) { g_combo_mode = mode; }

int SetGraphicsRuntimeAttr(VMState*, int32_t tag, RuntimeAttrValue value) {
  switch (tag) {
    case RTATTR_MASKMODE:
      // Stored without a range check, so readers must cope with values outside the known modes.
      g_mask_mode = static_cast<int32_t>(value);
      return 1;
    case RTATTR_ALPHA_INTENSITY:
      g_alpha_intensity = static_cast<int32_t>(value);
      return 1;
    default:
      return 0;
  }
}

// For an unknown tag nothing is written to out; otherwise it must have room for an int32_t.
int GetGraphicsRuntimeAttr(VMState*, int32_t tag, void* out) {
  switch (tag) {
    case RTATTR_MASKMODE:
      *static_cast<int32_t*>(out) = g_mask_mode;
      return 1;
    case RTATTR_ALPHA_INTENSITY:
      *static_cast<int32_t*>(out) = g_alpha_intensity;
      return 1;
    default:
      return 0;
  }
}

void ResetOutputSettings() {
  g_mask_mode = MASKVISIBLE;
  g_alpha_intensity = kStartIntensity;
  g_combo_mode = 0;
}

}  // namespace ov
