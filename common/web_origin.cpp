#include "common/web_origin.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    if (lowerAscii(text[i]) != lowerPrefix[i]) return false;
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Letters, digits and the marks of ordinary domain names. Browsers accept more (and decode
// escapes, drop tabs, map Unicode), but every such host is refused here rather than read.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '.' || c == '_';
}

std::vector<std::string_view> labelsOf(std::string_view host) {
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

// A browser reads a host whose last label is a number (decimal, or hexadecimal after 0x) as an
// IPv4 address, in any of several old forms; such a host must be written the one canonical way.
bool endsInNumber(std::string_view host) {
  std::vector<std::string_view> labels = labelsOf(host);
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  const std::string_view last = labels.back();
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), isDigit)) return true;
  return last.starts_with("0x") &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return hexValue(c) >= 0; });
}

bool isCanonicalIpv4(std::string_view host) {
  const std::vector<std::string_view> labels = labelsOf(host);
  if (labels.size() != 4) return false;
  for (std::string_view label : labels) {
    if (label.empty() || label.size() > 3 || !std::all_of(label.begin(), label.end(), isDigit)) return false;
    if (label.size() > 1 && label[0] == '0') return false;  // read as octal
    int value = 0;
    for (char c : label) value = value * 10 + (c - '0');
    if (value > 255) return false;
  }
  return true;
}

// Lower-case Latin letters, digits, the hyphen and lower-case Cyrillic: the letters of the
// internationalised names this program meets. A label with any other letter is refused, since
// only a full IDNA table could say how a browser treats it.
bool isPlainIdnCodePoint(std::uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (c >= 0x430 && c <= 0x44F) ||
         c == 0x451;
}

// Decodes a Punycode label (the part after "xn--", lower case) and checks its letters: a browser
// refuses a label that does not decode, so this parser must as well.
bool isAcceptedPunycode(std::string_view encoded) {
  constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  std::vector<std::uint32_t> output;
  const std::size_t delimiter = encoded.rfind('-');
  std::size_t position = 0;
  if (delimiter != std::string_view::npos) {
    for (char c : encoded.substr(0, delimiter)) output.push_back(static_cast<unsigned char>(c));
    position = delimiter + 1;
  }
  std::uint32_t n = 128, i = 0, bias = 72;
  bool hasNonAscii = false;
  while (position < encoded.size()) {
    const std::uint32_t oldI = i;
    std::uint32_t weight = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (position >= encoded.size()) return false;
      const char c = encoded[position++];
      std::uint32_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (isDigit(c)) {
        digit = static_cast<std::uint32_t>(c - '0' + 26);
      } else {
        return false;
      }
      if (digit > (0xFFFFFFFFu - i) / weight) return false;
      i += digit * weight;
      const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (digit < t) break;
      if (weight > 0xFFFFFFFFu / (kBase - t)) return false;
      weight *= kBase - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    std::uint32_t delta = oldI == 0 ? (i - oldI) / kDamp : (i - oldI) / 2;
    delta += delta / length;
    std::uint32_t k = 0;
    for (; delta > ((kBase - kTMin) * kTMax) / 2; k += kBase) delta /= kBase - kTMin;
    bias = k + (kBase - kTMin + 1) * delta / (delta + kSkew);
    if (i / length > 0x10FFFF - n) return false;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF) return false;
    output.insert(output.begin() + i, n);
    hasNonAscii = true;
    ++i;
  }
  return hasNonAscii && std::all_of(output.begin(), output.end(), isPlainIdnCodePoint);
}

bool isAcceptedDomain(std::string_view host) {
  for (std::string_view label : labelsOf(host))
    if (label.starts_with("xn--") && !isAcceptedPunycode(label.substr(4))) return false;
  return true;
}

