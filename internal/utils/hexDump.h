#pragma once
// Classic 16-bytes-a-line hex dumps for logs (authentication tokens, raw
// request data, unknown media-file objects).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mosaro {

// "0000:0010: 41 42 43 ...   ...  ABC\r\n" lines; every line ends CR LF.
// A count of 0 gives "<No Data>".
std::string hexDump(std::span<const std::uint8_t> bytes);
std::string hexDump(std::string_view bytes);

// The dump of the first `count` bytes. Only a start of 0 is supported;
// another start or a count past the end raises std::invalid_argument.
std::string hexDumpRange(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t count);

}  // namespace mosaro
