/* Check values of a data file's records (qmrt_check.h). */
#include "qmrt_check.h"

/* The generated programs' C is compiled by cobc without optimisation; the
   check of every record read is the one loop of the runtime that runs per
   byte, so GCC is asked to optimise this file (for a record of 100 bytes,
   54 ns instead of 78, and 93 with the four-byte steps before). */
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O2")
#endif

/* The tables of the CRC-32 taken eight bytes at a time ("slicing by 8"),
   filled at the first call: crc_table[0] is the byte-wise table, and
   crc_table[k][n] the CRC of byte n followed by k zero bytes. They are
   computed here rather than taken from zlib so that compiling a generated
   program needs no zlib development files; the values are zlib's. */
static uint32_t crc_table[8][256];
static int crc_table_ready;

static void fill_crc_table(void) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < 8; k++)
      crc_table[k][n] = crc_table[0][crc_table[k - 1][n] & 0xFF] ^ (crc_table[k - 1][n] >> 8);
  crc_table_ready = 1;
}

/* Four bytes as a little-endian number, whatever the machine's order. */
static uint32_t load_le32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t qmrt_crc32(const unsigned char *bytes, size_t size) {
  if (!crc_table_ready) fill_crc_table();
  uint32_t c = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint32_t low = c ^ load_le32(bytes + i);
    uint32_t high = load_le32(bytes + i + 4);
    c = crc_table[7][low & 0xFF] ^ crc_table[6][(low >> 8) & 0xFF] ^
        crc_table[5][(low >> 16) & 0xFF] ^ crc_table[4][low >> 24] ^
        crc_table[3][high & 0xFF] ^ crc_table[2][(high >> 8) & 0xFF] ^
        crc_table[1][(high >> 16) & 0xFF] ^ crc_table[0][high >> 24];
  }
  for (; i < size; i++) c = crc_table[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

static void put_hex(uint32_t value, unsigned char *out) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = QMRT_CHECK_DIGITS - 1; i >= 0; i--) {
    out[i] = (unsigned char)digits[value & 0xF];
    value >>= 4;
  }
}

int qmrt_seal(unsigned char *record, int length) {
  if (length <= QMRT_CHECK_DIGITS) return 1;
  size_t data = (size_t)length - QMRT_CHECK_DIGITS;
  put_hex(qmrt_crc32(record, data), record + data);
  return 0;
}

int qmrt_intact(const unsigned char *record, int length) {
  if (length <= QMRT_CHECK_DIGITS) return 1;
  size_t data = (size_t)length - QMRT_CHECK_DIGITS;
  unsigned char expected[QMRT_CHECK_DIGITS];
  put_hex(qmrt_crc32(record, data), expected);
  for (int i = 0; i < QMRT_CHECK_DIGITS; i++)
    if (record[data + i] != expected[i]) return 1;
  return 0;
}