// An IPv6 literal (without its brackets) read as a browser reads it, written back the canonical
// way: lower-case hexadecimal without leading zeros, the first longest run of zero pieces as "::".
std::optional<std::string> canonicalIpv6(std::string_view text) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto at = [&](std::size_t p) { return p < text.size() ? text[p] : '\0'; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    pointer = 2;
    compress = ++pieceIndex;
  }
  while (pointer < text.size()) {
    if (pieceIndex == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hexValue(at(pointer)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hexValue(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || pieceIndex > 6) return std::nullopt;
      pointer -= length;
      int numbersSeen = 0;
      while (pointer < text.size()) {
        if (numbersSeen > 0) {
          if (at(pointer) != '.' || numbersSeen >= 4) return std::nullopt;
          ++pointer;
        }
        if (!isDigit(at(pointer))) return std::nullopt;
        int number = -1;
        while (isDigit(at(pointer))) {
          if (number == 0) return std::nullopt;
          number = (number < 0 ? 0 : number * 10) + (at(pointer) - '0');
          if (number > 255) return std::nullopt;
          ++pointer;
        }
        pieces[pieceIndex] = static_cast<std::uint16_t>(pieces[pieceIndex] * 0x100 + number);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (pointer >= text.size()) return std::nullopt;
    } else if (pointer < text.size()) {
      return std::nullopt;
    }
    pieces[pieceIndex++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = pieceIndex - *compress;
    for (pieceIndex = 7; pieceIndex != 0 && swaps > 0; --pieceIndex, --swaps)
      std::swap(pieces[pieceIndex], pieces[*compress + swaps - 1]);
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }

  std::size_t bestStart = 8, bestLength = 1;
  for (std::size_t start = 0; start < 8;) {
    std::size_t end = start;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - start > bestLength) {
      bestStart = start;
      bestLength = end - start;
    }
    start = end == start ? start + 1 : end;
  }
  std::string canonical = "[";
  for (std::size_t piece = 0; piece < 8; ++piece) {
    if (piece == bestStart) {
      canonical += piece == 0 ? "::" : ":";
      piece += bestLength - 1;
      continue;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    for (unsigned value = pieces[piece]; digits.empty() || value != 0; value >>= 4)
      digits.insert(digits.begin(), kDigits[value & 0xF]);
    canonical += digits;
    if (piece != 7) canonical += ':';
  }
  canonical += ']';
  return canonical;
}

std::optional<std::uint16_t> parsePort(std::string_view digits, std::uint16_t defaultPort) {
  if (digits.empty()) return defaultPort;
  if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::uint16_t defaultPortOf(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

}  // namespace

std::optional<WebOrigin> webOriginOf(std::string_view address) {
  WebOrigin origin;
  if (startsWithIgnoringCase(address, "http://")) {
    origin.scheme = "http";
  } else if (startsWithIgnoringCase(address, "https://")) {
    origin.scheme = "https";
  } else {
    return std::nullopt;
  }
  address.remove_prefix(origin.scheme.size() + 3);
  const std::string_view authority = address.substr(0, address.find_first_of("/?#"));
  // A user name hides the real host behind a familiar one (http://127.0.0.1:80@evil.example/).
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::optional<std::string> host = canonicalIpv6(authority.substr(1, close - 1));
    if (!host) return std::nullopt;
    origin.host = std::move(*host);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    origin.host.resize(std::min(colon, authority.size()));
    std::transform(authority.begin(), authority.begin() + static_cast<std::ptrdiff_t>(origin.host.size()),
                   origin.host.begin(), lowerAscii);
    if (origin.host.empty() || !std::all_of(origin.host.begin(), origin.host.end(), isHostCharacter))
      return std::nullopt;
    if (endsInNumber(origin.host) ? !isCanonicalIpv4(origin.host) : !isAcceptedDomain(origin.host))
      return std::nullopt;
  }
  const std::optional<std::uint16_t> portNumber = parsePort(port, defaultPortOf(origin.scheme));
  if (!portNumber) return std::nullopt;
  origin.port = *portNumber;
  return origin;
}

std::string originText(const WebOrigin& origin) {
  std::string text = origin.scheme + "://" + origin.host;
  if (origin.port != defaultPortOf(origin.scheme)) text += ":" + std::to_string(origin.port);
  return text;
}
