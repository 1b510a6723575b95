#pragma once
// Sending files to a connection straight from the file (sendfile), with
// 64-bit sizes throughout.
#include <cstdint>
#include <string>

#include "fileHandle.h"

namespace mosaro {

class TIdTCPServerConnection;

// The size of a regular file; IOException when it cannot be opened.
std::int64_t fileSizeByName(const std::string& path);
// Sends the whole file; "File \"%s\" not found" when the name is no
// regular file. Returns the bytes sent.
std::int64_t writeFileByName(TIdTCPServerConnection& connection, const std::string& path);

// Opens a regular file for reading (close-on-exec); an invalid handle when
// it is missing or no regular file. size receives its length.
FileHandle openRegularFile(const std::string& path, std::int64_t& size);

}  // namespace mosaro
