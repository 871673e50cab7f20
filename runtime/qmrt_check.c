/* Check values of a data file's records (qmrt_check.h). */
#include "qmrt_check.h"

/* The table of the byte-wise CRC-32, filled at the first call. It is
   computed here rather than taken from zlib so that compiling a generated
   program needs no zlib development files. */
static uint32_t crc_table[256];
static int crc_table_ready;

static void fill_crc_table(void) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  crc_table_ready = 1;
}

uint32_t qmrt_crc32(const unsigned char *bytes, size_t size) {
  if (!crc_table_ready) fill_crc_table();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) c = crc_table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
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
