// InKeyStr: line input at the text cursor. Every typed character is echoed
// as a layer of its own, so that Backspace can take it away again; the
// finished line is printed once when input ends.
#include "text/text_input.h"

#include <cctype>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/event_group.h"
#include "layers/layer_engine_core.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "text/text_layout.h"
#include "text/fonts/font_record.h"
#include "vm/vm.h"

namespace ov {

namespace {

// These codes lie above 255, clear of the character codes, so Key can drop other codes beyond 255
// as no text.
constexpr int32_t kKeyBackspace = 271, kKeyTab = 272, kKeyEnter = 273, kKeyReturn = 274, kKeySpace = 276;
constexpr size_t kMaxInput = 1024;

// The values must stay in step with the constants ALL to HEXNUMERICAL in text_group.cpp, which
// scripts pass as the type.
enum InputType : int32_t { INPUT_ALL = 0, INPUT_ALPHANUMERICAL = 1, INPUT_ALPHABETICAL = 2, INPUT_NUMERICAL = 3,
                           INPUT_HEXNUMERICAL = 4 };

// Expects a code from 1 to 255, the range Key lets through and the character tests can take. Codes
// from 0xC0 count as letters, so 0xE9 passes as alphabetical. Digits-only types refuse blanks, and
// an unknown type accepts nothing.
bool Accepts(int32_t type, int32_t code) {
  const bool blank = code == ' ';
  const bool letter = std::isalpha(code) || code >= 0xC0;
  switch (type) {
    case INPUT_ALL: return blank || std::isgraph(code) || code >= 0xA0;
    case INPUT_ALPHANUMERICAL: return blank || letter || std::isdigit(code);
    case INPUT_ALPHABETICAL: return blank || letter;
    case INPUT_NUMERICAL: return std::isdigit(code) != 0;
    case INPUT_HEXNUMERICAL: return std::isxdigit(code) != 0;
    default: return false;
  }
}

// Holds the cursor as it was before the echo, which is where Backspace returns to.
struct EchoedChar {
  int32_t cursorX, cursorY;
  ovLayer* layer;
};

// typed_ and echoes_ grow and shrink together, one entry a character; typed_ keeps the real
// characters even when the echo is an asterisk. Layers are switched on for the object's lifetime
// so that each echo can be removed singly.
class LineInput {
 public:
  LineInput(VMState* L, Display* d, int32_t type, int32_t maxLength, bool hide)
      : L_(L), d_(d), type_(type), max_(maxLength), hide_(hide), layersWere_(d->layers_on) {
    d_->layers_on = 1;
  }
  // Cleans up when an error leaves the command early; after Finish there are no echoes left to
  // remove.
  ~LineInput() {
    RemoveEchoes();
    d_->layers_on = layersWere_;
  }

  // One key press; true when input is finished.
  bool Key(int32_t code, int32_t* error) {
    if (code == kKeyBackspace) {
      if (!typed_.empty()) {
        const EchoedChar last = echoes_.back();
        echoes_.pop_back();
        typed_.pop_back();
        RemoveLayer(last.layer);
        d_->cursor_x = last.cursorX;
        d_->cursor_y = last.cursorY;
      }
      return false;
    }
    if (code == kKeyReturn || code == kKeyEnter) {
      // Finish keeps this position only for an empty line; otherwise it returns to the first echo.
      const FontRecord* font = GetCurrentFont();
      d_->cursor_x = d_->left_margin;
      d_->cursor_y += font ? font->height : 0;
      return true;
    }
    if (code == kKeyTab || code == kKeySpace) code = ' ';
    if (code > 255 || code <= 0) return false;
    // A full buffer ends the input and drops the key, whereas a key beyond the script's own
    // maximum is merely ignored. A maximum of 0 or less sets no limit of its own.
    if (typed_.size() >= kMaxInput) return true;
    if ((max_ > 0 && static_cast<int32_t>(typed_.size()) >= max_) || !Accepts(type_, code)) return false;
    // Room for the key is had before its echo is shown, so that no echo is
    // left unrecorded (lines are short: their room is had once).
    if (echoes_.capacity() == 0) {
      typed_.reserve(kMaxInput);
      echoes_.reserve(kMaxInput);
    }
    EchoedChar echo{d_->cursor_x, d_->cursor_y, nullptr};
    const char c = hide_ ? '*' : static_cast<char>(code);
    if ((*error = PrintText(L_, &c, 1, true, &echo.layer))) return true;
    typed_.push_back(static_cast<char>(code));
    echoes_.push_back(echo);
    return false;
  }

  // The echoes go and the whole line is printed once where it began.
  int32_t Finish() {
    if (!echoes_.empty()) {
      d_->cursor_x = echoes_.front().cursorX;
      d_->cursor_y = echoes_.front().cursorY;
    }
    RemoveEchoes();
    // The script's own layer setting is back before the line is printed, so the final text follows
    // it.
    d_->layers_on = layersWere_;
    const std::string shown = hide_ ? std::string(typed_.size(), '*') : typed_;
    if (int32_t e = PrintText(L_, shown.data(), static_cast<int32_t>(shown.size()), true, nullptr)) return e;
    return 0;
  }

  const std::string& typed() const { return typed_; }

 private:
  void RemoveLayer(ovLayer* layer) {
    // Hooks run between keys, so the layer is looked up in the current target before it is
    // deleted.
    BGPic* bgpic = CurrentOutputTarget();
    if (layer && bgpic && GetLayerIndexIn(bgpic, layer) > 0)
      DeleteLayer(L_, bgpic, layer, false, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void RemoveEchoes() {
    while (!echoes_.empty()) {
      RemoveLayer(echoes_.back().layer);
      echoes_.pop_back();
    }
  }

  VMState* L_;
  Display* d_;
  int32_t type_, max_;
  bool hide_;
  uint32_t layersWere_;
  std::string typed_;
  std::vector<EchoedChar> echoes_;
};

}  // namespace

int32_t InKeyStrCommand(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  const int32_t type = IntegerArg(L, 1);
  const int32_t maxLength = OptionalIntegerArg(L, 2, 0);
  const bool hide = OptionalIntegerArg(L, 3, 0) != 0;
  Display* d = CurrentDisplay;
  if (!d) return ERR_FINDDISPLAY;
  if (int32_t e = OutputRefusal(d)) return e;
  if (d->refresh_block) return ERR_BEGINREFRESH;
  LineInput input(L, d, type, maxLength, hide);
  for (bool done = false; !done;) {
    int32_t error = 0;
    // A stop without an error (the abort flag) ends the input as it is.
    if (PumpEvents(L, PUMP_ONE_PASS, nullptr, &error)) {
      if (error) return error;
      done = true;
    }
    std::vector<int32_t> keys;
    {
      // Reading and flushing share one lock, so no key can arrive between them and be lost. The
      // keys are handled after its release.
      EventQueueLock hold;
      PeekedEvent event{};
      for (int32_t i = 0; PeekEvent(nullptr, i, &event, 0) != 0; ++i)
        if (event.type == EVENT_KEY && event.value != 0 && event.display == d) keys.push_back(event.code1);
      FlushEvents(L, -1, 0);
    }
    // Keys that follow the finishing one in the same batch are not handled.
    for (size_t k = 0; k < keys.size() && !done; ++k) done = input.Key(keys[k], &error);
    if (error) return error;
    if (!done) WaitForEvents(L, PUMP_RUN_HOOKS, nullptr, nullptr);
  }
  if (int32_t e = input.Finish()) return e;
  VMPushLString(L, input.typed().data(), input.typed().size());
  return 1;
}

}  // namespace ov
