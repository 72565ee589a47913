// Exact comparison of byte strings with a readable failure: the first differing offset and
// both sides escaped around it.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

// Escapes bytes as they would be written in a C string ("\r\n", "\x1b", printable as is).
std::string Escape(std::string_view bytes);

::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual);
inline ::testing::AssertionResult BytesEqual(std::string_view expected, std::span<const unsigned char> actual) {
  return BytesEqual(expected, std::string_view(reinterpret_cast<const char*>(actual.data()), actual.size()));
}

#define EXPECT_BYTES(expected, actual) EXPECT_TRUE(::qv::testing::BytesEqual((expected), (actual)))

}  // namespace qv::testing
