#pragma once
// gzip bodies of HTTP responses, decoded with zlib.
#include <cstddef>
#include <string>
#include <string_view>

namespace mosaro {

// The decoded bytes. Raises HttpException "Error uncompressing gz data: "
// + the reason for a broken stream or one that would grow past maxOut.
std::string gzipInflate(std::string_view data, std::size_t maxOut);

}  // namespace mosaro
