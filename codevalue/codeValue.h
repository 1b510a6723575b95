#pragma once
/*
 * libcodevalue.so.1: encrypts and decrypts one settings value in the suite's
 * encrypted text form ("JQEnc" followed by base32), with the same settings
 * key as the suite's programs, read from the key file
 * (/etc/mosaro4/settings.key, or the file MOSARO_SETTINGS_KEY_FILE names).
 *
 * Both functions take a zero-terminated 8-bit text (a null pointer counts as
 * the empty text) and return a zero-terminated text that belongs to the
 * library: it stays valid until the same thread calls either function
 * again. Copy it to keep it longer; never free it. Each thread has its own
 * result, so threads need not serialise their calls.
 *
 * Nothing is ever raised to the caller:
 * - EncodeValueString returns the empty text when it refuses: a value
 *   longer than 976 bytes, or no usable key file.
 * - DecodeValueString returns a text without the "JQEnc" prefix unchanged,
 *   and the empty text for a value that does not decrypt (damaged, another
 *   key, no usable key file).
 *
 * The form is obfuscation, not protection: whoever may read the key file can
 * decrypt every value.
 */
#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CODEVALUE_EXPORT __attribute__((visibility("default")))
#else
#define CODEVALUE_EXPORT
#endif

CODEVALUE_EXPORT const char* DecodeValueString(const char* text);
CODEVALUE_EXPORT const char* EncodeValueString(const char* plain);

#ifdef __cplusplus
}
#endif
