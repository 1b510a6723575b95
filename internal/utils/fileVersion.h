#pragma once
// File versions. Every program and shared library of the suite carries its
// build version in the ELF note section ".note.mosaro.version" (owner
// "Mosaro", type 1, four little-endian u16: major, minor, release, build).
#include <cstdint>
#include <string>

namespace mosaro {

// The version as major<<48 | minor<<32 | release<<16 | build; 0 when the
// file cannot be read or carries no version note. Never fails.
std::uint64_t fileVersion(const std::string& path);

// "%d.%d.%d.%d" of high >> 16, high & 65535, low >> 16, low & 65535.
std::string versionToText(std::uint32_t low, std::uint32_t high);
// versionToText of fileVersion.
std::string fileVersionText(const std::string& path);

}  // namespace mosaro
