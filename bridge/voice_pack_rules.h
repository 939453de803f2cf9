#pragma once
// What a voice pack may hold: the places on the card its files may go, the sound format the
// radio plays, the bounds on its size, and the Russian texts that say what is wrong.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/zip_archive.h"

// EdgeTX's full system voice is a few hundred files and about 10 MB; a pack with sounds for many
// models is a few thousand files at most. 64 MB is some seventeen minutes of one sound at 32 kHz,
// and 512 MB over two hours of sound in all: no real pack comes near, while a pack that does is
// refused before it can fill the memory or keep the card busy for long. The uncompressed sizes
// are held to while inflating, so an archive that inflates far beyond its header (a zip bomb)
// costs no more than these bounds either.
inline constexpr ZipLimits kVoicePackLimits{4096, 64ull << 20, 512ull << 20};

// Where one file of a pack goes, below the card root: SOUNDS\<language>\<file> or
// SOUNDS\<language>\<folder>\<file>, the folder being SYSTEM or a model's name.
struct PackPlace {
  std::wstring language;
  std::wstring folder;  // empty for a sound of the language folder itself
  std::wstring file;
};

enum class PlaceProblem {
  None,
  WrongPlace,          // not SOUNDS/<language>/[<folder>/]<file>.wav
  Traversal,           // a component . or ..
  ForbiddenCharacter,  // \ : * ? " < > | or a control character inside a name
  DeviceName,          // CON, NUL, COM1, ...
  TrailingDotOrSpace,  // Windows would drop it: the file written would not bear the name
  NameTooLong,         // above the 255 units of a long name on FAT
  NotWav,
};

// Reads a file entry's name as stored in the pack ('/' between components). "SOUNDS" is taken in
// any letter case, as the card's file system takes it.
PlaceProblem packPlaceFor(std::string_view entryName, PackPlace& place);

// SOUNDS\<language>[\<folder>]\<file>.
std::wstring cardRelativePath(const PackPlace& place);

// Whether root + relative path stays within what the card's file system and Explorer take
// (MAX_PATH, terminator included).
bool fitsOnCard(std::wstring_view normalizedRoot, std::wstring_view relativePath);

enum class WavProblem {
  None,
  NotWav,        // no RIFF/WAVE header
  BrokenHeader,  // sizes that do not add up, a chunk past the end, no fmt or data chunk
  NotPcm,        // compressed or float sound
  NotMono,
  Not16Bit,
  UnsupportedRate,  // the radio plays 8, 16 and 32 kHz
};

// Checks that the bytes are a WAV file the radio plays: RIFF WAVE whose size is the file's, a
// PCM fmt chunk (16 bits, mono, 8000, 16000 or 32000 Hz, block and byte rate to match) before
// a data chunk of whole samples, every chunk within the file.
WavProblem checkRadioWav(std::span<const std::uint8_t> bytes);

// The texts of the refusals (UTF-8; the result envelope escapes them).
std::string zipProblemText(ZipProblem problem);
std::string placeProblemText(PlaceProblem problem);
std::string wavProblemText(WavProblem problem);

// The refusal of a pack for one of its entries: names the entry, then says what is wrong.
std::string badEntryText(std::string_view entryName, std::string_view reason);
