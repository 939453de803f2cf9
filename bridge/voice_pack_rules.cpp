/*
 * Decides whether a file of a pack may go onto the card, and words the refusal when it may not.
 * packPlaceFor splits an entry's name into a PackPlace, from which cardRelativePath builds the
 * path that fitsOnCard measures together with the root; checkRadioWav judges the bytes themselves.
 * The checks stop at the first problem and return it as an enum value, which the text functions
 * turn into Russian for badEntryText to join to the entry's name.
 */
#include "bridge/voice_pack_rules.h"

#include <vector>

#include "common/device_names.h"
#include "common/text.h"

namespace {

constexpr std::size_t kLongestName = 255;  // a long file name on FAT, in UTF-16 units
constexpr std::size_t kLongestPath = 259;  // MAX_PATH without its terminator

// Folds A to Z and leaves other letters alone, so the result does not depend on the locale. That
// is enough for its two uses, "SOUNDS" and ".wav", which are plain ASCII.
bool equalsAsciiIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The order decides which problem is named: "." and ".." come first, since the trailing dot test
// would otherwise catch them, and the empty name goes before name.back(), which needs a character.
// An empty part comes from a doubled or trailing slash, as in "SOUNDS/ru//1.wav".
PlaceProblem componentProblem(std::wstring_view name) {
  if (name == L"." || name == L"..") return PlaceProblem::Traversal;
  if (name.empty()) return PlaceProblem::WrongPlace;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"\\:*?\"<>|").find(c) != std::wstring_view::npos)
      return PlaceProblem::ForbiddenCharacter;
  }
  if (name.back() == L'.' || name.back() == L' ') return PlaceProblem::TrailingDotOrSpace;
  if (namesDevice(name)) return PlaceProblem::DeviceName;
  if (name.size() > kLongestName) return PlaceProblem::NameTooLong;
  return PlaceProblem::None;
}

// The caller must have checked that at + 1 lies inside b, as the reads are unchecked. Low byte
// first: the bytes 40 1F give 0x1F40, that is 8000.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

bool tagIs(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) {
  return b[at] == tag[0] && b[at + 1] == tag[1] && b[at + 2] == tag[2] && b[at + 3] == tag[3];
}

}  // namespace

PlaceProblem packPlaceFor(std::string_view entryName, PackPlace& place) {
  const std::wstring name = utf8ToWide(entryName);
  // The pieces between slashes, empty ones kept: "SOUNDS/ru/SYSTEM/1.wav" gives four parts, and a
  // name with no slash gives one, so parts.front() and parts.back() exist below.
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find(L'/', start);
    parts.push_back(name.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start));
    if (slash == std::wstring::npos) break;
    start = slash + 1;
  }
  // A leading slash would make the path absolute wherever it was unpacked.
  if (parts.front().empty() && parts.size() > 1) return PlaceProblem::Traversal;
  for (const std::wstring& part : parts) {
    if (const PlaceProblem problem = componentProblem(part); problem != PlaceProblem::None) return problem;
  }
  if ((parts.size() != 3 && parts.size() != 4) || !equalsAsciiIgnoringCase(parts[0], L"SOUNDS"))
    return PlaceProblem::WrongPlace;
  const std::wstring& file = parts.back();
  // The length test keeps size() - 4 from wrapping below zero on a short name such as "a".
  if (file.size() < 4 || !equalsAsciiIgnoringCase(std::wstring_view(file).substr(file.size() - 4), L".wav"))
    return PlaceProblem::NotWav;
  // Filled in after the last test, so a refused name leaves the caller's place as it was.
  place.language = parts[1];
  place.folder = parts.size() == 4 ? parts[2] : std::wstring();
  place.file = file;
  return PlaceProblem::None;
}

std::wstring cardRelativePath(const PackPlace& place) {
  std::wstring path = L"SOUNDS\\" + place.language + L"\\";
  if (!place.folder.empty()) path += place.folder + L"\\";
  return path + place.file;
}

bool fitsOnCard(std::wstring_view normalizedRoot, std::wstring_view relativePath) {
  // No separator is counted between the two, so the root's length has to include its closing
  // backslash: a root of 3 units such as "E:\" leaves 256 for the relative path.
  return normalizedRoot.size() + relativePath.size() <= kLongestPath;
}

