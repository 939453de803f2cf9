#include "dist/shortcut_file.h"

namespace {

// Shell-link header constants.
constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::uint8_t kShellLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kHasLinkTargetIdList = 0x01;
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasName = 0x04;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kLinkInfoHeaderSize = 0x24;  // with the offsets of the UTF-16 paths
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr std::uint32_t kShowNormal = 1;

// Property store extra-data block with one serialized property storage, the format of
// System.AppUserModel.ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, property 5, VT_LPWSTR.
constexpr std::uint32_t kPropertyStoreSignature = 0xA0000009;
constexpr std::uint32_t kStorageVersion = 0x53505331;  // "1SPS"
constexpr std::uint8_t kAppUserModelFormatId[16] = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                    0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t kAppUserModelIdProperty = 5;
constexpr std::uint16_t kVtLpwstr = 0x001F;

class Writer {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value) {
    u8(value & 0xFF);
    u8(value >> 8);
  }
  void u32(std::uint32_t value) {
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  void raw(const std::uint8_t* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  void utf16(const std::wstring& text) {
    for (wchar_t unit : text) u16(static_cast<std::uint16_t>(unit));
  }
  // StringData entries: a count of UTF-16 units, then the units, no terminator.
  void countedString(const std::wstring& text) {
    u16(static_cast<std::uint16_t>(text.size()));
    utf16(text);
  }
  void ansiz(const std::string& text) {
    raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    u8(0);
  }
  void utf16z(const std::wstring& text) {
    utf16(text);
    u16(0);
  }
  void u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32));
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> appUserModelIdBlock(const std::wstring& id) {
  // The value is a typed property value: type, two bytes of padding, then a string of UTF-16
  // units counted with its terminator and padded to a multiple of four bytes.
  Writer value;
  value.u16(kVtLpwstr);
  value.u16(0);
  value.u32(static_cast<std::uint32_t>(id.size() + 1));
  value.utf16(id);
  value.u16(0);
  while (value.size() % 4 != 0) value.u8(0);
  const std::vector<std::uint8_t> typed = value.take();

  const std::uint32_t valueSize = 4 + 4 + 1 + static_cast<std::uint32_t>(typed.size());
  const std::uint32_t storageSize = 4 + 4 + 16 + valueSize + 4;  // the last 4: zero size ending the values
  Writer block;
  block.u32(4 + 4 + storageSize + 4);  // the last 4: zero size ending the storages
  block.u32(kPropertyStoreSignature);
  block.u32(storageSize);
  block.u32(kStorageVersion);
  block.raw(kAppUserModelFormatId, sizeof kAppUserModelFormatId);
  block.u32(valueSize);
  block.u32(kAppUserModelIdProperty);
  block.u8(0);
  block.raw(typed.data(), typed.size());
  block.u32(0);
  block.u32(0);
  return block.take();
}

// The location block: a volume description and the local path, in ANSI and in UTF-16.
std::vector<std::uint8_t> linkInfo(const ShortcutLocation& location) {
  const auto volumeIdSize = static_cast<std::uint32_t>(16 + location.volumeLabelAnsi.size() + 1);
  const std::uint32_t basePathOffset = kLinkInfoHeaderSize + volumeIdSize;
  const auto suffixOffset = static_cast<std::uint32_t>(basePathOffset + location.pathAnsi.size() + 1);
  const std::uint32_t basePathOffsetUnicode = suffixOffset + 1;
  const auto suffixOffsetUnicode =
      static_cast<std::uint32_t>(basePathOffsetUnicode + 2 * (location.path.size() + 1));
  const std::uint32_t size = suffixOffsetUnicode + 2;

  Writer info;
  info.u32(size);
  info.u32(kLinkInfoHeaderSize);
  info.u32(kVolumeIdAndLocalBasePath);
  info.u32(kLinkInfoHeaderSize);  // the volume description follows the header
  info.u32(basePathOffset);
  info.u32(0);  // no network location
  info.u32(suffixOffset);
  info.u32(basePathOffsetUnicode);
  info.u32(suffixOffsetUnicode);
  info.u32(volumeIdSize);
  info.u32(location.driveType);
  info.u32(location.volumeSerial);
  info.u32(16);  // the label follows the volume description's fixed fields
  info.ansiz(location.volumeLabelAnsi);
  info.ansiz(location.pathAnsi);
  info.ansiz("");  // the path is whole, no common suffix
  info.utf16z(location.path);
  info.utf16z(L"");
  return info.take();
}

}  // namespace

std::vector<std::uint8_t> buildShortcutFile(const ShortcutFields& fields) {
  Writer link;
  link.u32(kHeaderSize);
  link.raw(kShellLinkClsid, sizeof kShellLinkClsid);
  const bool hasLocation = !fields.location.path.empty();
  link.u32(kHasLinkTargetIdList | (hasLocation ? kHasLinkInfo : 0) | kHasName | kHasWorkingDir |
           kHasIconLocation | kIsUnicode);
  link.u32(fields.targetAttributes);
  link.u64(fields.targetCreationTime);
  link.u64(fields.targetAccessTime);
  link.u64(fields.targetWriteTime);
  link.u32(fields.targetSize);
  link.u32(0);  // icon index
  link.u32(kShowNormal);
  link.u16(0);  // no hot key
  link.u16(0);
  link.u32(0);
  link.u32(0);

  link.u16(static_cast<std::uint16_t>(fields.targetIdList.size()));
  link.raw(fields.targetIdList.data(), fields.targetIdList.size());
  if (hasLocation) {
    const std::vector<std::uint8_t> info = linkInfo(fields.location);
    link.raw(info.data(), info.size());
  }

  // String data in the order the format fixes: name, relative path, working folder,
  // arguments, icon location; only those flagged above are present.
  link.countedString(fields.description);
  link.countedString(fields.workingDir);
  link.countedString(fields.iconLocation);

  const std::vector<std::uint8_t> block = appUserModelIdBlock(fields.appUserModelId);
  link.raw(block.data(), block.size());
  link.u32(0);  // terminal block
  return link.take();
}
