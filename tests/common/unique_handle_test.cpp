#include "common/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A handle kind of the test's own, whose "none" is -1 and whose closing is recorded.
std::vector<int> closedHandles;
void recordClose(int handle) {
  closedHandles.push_back(handle);
}
using RecordedHandle = UniqueAny<int, recordClose, -1>;

TEST(UniqueAny, ClosesEachHandleOnceWhateverHappensToItsOwner) {
  closedHandles.clear();
  {
    RecordedHandle first(1);
    RecordedHandle second(std::move(first));  // moved: nothing closed, first holds none
    EXPECT_FALSE(first);
    RecordedHandle third(3);
    third = std::move(second);  // 3 closed, 1 taken over
    third.reset(4);             // 1 closed
    *third.put() = 5;           // 4 closed before the slot is filled
    RecordedHandle released(6);
    EXPECT_EQ(released.release(), 6);  // given up, never closed here
    EXPECT_FALSE(released.valid());
    RecordedHandle none;
    EXPECT_EQ(none.get(), -1);
    RecordedHandle zero(0);  // only -1 means none for this kind
    EXPECT_TRUE(zero);
    EXPECT_EQ(closedHandles, (std::vector<int>{3, 1, 4}));
  }
  EXPECT_EQ(closedHandles, (std::vector<int>{3, 1, 4, 0, 5}));
}

TEST(UniqueAny, EachSystemKindIsClosedWithItsOwnFunction) {
  const HBRUSH rawBrush = CreateSolidBrush(RGB(9, 13, 22));
  ASSERT_NE(rawBrush, nullptr);
  { const UniqueBrush brush(rawBrush); }
  EXPECT_EQ(GetObjectType(rawBrush), 0u) << "the brush is deleted";

  RegistryKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
  const HKEY rawKey = key.get();
  DWORD subkeys = 0;
  EXPECT_EQ(RegQueryInfoKeyW(rawKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  key.reset();
  EXPECT_NE(RegQueryInfoKeyW(rawKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS)
      << "the key is closed";

  // A window is destroyed by its owner, and one that went first is left alone.
  const auto popup = [] {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  };
  const HWND rawWindow = popup();
  ASSERT_NE(rawWindow, nullptr);
  { const WindowOwner window(rawWindow); }
  EXPECT_FALSE(IsWindow(rawWindow));
  const WindowOwner closedFirst(popup());
  ASSERT_TRUE(closedFirst);
  DestroyWindow(closedFirst.get());
}

bool isOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, ClosesItsHandleOnceAndNullMeansNone) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    UniqueHandle event(raw);
    EXPECT_TRUE(event.valid());
    UniqueHandle moved(std::move(event));
    EXPECT_FALSE(event.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));
  EXPECT_FALSE(UniqueHandle(nullptr).valid());
  EXPECT_FALSE(UniqueHandle().valid());
}

TEST(UniqueFileHandle, InvalidHandleValueMeansNone) {
  const UniqueFileHandle missing(CreateFileW(L"C:\\lum-no-such-folder\\no-such-file.wav", GENERIC_READ, 0,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(missing.valid());
  EXPECT_FALSE(UniqueFileHandle().valid());
  UniqueFileHandle released(CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(released.valid());
  const HANDLE raw = released.release();
  EXPECT_FALSE(released.valid());
  EXPECT_EQ(released.get(), INVALID_HANDLE_VALUE);
  CloseHandle(raw);
}

}  // namespace