WavProblem checkRadioWav(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || !tagIs(b, 0, "RIFF") || !tagIs(b, 8, "WAVE")) return WavProblem::NotWav;
  // The RIFF size is the file's size less its first eight bytes; a file cut short, or one with
  // something appended, does not match it.
  if (static_cast<std::uint64_t>(u32(b, 4)) + 8 != b.size()) return WavProblem::BrokenHeader;
  bool haveFormat = false;
  std::size_t at = 12;
  // The subtraction cannot wrap: at starts at 12, which the first test covers, and is checked
  // again after each step. Fewer than 8 bytes left hold no chunk header, and running out before a
  // data chunk is a broken header.
  while (b.size() - at >= 8) {
    const std::uint64_t size = u32(b, at + 4);
    const std::size_t body = at + 8;
    if (size > b.size() - body) return WavProblem::BrokenHeader;
    if (tagIs(b, at, "fmt ")) {
      if (size < 16) return WavProblem::BrokenHeader;
      const std::uint16_t format = u16(b, body);
      const std::uint16_t channels = u16(b, body + 2);
      const std::uint32_t rate = u32(b, body + 4);
      const std::uint32_t byteRate = u32(b, body + 8);
      const std::uint16_t blockAlign = u16(b, body + 12);
      const std::uint16_t bits = u16(b, body + 14);
      if (format != 1) return WavProblem::NotPcm;
      if (channels != 1) return WavProblem::NotMono;
      if (bits != 16) return WavProblem::Not16Bit;
      if (rate != 8000 && rate != 16000 && rate != 32000) return WavProblem::UnsupportedRate;
      // One mono 16-bit sample takes 2 bytes, so at 16000 Hz the byte rate must be 32000.
      if (blockAlign != 2 || byteRate != rate * 2) return WavProblem::BrokenHeader;
      haveFormat = true;
    } else if (tagIs(b, at, "data")) {
      // The radio reads the format before the samples, and plays whole samples only.
      if (!haveFormat || size % 2 != 0) return WavProblem::BrokenHeader;
      return WavProblem::None;
    }
    // A chunk of 5 bytes at 12 has its body at 20 and the next chunk at 26. The pad byte can carry
    // at one past the end, which the next line refuses.
    at = body + static_cast<std::size_t>(size) + (size & 1);  // chunks are padded to even sizes
    if (at > b.size()) return WavProblem::BrokenHeader;
  }
  return WavProblem::BrokenHeader;
}

std::string zipProblemText(ZipProblem problem) {
  switch (problem) {
    case ZipProblem::None:
      break;
    case ZipProblem::NotAZip:
      return "Пак повреждён или это не ZIP-архив";
    case ZipProblem::SpannedArchive:
      return "Многотомные архивы не поддерживаются";
    case ZipProblem::Zip64:
      return "Архив в формате ZIP64 не поддерживается";
    case ZipProblem::TruncatedCentralDirectory:
    case ZipProblem::BadLocalHeader:
      return "Пак повреждён: оглавление архива не сходится с его содержимым";
    // The 4096 here, and the 64 MB and 512 MB below, repeat kVoicePackLimits by hand and must
    // change with it.
    case ZipProblem::TooManyEntries:
      return "В паке больше 4096 файлов";
    case ZipProblem::OverlappingEntries:
      return "Пак повреждён: файлы архива накладываются друг на друга";
    // The texts from here on start in lower case, as they follow the colon that badEntryText
    // writes; the ones above begin with a capital and read as whole messages.
    case ZipProblem::EncryptedEntry:
      return "файл зашифрован";
    case ZipProblem::UnsupportedMethod:
      return "способ сжатия не поддерживается (нужен без сжатия или Deflate)";
    case ZipProblem::StoredSizeMismatch:
    case ZipProblem::CorruptData:
      return "данные файла повреждены";
    case ZipProblem::EntryTooLarge:
      return "файл больше 64 МБ";
    case ZipProblem::TotalTooLarge:
      return "пак вместе с этим файлом больше 512 МБ";
    case ZipProblem::NameNotUtf8:
      return "имя файла не в кодировке UTF-8";
    case ZipProblem::DirectoryWithData:
      return "папка с данными внутри";
    case ZipProblem::CrcMismatch:
      return "контрольная сумма не сходится, архив повреждён";
  }
  return "Пак повреждён";
}

std::string placeProblemText(PlaceProblem problem) {
  switch (problem) {
    case PlaceProblem::None:
      break;
    case PlaceProblem::WrongPlace:
      return "пульт читает только SOUNDS/<язык>/<файл>.wav, SOUNDS/<язык>/SYSTEM/<файл>.wav и "
             "SOUNDS/<язык>/<модель>/<файл>.wav";
    case PlaceProblem::Traversal:
      return "путь ведёт за пределы папки SOUNDS";
    case PlaceProblem::ForbiddenCharacter:
      return "в имени недопустимый символ";
    case PlaceProblem::DeviceName:
      return "имя зарезервировано Windows для устройства";
    case PlaceProblem::TrailingDotOrSpace:
      return "имя оканчивается точкой или пробелом";
    case PlaceProblem::NameTooLong:
      return "слишком длинное имя";
    case PlaceProblem::NotWav:
      return "не файл .wav";
  }
  return "недопустимый путь";
}

std::string wavProblemText(WavProblem problem) {
  switch (problem) {
    case WavProblem::None:
      break;
    case WavProblem::NotWav:
      return "не звук WAV";
    case WavProblem::BrokenHeader:
      return "заголовок WAV повреждён";
    case WavProblem::NotPcm:
      return "звук сжат, пульт играет только PCM";
    case WavProblem::NotMono:
      return "звук не моно";
    case WavProblem::Not16Bit:
      return "звук не 16-битный";
    case WavProblem::UnsupportedRate:
      return "частота не 8, 16 или 32 кГц";
  }
  return "звук не подходит пульту";
}

std::string badEntryText(std::string_view entryName, std::string_view reason) {
  // The name shown as the user would see it; bytes that are no text become U+FFFD.
  return "Файл «" + wideToUtf8(utf8ToWide(entryName)) + "» в паке: " + std::string(reason);
}
