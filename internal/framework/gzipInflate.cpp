/*
 * Inflates a gzip body held in memory, piece by piece through a fixed buffer, into a string of
 * limited size. Failures go through fail, which throws, and Inflater releases the zlib state on
 * the way out.
 */
#include "gzipInflate.h"

#include <zlib.h>

#include "httpExceptions.h"

namespace mosaro {

namespace {

[[noreturn]] void fail(const std::string& reason) {
    throw HttpException("Error uncompressing gz data: " + reason, "Unable to download from server", 0);
}

struct Inflater {
    z_stream z{};
    // Set only after inflateInit2 succeeds, so the destructor does not end a stream that was never
    // begun.
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

}  // namespace

std::string gzipInflate(std::string_view data, std::size_t maxOut) {
    Inflater in;
    // 15 is the largest window size, and adding 16 makes zlib accept only the gzip wrapper.
    if (inflateInit2(&in.z, 15 + 16) != Z_OK) fail(in.z.msg ? in.z.msg : "cannot initialise zlib");
    in.open = true;
    in.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    in.z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[32768];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        in.z.next_out = reinterpret_cast<Bytef*>(buffer);
        in.z.avail_out = sizeof buffer;
        rc = inflate(&in.z, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
            fail(in.z.msg ? in.z.msg : zError(rc));
        std::size_t got = sizeof buffer - in.z.avail_out;
        // Checked before appending, so out never grows past maxOut; a body of exactly maxOut bytes
        // passes.
        if (out.size() + got > maxOut) fail("inflated body exceeds " + std::to_string(maxOut) + " bytes");
        out.append(buffer, got);
        // The input ran out before the stream's end; empty data ends here too.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && got == 0 && in.z.avail_in == 0)) fail("unexpected end of data");
    }
    return out;
}

}  // namespace mosaro
