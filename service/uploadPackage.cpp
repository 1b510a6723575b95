/*
 * Builds the XML description of an uploaded package and puts it on disk beside the media file. The
 * caller fills UploadPackageValues completely, preview count and id included, before
 * uploadPackageXml turns it into text. writeUploadPackage then makes that text appear under its
 * final name in one step, or throws and removes its partial file.
 */
#include "uploadPackage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "escaping.h"
#include "exceptions.h"
#include "jqFormat.h"
#include "win32Error.h"

namespace mosaro {

namespace {

std::string text(const std::string& s) { return htmlEscapeText(s, false); }

// Inserts value as it is, so callers pass free text through text() first; numbers need no
// escaping.
std::string dataLine(const char* name, const std::string& value) {
    return jqFormat("    <data name=\"%s\">%s</data>\r\n", name, value);
}

// write may take only part of the bytes, so the loop goes on from done. An interrupted call is
// repeated, and a result of zero counts as failure so that the loop cannot spin.
void writeAll(int fd, const std::string& bytes, const std::string& path) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw IOException("Could not write %s: %s", path, win32ErrorText(errno));
        done += std::size_t(n);
    }
}

}  // namespace

std::string uploadPackageXml(const UploadPackageValues& v) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
    x += jqFormat(
        "<video pid=\"%d\" sid=\"\" length=\"%d\" lang=\"en-GB\" contenttype=\"%s\" fileextension=\".%s\" "
        "hascontent=\"yes\">\r\n",
        v.pid, v.wholeLength, text(v.contentType), text(v.extension));
    // The three zeros turn seconds into milliseconds: 1700000000 is written as 1700000000000.
    x += jqFormat("<lastmodified timestamp=\"%d000\">%s</lastmodified>\r\n", localUnixToUtcUnix(v.time).value,
                  httpDate(v.time));
    x += "<categories></categories><keywords></keywords><title>" + text(v.title) + "</title>\r\n";
    x += "<comment>" + text(v.description) + "</comment>\r\n";
    x += "<author></author><email></email><copyright></copyright>\r\n";
    x += "<captioning></captioning>\r\n";
    x += "<extendeddata>";
    x += dataLine("numPreviews", std::to_string(v.numPreviews));
    x += dataLine("bitrateKbps", std::to_string(v.bitrate));
    x += dataLine("videoWidth", std::to_string(v.width));
    x += dataLine("videoHeight", std::to_string(v.height));
    x += dataLine("mrUploaderVersion", "1.00");
    x += dataLine("mrUploaderUsername", text(v.userName));
    x += dataLine("mrUploaderSize", std::to_string(v.size));
    x += dataLine("mrUploaderLocation-GPS", text(v.gps));
    x += dataLine("mrUploaderLocation-Town", text(v.town));
    x += dataLine("mrUploaderFilename", text(v.clientFileName));
    if (!v.transcodingProfile.empty()) x += dataLine("transcodingProfile", text(v.transcodingProfile));
    x += dataLine("transcoderDetails", text(v.transcoderDetails));
    x += "</extendeddata>\r\n";
    x += "<slides>\r\n</slides>\r\n";
    x += "</video>\r\n";
    return x;
}

void writeUploadPackage(const std::string& target, const std::string& xml) {
    const std::string part = target + ".xml.PART";
    // O_TRUNC reuses a partial file left by an earlier run, and O_NOFOLLOW makes the open fail if
    // the name is a symbolic link.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw IOException("Could not open file %s for writing: %s", part, win32ErrorText(errno));
    try {
        writeAll(fd, xml, part);
        // Flushed before the rename, so the final name is not given to data the system has yet to
        // store.
        if (::fsync(fd) != 0) throw IOException("Could not write %s: %s", part, win32ErrorText(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(part.c_str());
        throw;
    }
    ::close(fd);
    if (std::rename(part.c_str(), (target + ".xml").c_str()) != 0) {
        // Saved first, because unlink may change errno.
        int e = errno;
        ::unlink(part.c_str());
        throw IOException("Could not rename %s: %s", part, win32ErrorText(e));
    }
}

std::int64_t newUploadPid() {
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    // The generator's state is shared by all callers and is not thread-safe by itself.
    std::lock_guard g(lock);
    std::uniform_int_distribution<std::int64_t> below(0, 2147483646);  // Random(2147483647)
    std::int64_t a = below(generator), b = below(generator);
    // a >> 16 is at most 32767, so the product stays near 70 trillion at most and cannot overflow
    // 64 bits.
    return (a >> 16) * b;
}

}  // namespace mosaro
