#include "common/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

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
