/*
 * Turns a request path into a file below one folder and fills in the response for it. serve builds
 * a Reply and runs a fixed list of steps over it; each step works on what earlier ones left there
 * and either goes on, ends the request as served, or reports it as not this server's. Names are
 * checked before a file is opened and again by the real path of the open descriptor, and size,
 * date and ranges then come from that same descriptor. The root's real path is kept once found and
 * shared between requests.
 */
#include "fileServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "escaping.h"
#include "fileTransmission.h"
#include "filePaths.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "httpServer.h"
#include "jpegResize.h"
#include "jqFormat.h"
#include "memoryStream.h"
#include "pathRules.h"
#include "serverLog.h"
#include "textUtils.h"

namespace mosaro {
namespace {

// Tried in this order; the first one that exists in the folder is used.
constexpr const char* kIndexFiles[] = {"index.html", "index.htm", "default.htm"};

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 names stay intact.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The folder part is cut off first, so a dot in a folder name does not count: "/a.b/readme" gives
// "", "/x/PHOTO.JPG" gives ".jpg" and "a.tar.gz" gives ".gz".
std::string extensionOf(std::string_view name) {
    auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lowerAscii(name.substr(dot));
}

// stat follows links, so a link to a regular file passes here; where it leads is checked in
// openServedFile.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The real path of what an open descriptor names.
std::string openedPath(int fd) {
    char buf[PATH_MAX + 1];
    // readlink adds no terminator, so the string is built from the returned count. A failure gives
    // an empty path, which insideFolder then rejects.
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, PATH_MAX);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

// Gives an empty string when the folder cannot be resolved. With a null buffer realpath allocates
// the result, which is freed once it is copied.
std::string realFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return {};
    std::string out = withTrailingSlash(real);
    std::free(real);
    return out;
}

// The closing slash keeps "/srv/web/" from matching "/srv/web2/a". An empty folder must match
// nothing, since as a plain prefix it would match every path.
bool insideFolder(const std::string& path, const std::string& folderWithSlash) {
    return !folderWithSlash.empty() && path.compare(0, folderWithSlash.size(), folderWithSlash) == 0;
}

struct OpenedFile {
    FileHandle handle;
    std::string real;  // the path actually opened, links resolved
    std::int64_t size = 0;
    UtcUnixSecs modified;
};

// Opens a regular file that really lies in the folder (a symbolic link
// leading out of it is not followed). errorCode: 403 when access is denied,
// 404 when it is missing or lies outside.
std::optional<OpenedFile> openServedFile(const std::string& path, const std::string& realRoot, int& errorCode) {
    OpenedFile f;
    // Cleared so that an old EACCES is not taken for the reason of this failure when the open
    // fails without setting errno.
    errno = 0;
    f.handle = openRegularFile(path, f.size);
    if (f.handle.get() < 0) {
        errorCode = (errno == EACCES || errno == EPERM) ? 403 : 404;
        return std::nullopt;
    }
    // The check looks at the descriptor and not at the name, so swapping a link after the open
    // cannot change which file was checked.
    f.real = openedPath(f.handle.get());
    if (!insideFolder(f.real, realRoot)) {
        errorCode = 404;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(f.handle.get(), &st) != 0) throw IOException("Unable to get file details");
    f.modified = UtcUnixSecs(st.st_mtim.tv_sec);
    return f;
}

// "x" or "y" as a whole number of 1 or more; 0 otherwise.
int positiveParam(const TIdHTTPRequestInfo& request, std::string_view name) {
    std::string v = request.paramValue(name);
    // Nine digits reach at most 999999999, so the sum below cannot overflow an int.
    if (v.empty() || v.size() > 9) return 0;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string readAll(int fd, std::int64_t size) {
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxJpegFileBytes) throw JpegException("Picture too large to resize");
    std::string bytes(std::size_t(size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        // A read may return less than asked for, so the loop goes on from got. An interrupted call
        // is repeated; an error or an early end of file leaves the string shorter than size.
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

struct ByteRange {
    std::int64_t start = 0;
    std::int64_t end = 0;  // inclusive
};

// The single range of a request for a body of length L: nothing for the
// whole body, 416 through `unsatisfiable`.
std::optional<ByteRange> requestedRange(const TIdHTTPRequestInfo& request, std::int64_t L, bool& unsatisfiable) {
    unsatisfiable = false;
    std::string raw = request.headerLines().value("Range");
    // A list of ranges is not split up: the whole body is sent instead, as for a missing header.
    if (raw.empty() || raw.find(',') != std::string::npos) return std::nullopt;
    if (lowerAscii(trimText(raw)).rfind("bytes=", 0) != 0) return std::nullopt;
    // Two zeros without a given end select no range; the whole body that is sent instead holds the
    // same bytes as an open range from 0.
    bool valid = request.contentRangeStart != 0 || request.contentRangeEnd != 0 || request.rangeEndGiven;
    if (!valid) return std::nullopt;
    ByteRange r;
    // In the suffix form contentRangeEnd is a count of bytes from the end. For L = 1000, a count
    // of 200 gives 800 to 999, and a count of 5000 gives the whole body, 0 to 999.
    if (request.rangeSuffix) {
        if (request.contentRangeEnd == 0 || L == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        r.start = request.contentRangeEnd >= L ? 0 : L - request.contentRangeEnd;
        r.end = L - 1;
        return r;
    }
    r.start = request.contentRangeStart;
    // An open or too large end is cut to the last byte: for L = 1000, 900 to 5000 becomes 900 to
    // 999. A start of 1000 is then unsatisfiable, and so is any start when the body is empty.
    r.end = (!request.rangeEndGiven || request.contentRangeEnd >= L) ? L - 1 : request.contentRangeEnd;
    if (r.start >= L || r.end < r.start) {
        unsatisfiable = true;
        return std::nullopt;
    }
    return r;
}

}  // namespace

TFileServer::TFileServer(std::string prefix, std::string rootFolder)
    : tvirtualserver(std::move(prefix), true), root_(withTrailingSlash(rootFolder)) {}

const std::set<std::string>& TFileServer::webResourceExtensions() {
    static const std::set<std::string> exts = {".html", ".htm",   ".css", ".js",  ".png",  ".gif",
                                               ".jpg",  ".jpeg",  ".ico", ".svg", ".webp", ".bmp",
                                               ".woff", ".woff2", ".ttf", ".otf", ".eot"};
    return exts;
}

// Takes a bare name or a full path, since only the last part is compared, in lower case. A hit in
// either list is enough, so callers can pass both requested names and resolved ones.
bool TFileServer::isSuiteFile(std::string_view fileName) {
    auto slash = fileName.rfind('/');
    std::string name = lowerAscii(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    static const std::set<std::string> names = {
        "mosaro4", "mr4help",        "mr4cfg",      "mr4tray",      "libcodevalue.so.1", "libcodevalue.so",
        "jqvc",    "mosaro-ftpsync", "mosaro4.ini", "settings.key", "usagelogschema.sql"};
    static const std::set<std::string> extensions = {".jqconfig", ".jqconfigold", ".log", ".db3", ".key"};
    return names.count(name) > 0 || extensions.count(extensionOf(name)) > 0;
}

std::string TFileServer::realRoot() const {
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished string. The string does not change after that, so it is copied without the lock.
    if (realRootKnown_.load(std::memory_order_acquire)) return realRoot_;
    std::lock_guard guard(realRootLock_);
    // Another thread may have stored the path while this one waited for the lock.
    if (realRootKnown_.load(std::memory_order_relaxed)) return realRoot_;
    std::string real = realFolder(root_);
    if (real.empty()) return real;  // not there yet: look again next time
    realRoot_ = std::move(real);
    realRootKnown_.store(true, std::memory_order_release);
    return realRoot_;
}

void TFileServer::applyCachingRules(const std::string&, TIdHTTPResponseInfo&) {}

// Working state of one request, passed from step to step. It holds references to serve's
// arguments, so it must not outlive that call.
struct TFileServer::Reply {
    Reply(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, TIdCustomHTTPServer& core,
          const std::string& documentPath)
        : request(request), response(response), core(core), documentPath(documentPath) {
        // The sizes count only when the requested path names a JPEG; for other files x and y are
        // ignored and resize() stays false. One of the two is enough, the other then stays 0.
        const bool isJpeg = endsWith(documentPath, ".jpg") || endsWith(documentPath, ".jpeg");
        wantW = isJpeg ? positiveParam(request, "x") : 0;
        wantH = isJpeg ? positiveParam(request, "y") : 0;
    }
    bool resize() const { return wantW > 0 || wantH > 0; }

    TIdHTTPRequestInfo& request;
    TIdHTTPResponseInfo& response;
    TIdCustomHTTPServer& core;
    const std::string& documentPath;
    std::string full;  // the path below the root, made absolute
    std::string file;  // the file that answers it
    std::string realRoot;
    std::optional<OpenedFile> opened;
    int wantW = 0, wantH = 0;
    bool rangesAllowed = true;
    std::string resized;
    std::int64_t length = 0;  // of the body before any range
};

bool TFileServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                        TIdCustomHTTPServer& core, const std::string& documentPath) {
    // The order matters: findIndexFile sets the file that refuseSuiteFiles judges, openFile sets
    // the descriptor and real root that later steps use, and sendRange comes last because it gives
    // the descriptor away.
    static constexpr Step kSteps[] = {
        &TFileServer::checkContainment,  &TFileServer::findIndexFile,     &TFileServer::refuseSuiteFiles,
        &TFileServer::openFile,          &TFileServer::setCachingHeaders, &TFileServer::useGzipSibling,
        &TFileServer::answerNotModified, &TFileServer::resizePicture,     &TFileServer::sendRange,
    };
    Reply r(request, response, core, documentPath);
    for (Step step : kSteps) {
        Outcome o = (this->*step)(r);
        // notMine makes serve return false; a reply that is complete, error pages included, makes
        // it return true.
        if (o != Outcome::goOn) return o == Outcome::served;
    }
    return true;
}

// The path lies below the prefix and, resolved, inside the folder.
TFileServer::Outcome TFileServer::checkContainment(Reply& r) {
    const std::string& prefix = this->prefix();
    const std::string& documentPath = r.documentPath;
    if (!pathInFolder(documentPath, prefix)) return Outcome::notMine;
    // For prefix "/files/" the path "/files" is one character shorter and is redirected, so that
    // relative links in the page resolve below the folder.
    if (prefix.size() > 1 && prefix.back() == '/' && documentPath.size() + 1 == prefix.size()) {
        r.response.redirectTo(prefix);
        return Outcome::served;
    }
    // The min keeps substr from throwing when the path is shorter than the prefix. Leading slashes
    // are then dropped, so the rest is appended to the root as a relative path.
    std::string_view rel = std::string_view(documentPath).substr(std::min(prefix.size(), documentPath.size()));
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);

    r.full = fullPathName(root_ + std::string(rel));
    std::string rootNoSlash = withoutTrailingSlash(root_);
    // root_ ends with a slash, so the root itself, written without one, needs its own comparison.
    // This test is on text only; links leading out of the folder are caught in openFile.
    if (utf16Length(r.full) > kMaxFullPath || (r.full != rootNoSlash && !insideFolder(r.full, root_))) {
        serverLog(ServerLogLevel::Status, jqFormat("Directory traversal detected: %s", documentPath));
        setErrorPage(r.response, 403);
        return Outcome::served;
    }
    return Outcome::goOn;
}

// The file itself, its escaped name, or a folder's index file (a folder
// named without its "/" is redirected first).
TFileServer::Outcome TFileServer::findIndexFile(Reply& r) {
    const std::string& full = r.full;
    if (isRegularFile(full)) {
        r.file = full;
        return Outcome::goOn;
    }
    std::string folder = wideExtractFilePath(full);
    std::string name = full.substr(folder.size());
    std::string escaped = folder + escapeFileName(name, false);
    // An empty name (a path ending in "/") or one that escaping leaves unchanged would gain
    // nothing from a second lookup.
    if (!name.empty() && escaped != full && isRegularFile(escaped)) {
        r.file = escaped;
        return Outcome::goOn;
    }
    // Goes on with file still empty; refuseSuiteFiles then turns that into notMine. A folder
    // without an index file ends the same way.
    if (!isDirectory(full)) return Outcome::goOn;
    for (const char* index : kIndexFiles) {
        std::string candidate = withTrailingSlash(full) + index;
        if (!isRegularFile(candidate)) continue;
        // The redirect waits until an index file is found, so a folder without one is not
        // redirected. Without the slash, a browser would resolve the page's relative links against
        // the parent folder.
        if (r.documentPath.empty() || r.documentPath.back() != '/') {
            r.response.redirectTo(urlEncodePathName(r.documentPath) + "/");
            return Outcome::served;
        }
        r.file = candidate;
        break;
    }
    return Outcome::goOn;
}

// Refusing the empty name is what ends a request for which findIndexFile found no file.
bool TFileServer::servable(const std::string& name) const {
    if (name.empty() || isSuiteFile(name)) return false;
    return allowed_.empty() || allowed_.count(extensionOf(name)) > 0;
}

// A link that leads to a suite file was put there to leak it.
TFileServer::Outcome TFileServer::refuseLink(Reply& r) {
    serverLog(ServerLogLevel::Warning, jqFormat("A link to a suite file is refused: %s", r.documentPath));
    setErrorPage(r.response, 404);
    return Outcome::served;
}

// Judges the name before anything is opened; openFile repeats the test on the name the links lead
// to.
TFileServer::Outcome TFileServer::refuseSuiteFiles(Reply& r) {
    return servable(r.file) ? Outcome::goOn : Outcome::notMine;
}

TFileServer::Outcome TFileServer::openFile(Reply& r) {
    // Empty while the folder does not exist; openServedFile then finds every path outside it and
    // the request ends as notMine.
    r.realRoot = realRoot();
    int errorCode = 404;
    r.opened = openServedFile(r.file, r.realRoot, errorCode);
    // The name asked for may be a link: the rules hold for what it leads to,
    // and a link to a suite file is refused outright.
    if (r.opened && isSuiteFile(r.opened->real)) return refuseLink(r);
    // With only ".html" allowed, a link "a.html" that leads to "b.txt" is not served.
    if (r.opened && !servable(r.opened->real)) return Outcome::notMine;
    if (r.opened) return Outcome::goOn;
    // Only a denied access is answered here; a missing file, or one outside the folder, is left as
    // not this server's.
    if (errorCode == 404) return Outcome::notMine;
    setErrorPage(r.response, errorCode);
    return Outcome::served;
}

TFileServer::Outcome TFileServer::setCachingHeaders(Reply& r) {
    r.response.cacheControl = "public, must-revalidate";
    r.response.expires = UtcUnixSecs(toSeconds(nowUtcUnixMillis()).value + kExpiresSeconds);
    // Runs after the defaults are set, so a derived class can replace them.
    applyCachingRules(r.documentPath, r.response);
    // Taken from the plain file's name, so a compressed sibling of "app.js" still goes out with
    // the type of "app.js".
    r.response.contentType = r.core.mimeTable().mimeTypeForFile(r.file);
    return Outcome::goOn;
}

// A pre-compressed sibling, when asked for and nothing is resized.
TFileServer::Outcome TFileServer::useGzipSibling(Reply& r) {
    // Resizing needs the JPEG bytes themselves, so it rules out the compressed file.
    if (r.resize() || r.request.paramValue("_z") != "1") return Outcome::goOn;
    int gzError = 404;
    std::optional<OpenedFile> gz = openServedFile(r.file + ".gz", r.realRoot, gzError);
    if (gz) {
        std::string real = gz->real;
        // The rules apply to the name without ".gz": "settings.key.gz" counts as "settings.key"
        // and is refused, and "app.css.gz" needs ".css" to be allowed.
        if (endsWith(real, ".gz")) real.resize(real.size() - 3);
        if (isSuiteFile(real)) return refuseLink(r);
        if (!servable(real)) return Outcome::notMine;
        // Replaces descriptor, size and date together, so the length, ranges and Last-Modified of
        // the later steps describe the compressed file. Without a usable sibling the plain file
        // stays in place.
        r.opened = std::move(gz);
        r.response.contentEncoding = "gzip";
    }
    return Outcome::goOn;
}

TFileServer::Outcome TFileServer::answerNotModified(Reply& r) {
    TIdHTTPResponseInfo& response = r.response;
    response.lastModified = r.opened->modified;
    if (endsWith(r.file, "mp4") && endsWith(r.request.referer, "swf")) setNoCacheHeaders(response);

    const UtcUnixSecs ims = parseHttpDate(r.request.headerLines().value("If-Modified-Since"));
    // A value of 0 counts as no date, so the file is sent in full. Both times are whole seconds,
    // and an equal one means the client's copy is current.
    if (ims.value != 0 && r.opened->modified.value <= ims.value) {
        setErrorPage(response, 304);
        return Outcome::served;
    }
    response.customHeaders.add("Accept-Ranges", "bytes");
    std::string ifRange = r.request.headerLines().value("If-Range");
    // The date must match exactly. Otherwise ranges are switched off and the client gets the whole
    // new body, not a piece that does not fit its old copy.
    if (!ifRange.empty()) r.rangesAllowed = parseHttpDate(ifRange).value == r.opened->modified.value;
    r.length = r.opened->size;
    return Outcome::goOn;
}

TFileServer::Outcome TFileServer::resizePicture(Reply& r) {
    if (!r.resize()) return Outcome::goOn;
    try {
        TJQMemoryStream source;
        std::string bytes = readAll(r.opened->handle.get(), r.opened->size);
        source.write(bytes.data(), std::int64_t(bytes.size()));
        // Writing leaves the position at the end of the data, so the stream is wound back before
        // the decoder reads it.
        source.seek(SeekOrigin::Start, 0);
        r.resized = resizeJpeg(source, r.wantW, r.wantH);
    } catch (const Exception& e) {
        serverLog(ServerLogLevel::Warning, jqFormat("Cannot resize %s: %s", r.documentPath, e.what()));
        setErrorPage(r.response, 500);
        return Outcome::served;
    }
    // Replaces the file's size, so that ranges are counted in the resized picture.
    r.length = std::int64_t(r.resized.size());
    return Outcome::goOn;
}

// The whole body or its one requested range.
TFileServer::Outcome TFileServer::sendRange(Reply& r) {
    TIdHTTPResponseInfo& response = r.response;
    const std::int64_t length = r.length;
    bool unsatisfiable = false;
    std::optional<ByteRange> range = r.rangesAllowed ? requestedRange(r.request, length, unsatisfiable) : std::nullopt;
    if (unsatisfiable) {
        // A 416 reply states the full length, from which the client can choose a valid range.
        response.customHeaders.add("Content-Range", jqFormat("bytes */%d", length));
        setErrorPage(response, 416);
        return Outcome::served;
    }
    std::int64_t start = 0, count = length;
    if (range) {
        response.setResponseCode(206);
        response.statusText = "Partial Content";
        response.customHeaders.add("Content-Range", jqFormat("bytes %d-%d/%d", range->start, range->end, length));
        start = range->start;
        // Both ends are inclusive, hence the 1: 800 to 999 is 200 bytes.
        count = range->end - range->start + 1;
    } else {
        response.setResponseCode(200);
    }
    response.contentLength = count;
    // A resized picture is cut from memory. Otherwise the open descriptor moves into the response,
    // which sends count bytes from start, and r.opened must not be read after that.
    if (r.resize())
        response.bodyText = r.resized.substr(std::size_t(start), std::size_t(count));
    else
        response.setBodyFile(std::move(r.opened->handle), start, count);
    return Outcome::served;
}

}  // namespace mosaro
