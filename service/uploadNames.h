#pragma once
// The names an upload gets: its temporary file's suffix, its title, the
// folder below the upload destination, and a target there that no other
// upload (or earlier package) holds.
#include <cstddef>
#include <string>
#include <string_view>

#include "timeUtils.h"

namespace mosaro {

// Linux names count bytes; room is left for what the upload appends.
inline constexpr std::size_t kMaxUploadNameBytes = 200;

// At most maxBytes, cut at a UTF-8 boundary: keepTail keeps the end (and
// with it the extension), otherwise the start.
std::string capNameBytes(std::string_view name, std::size_t maxBytes, bool keepTail);
// The temporary file's suffix for the client's file name ("%d.mp4" of now when empty).
std::string uploadTempSuffix(std::string_view clientFileName, LocalUnixSecs now);
// "Untitled", "(Untitled)" and "" become "Untitled dd MMM yyyy at HH.mm.ss".
std::string uploadTitle(std::string_view title, LocalUnixSecs time);
// The one folder name below the destination ("." for the destination
// itself); a value that climbs ("\..\", leading "..", trailing "\..") or is
// empty gives defaultFolder.
std::string uploadFolderName(std::string_view folder, const std::string& defaultFolder);

// Moves (or with copy, copies) file into folder as "<stem>.<ext>", else
// "<stem>_<n>.<ext>" for the first n not taken; never replaces a file. The
// result takes the folder's inherited permissions. Returns the target path;
// raises Win32Exception when the move or copy fails.
std::string placeUpload(const std::string& file, const std::string& folder, const std::string& stem,
                        const std::string& ext, bool copy);

}  // namespace mosaro
