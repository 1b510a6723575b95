#pragma once
// How a request's body is delimited, read strictly, so that this server and
// any proxy in front of it always agree where one request ends.
#include <cstdint>
#include <string_view>

#include "httpHeaders.h"

namespace mosaro {

// A raw header line that may be taken: not an obsolete folded continuation
// (leading blank) and no blank between the name and its colon.
bool headerLineIsSound(std::string_view line);

// A field value that is a plain decimal number ("5", not "+5", "0x5", "5, 6"
// or a number past 18 digits); -1 otherwise.
std::int64_t plainDecimal(std::string_view text);

struct BodyFraming {
    int refusal = 0;  // 400 or 501 when the request is refused
    bool chunked = false;
    std::int64_t contentLength = -1;  // -1: none given
    // Content-Length beside chunked: read as chunked, then the connection ends.
    bool closeAfterReply = false;
};

BodyFraming bodyFramingOf(const TIdHeaderList& headers);

}  // namespace mosaro
