/* Check values of a data file's records: each record ends with eight hex
   digits, the CRC-32 of every byte before them, so that a record damaged
   on disk is told from data wherever it is read. Called from the generated
   COBOL programs (CALL "qmrt_seal" USING BY REFERENCE record BY VALUE
   length) and from the recovery tool, which computes the same value. */
#ifndef QMRT_CHECK_H
#define QMRT_CHECK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the check value at a record's end. */
#define QMRT_CHECK_DIGITS 8

/* The CRC-32 (the polynomial of zlib, PNG and Ethernet) of size bytes. */
uint32_t qmrt_crc32(const unsigned char *bytes, size_t size);

/* Writes the check value of record[0 .. length - 8) into its last eight
   bytes. Returns 0, or 1 when the record is too short to hold one. */
int qmrt_seal(unsigned char *record, int length);

/* 0 when the record's last eight bytes are the check value of the bytes
   before them (upper-case hex digits), 1 otherwise. */
int qmrt_intact(const unsigned char *record, int length);

#ifdef __cplusplus
}
#endif

#endif
