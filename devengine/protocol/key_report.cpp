/*
 * Reads a watcher's line into a KeyReport and turns that into the key message a window would get.
 * parseKeyReport checks only the form of the line; whether the key is known is decided by
 * keyMessage, which looks it up in kKnownKeys after taking off the "alt+" prefix.
 */
#include "devengine/protocol/key_report.h"

namespace devengine {

namespace {

struct KnownKey {
  std::string_view name;
  UINT virtualKey;
  UINT32 scanCode;
};

constexpr KnownKey kKnownKeys[] = {{"F4", VK_F4, 0x3E}};
constexpr std::string_view kAltPrefix = "alt+";

std::optional<long long> number(std::string_view text) {
  // At most twelve characters keep the value far inside long long, so the sum below cannot
  // overflow.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  return text[0] == '-' ? -value : value;
}

}  // namespace

std::optional<KeyReport> parseKeyReport(std::string_view line) {
  std::string_view words[4];
  for (std::string_view& word : words) {
    const std::size_t space = line.find(' ');
    word = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  // Four words are cut off above, and missing ones come out empty. Text still left in line means a
  // fifth word, and the line is refused.
  if (!line.empty() || words[1].empty()) return std::nullopt;
  if (words[0] != "press" && words[0] != "release") return std::nullopt;
  const std::optional<long long> left = number(words[2]), top = number(words[3]);
  if (!left || !top) return std::nullopt;
  return KeyReport{words[0] == "press", std::string(words[1]), *left, *top};
}

// Alt held makes a system key (WM_SYSKEYDOWN), with the context code set in the LPARAM.
std::optional<KeyMessage> keyMessage(const KeyReport& report) {
  std::string_view name = report.key;
  // The comparison is exact, so "Alt+F4" keeps its prefix and matches no known key.
  const bool alt = name.substr(0, kAltPrefix.size()) == kAltPrefix;
  if (alt) name.remove_prefix(kAltPrefix.size());
  for (const KnownKey& known : kKnownKeys) {
    if (known.name != name) continue;
    KeyMessage key;
    key.virtualKey = known.virtualKey;
    key.message = report.pressed ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    key.kind =
        report.pressed
            ? (alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN)
            : (alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
    key.status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1,
                                                  known.scanCode,
                                                  FALSE,
                                                  alt ? TRUE : FALSE,
                                                  report.pressed ? FALSE : TRUE,
                                                  report.pressed ? FALSE : TRUE};
    // The LPARAM repeats the status in packed form. Pressing alt+F4 gives 1 | 0x3E << 16 =
    // 0x003E0001, and bit 29 makes it 0x203E0001; the release adds bits 30 and 31, giving
    // 0xE03E0001.
    UINT32 bits = key.status.RepeatCount | (known.scanCode << 16);
    if (alt) bits |= 1u << 29;
    if (!report.pressed) bits |= (1u << 30) | (1u << 31);
    key.lParam = static_cast<INT>(bits);
    return key;
  }
  return std::nullopt;
}

}  // namespace devengine
