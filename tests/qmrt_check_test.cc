// The check values that the generated programs keep in every record.
#include "runtime/qmrt_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QmrtCheck, Crc32OfKnownTexts) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  // The published check values of CRC-32 (as zlib's crc32 gives them).
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1000, '\0'), 0x060B1780u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(qmrt_crc32(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), c.crc);
  }
}

// The CRC taken a bit at a time, the definition itself, against the
// runtime's eight bytes at a time: every length up to a few steps of eight
// and every start, so that the whole steps and the bytes left over both
// count.
TEST(QmrtCheck, Crc32OfEveryLengthAndStartIsTheBitwiseOne) {
  unsigned char bytes[80];
  for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = static_cast<unsigned char>(i * 131 + 17);
  for (size_t start = 0; start < 8; start++) {
    for (size_t size = 0; start + size <= sizeof bytes; size++) {
      uint32_t crc = 0xFFFFFFFFu;
      for (size_t i = start; i < start + size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
      }
      SCOPED_TRACE(testing::Message() << "start " << start << " size " << size);
      EXPECT_EQ(qmrt_crc32(bytes + start, size), crc ^ 0xFFFFFFFFu);
    }
  }
}

std::string sealed(std::string record) {
  record += std::string(QMRT_CHECK_DIGITS, ' ');
  EXPECT_EQ(qmrt_seal(reinterpret_cast<unsigned char*>(record.data()), static_cast<int>(record.size())), 0);
  return record;
}

int intact(const std::string& record) {
  return qmrt_intact(reinterpret_cast<const unsigned char*>(record.data()), static_cast<int>(record.size()));
}

TEST(QmrtCheck, SealWritesTheCrcAsUpperCaseHex) {
  EXPECT_EQ(sealed("123456789"), "123456789CBF43926");
  EXPECT_EQ(intact(sealed("123456789")), 0);
}

// Every one-byte change of a sealed record, in its data or in its check
// value, and every one-bit change, is found.
TEST(QmrtCheck, EveryChangedByteIsFound) {
  const std::string record = sealed(std::string("01001Carter Ltd          Leeds   \0\0\x01", 35));
  for (size_t i = 0; i < record.size(); i++) {
    for (int bit = 0; bit < 8; bit++) {
      std::string damaged = record;
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      SCOPED_TRACE(testing::Message() << "byte " << i << " bit " << bit);
      EXPECT_EQ(intact(damaged), 1);
    }
  }
}

TEST(QmrtCheck, LowerCaseDigitsAndShortRecordsAreNotIntact) {
  std::string record = sealed("123456789");
  record.replace(9, 8, "cbf43926");
  EXPECT_EQ(intact(record), 1);
  std::string tiny = "12345678";
  EXPECT_EQ(qmrt_seal(reinterpret_cast<unsigned char*>(tiny.data()), 8), 1);
  EXPECT_EQ(tiny, "12345678");
  EXPECT_EQ(intact(tiny), 1);
}

}  // namespace
