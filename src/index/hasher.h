// Fingerprints: BLAKE3 hashes of an entity's bytes, body and signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "blake3.h"
#include "base/text.h"

// First 16 lowercase hex digits of the BLAKE3 hash of `bytes`.
std::string fingerprint(std::string_view bytes);

// The fingerprint text of whatever has been fed to `hasher` so far (it can go on being fed).
std::string fingerprint_of(const blake3_hasher& hasher);
// The 16 hexadecimal digits every fingerprint is written as, of an 8-byte digest.
std::string fingerprint_hex(const uint8_t* digest);

// From the first byte of split line `start` to the end of split line `end` (its "\n"
// excluded). An unreached `start` begins the slice at 0; an unreached `end` runs it to the end.
std::string_view extract_raw_bytes(std::string_view text, const LineIndex& index, uint32_t start,
                                   uint32_t end);
std::string_view extract_raw_bytes(std::string_view text, uint32_t start, uint32_t end);

std::string struct_hash(std::string_view bytes);

// Text lines `body_start`..`end` without blank, comment and docstring lines, each
// whitespace-normalised. No result when nothing is left or body_start > end.
std::optional<std::string> body_hash(std::string_view text, const LineIndex& index,
                                     uint32_t body_start, uint32_t end);
std::optional<std::string> body_hash(std::string_view text, uint32_t body_start, uint32_t end);

// Text lines `start`..`end`, blank lines dropped, the others whitespace-normalised.
std::optional<std::string> body_hash_raw(std::string_view text, const LineIndex& index,
                                         uint32_t start, uint32_t end);
std::optional<std::string> body_hash_raw(std::string_view text, uint32_t start, uint32_t end);

std::optional<std::string> sig_hash(const std::optional<std::string>& signature);
