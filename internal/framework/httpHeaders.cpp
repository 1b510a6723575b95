/*
 * Turns raw header lines into typed fields and back. Incoming lines are gathered in rawHeaders and
 * processHeaders then looks them up by name; in the other direction buildHeaders empties that list
 * and writes it anew from the fields. The request and response classes handle their own headers
 * and share the entity routines, which they call last when reading and first when building.
 * Unreadable numbers and dates fall back to a neutral value, except in Content-Range, where they
 * raise. The proxy class stands apart and keeps one login value in step with the proxy it belongs
 * to.
 */
#include "httpHeaders.h"

#include <cstring>
#include <ctime>

#include "asciiCase.h"
#include "base64Codec.h"
#include "exceptions.h"
#include "integerText.h"
#include "textUtils.h"

namespace mosaro {

namespace {

// A whole trimmed decimal (an optional sign, then digits), or nothing.
bool readInt64(std::string_view text, std::int64_t& out) {
    // On failure out keeps its old value, so callers can preset a default and test only the
    // result.
    const std::optional<std::int64_t> value = readInteger<std::int64_t>(text, kHeaderInteger);
    if (value) out = *value;
    return value.has_value();
}

std::int64_t readInt64Or(std::string_view text, std::int64_t fallback) {
    return integerOr(text, fallback, kHeaderInteger);
}

// The strict reader: text that is not a number ends in an Exception, so a caller of processHeaders
// on a response has to expect one.
std::int64_t readInt64OrRaise(std::string_view text) {
    return strictInteger<std::int64_t, Exception>(trimmed(text), kHeaderInteger);
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives 0 to 11, the numbering tm_mon uses, and -1 for anything that is not a three-letter month.
// parseHttpDate also uses the -1 to tell a day name from a month.
int monthIndex(std::string_view m) {
    for (int i = 0; i < 12; ++i)
        if (sameAsciiText(m, kMonths[i])) return i;
    return -1;
}

// Splits at blanks, commas and (for RFC 850 dates) dashes.
std::vector<std::string_view> dateTokens(std::string_view s) {
    // The tokens are views into s, so the text must outlive them. "Sunday, 06-Nov-94 08:49:37 GMT"
    // gives Sunday, 06, Nov, 94, 08:49:37 and GMT; runs of separators collapse and yield no empty
    // token.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '-' || s[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != ',' && s[i] != '-' && s[i] != '\t') ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

bool readClock(std::string_view t, int& h, int& m, int& sec) {
    // Fixed "hh:mm:ss" layout: the length is tested first so that the indexing and the substr
    // calls below stay inside the text.
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
    std::int64_t a = 0, b = 0, c = 0;
    if (!readInt64(t.substr(0, 2), a) || !readInt64(t.substr(3, 2), b) || !readInt64(t.substr(6, 2), c)) return false;
    // Second 60 is let through because a leap second is written that way; timegm carries it into
    // the next minute.
    if (a > 23 || b > 59 || c > 60) return false;
    h = int(a), m = int(b), sec = int(c);
    return true;
}

}  // namespace

// ---- header list ----------------------------------------------------------

void TIdHeaderList::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

// The first match keeps its place in the list and takes the new value, later matches are erased,
// and a name not found is appended. Afterwards the name occurs exactly once.
void TIdHeaderList::set(const std::string& name, std::string value) {
    bool placed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (sameAsciiText(it->first, name)) {
            if (!placed) {
                // The value is moved from here at most once; placed guards both this move and the
                // one after the loop.
                it->second = std::move(value);
                placed = true;
                ++it;
            } else {
                // erase invalidates the iterator, so the loop goes on from the one it returns.
                it = entries_.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!placed) entries_.emplace_back(name, std::move(value));
}

void TIdHeaderList::addLine(std::string_view line) {
    // Only the first colon separates, so "Host: a:8080" becomes the name "Host" with the value
    // "a:8080".
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        add(std::string(trimmed(line)), "");
        return;
    }
    add(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
}

void TIdHeaderList::remove(const std::string& name) {
    std::erase_if(entries_, [&](const Entry& e) { return sameAsciiText(e.first, name); });
}

bool TIdHeaderList::has(std::string_view name) const {
    for (const auto& e : entries_)
        if (sameAsciiText(e.first, name)) return true;
    return false;
}

// An absent header and one with an empty value look the same here; callers that must tell them
// apart ask has first.
std::string TIdHeaderList::value(std::string_view name) const {
    for (const auto& e : entries_)
        if (sameAsciiText(e.first, name)) return e.second;
    return {};
}

// Keeps list order, which matters for headers that may be repeated, such as the login challenges
// of a response.
std::vector<std::string> TIdHeaderList::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (sameAsciiText(e.first, name)) out.push_back(e.second);
    return out;
}

std::vector<std::string> TIdHeaderList::lines() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first + ": " + e.second);
    return out;
}

// ---- dates ----------------------------------------------------------------

UtcUnixSecs parseHttpDate(std::string_view text) {
    // The trimmed text is cut into tokens, a leading day name is dropped, and the position of the
    // month then decides between the two remaining layouts. Tokens after the fourth, such as GMT,
    // are not looked at; the time is taken as UTC.
    auto tok = dateTokens(trimmed(text));
    // Drop the day name; every form starts with it.
    if (!tok.empty() && !tok.front().empty() && !(tok.front()[0] >= '0' && tok.front()[0] <= '9'))
        if (monthIndex(tok.front()) < 0) tok.erase(tok.begin());
    std::int64_t day = 0, year = 0;
    int mon = -1, h = 0, m = 0, s = 0;
    if (tok.size() >= 4 && monthIndex(tok[0]) >= 0) {
        // asctime: Nov 6 08:49:37 1994
        mon = monthIndex(tok[0]);
        if (!readInt64(tok[1], day) || !readClock(tok[2], h, m, s) || !readInt64(tok[3], year)) return {};
    } else if (tok.size() >= 4) {
        // RFC 1123: 06 Nov 1994 08:49:37 GMT; RFC 850: 06-Nov-94 08:49:37 GMT
        mon = monthIndex(tok[1]);
        if (mon < 0 || !readInt64(tok[0], day) || !readInt64(tok[2], year) || !readClock(tok[3], h, m, s)) return {};
        // Two-digit years pivot at 70: 94 becomes 1994, 69 becomes 2069 and 70 becomes 1970. The
        // token's length decides, not its value.
        if (tok[2].size() == 2) year += year < 70 ? 2000 : 1900;
    } else {
        return {};
    }
    // The year is bounded before the casts to int below, so a huge number in the header cannot be
    // cut down to a plausible year.
    if (day < 1 || day > 31 || year < 1970 || year > 9999) return {};
    std::tm tm{};
    tm.tm_year = int(year - 1900);
    tm.tm_mon = mon;
    tm.tm_mday = int(day);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, where mktime would apply the local time zone.
    std::time_t t = timegm(&tm);
    // Since 0 stands for no date, the epoch itself also reads as none.
    return t > 0 ? UtcUnixSecs(t) : UtcUnixSecs();
}

// ---- entity ---------------------------------------------------------------

void TIdEntityHeaderInfo::processHeaders() { processEntityHeaders(); }
// The base versions only forward to the protected entity routines. Derived classes override the
// virtual trio and call those routines directly, at the point where their own order needs them.
void TIdEntityHeaderInfo::buildHeaders() { buildEntityHeaders(); }
void TIdEntityHeaderInfo::clear() { clearEntity(); }

void TIdEntityHeaderInfo::processEntityHeaders() {
    const TIdHeaderList& h = rawHeaders;
    connection = h.value("Connection");
    contentVersion = h.value("Content-Version");
    contentEncoding = h.value("Content-Encoding");
    contentLanguage = h.value("Content-Language");
    contentType = h.value("Content-Type");
    // A missing, unreadable or negative length all end as -1, the single value hasContentLength
    // treats as unknown; 0 stays a real length.
    contentLength = h.has("Content-Length") ? readInt64Or(h.value("Content-Length"), -1) : -1;
    if (contentLength < 0) contentLength = -1;
    date = parseHttpDate(h.value("Date"));
    lastModified = parseHttpDate(h.value("Last-Modified"));
    std::string exp = h.value("Expires");
    std::int64_t seconds = 0;
    // A bare number in Expires counts as seconds from now: "0" is already due and "3600" is an
    // hour ahead. Anything else is tried as a date, which gives 0 when it is unreadable or the
    // header is absent.
    if (readInt64(exp, seconds))
        expires = toSeconds(nowUtcUnixMillis()) + seconds;
    else
        expires = parseHttpDate(exp);
    pragma = h.value("Pragma");
}

void TIdEntityHeaderInfo::buildEntityHeaders() {
    TIdHeaderList& h = rawHeaders;
    // Everything already in rawHeaders is dropped, so derived classes must call this before adding
    // their own lines, and extra lines have to be put in customHeaders to survive.
    h.clear();
    auto text = [&](const char* name, const std::string& v) {
        if (!v.empty()) h.add(name, v);
    };
    auto when = [&](const char* name, UtcUnixSecs v) {
        if (v.value > 0) h.add(name, httpDate(v));
    };
    text("Connection", connection);
    text("Content-Version", contentVersion);
    text("Content-Encoding", contentEncoding);
    text("Content-Language", contentLanguage);
    text("Content-Type", contentType);
    // Zero is written out, since an empty body has a known length; only the -1 of an unknown
    // length leaves the header away.
    if (contentLength >= 0) h.add("Content-Length", std::to_string(contentLength));
    text("Cache-control", cacheControl);
    when("Date", date);
    when("Expires", expires);
    when("Last-Modified", lastModified);
    text("Pragma", pragma);
    // add and not set: a custom header with the name of a typed field is sent next to it and does
    // not replace it.
    for (const auto& e : customHeaders.entries()) h.add(e.first, e.second);
}

// Brings the shared fields back to their initial values and empties rawHeaders too, so the object
// can collect the lines of a new message.
void TIdEntityHeaderInfo::clearEntity() {
    cacheControl.clear();
    connection.clear();
    contentEncoding.clear();
    contentLanguage.clear();
    contentLength = -1;
    contentRangeStart = contentRangeEnd = 0;
    rangeSuffix = rangeEndGiven = false;
    contentType.clear();
    contentVersion.clear();
    customHeaders.clear();
    date = expires = lastModified = UtcUnixSecs();
    pragma.clear();
    rawHeaders.clear();
}

// ---- request --------------------------------------------------------------

void TIdRequestHeaderInfo::clearRequest() {
    accept = "text/html, */*";
    acceptCharSet.clear();
    acceptEncoding.clear();
    acceptLanguage.clear();
    basicAuthentication = false;
    host.clear();
    from.clear();
    password.clear();
    referer.clear();
    userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    username.clear();
    proxyConnection.clear();
}

void TIdRequestHeaderInfo::clear() {
    clearEntity();
    clearRequest();
}

void TIdRequestHeaderInfo::processHeaders() {
    const TIdHeaderList& h = rawHeaders;
    accept = h.value("Accept");
    acceptCharSet = h.value("Accept-Charset");
    acceptEncoding = h.value("Accept-Encoding");
    acceptLanguage = h.value("Accept-Language");
    host = h.value("Host");
    from = h.value("From");
    referer = h.value("Referer");
    userAgent = h.value("User-Agent");
    // Reset before the header is looked for, so that a range from an earlier message does not
    // linger when this one has none.
    contentRangeStart = contentRangeEnd = 0;
    rangeSuffix = rangeEndGiven = false;
    std::string range = h.value("Range");
    if (!range.empty()) {
        // The views below point into range, which stays alive and unchanged for the whole block.
        std::string_view r = range;
        auto eq = r.find('=');
        // Without "=" nothing is left to parse and the range stays at its reset values, with no
        // error raised.
        r = eq == std::string_view::npos ? std::string_view() : r.substr(eq + 1);
        auto dash = r.find('-');
        std::string_view before = dash == std::string_view::npos ? r : r.substr(0, dash);
        std::string_view after = dash == std::string_view::npos ? std::string_view() : r.substr(dash + 1);
        after = trimmed(after);
        // find returns npos when there is no blank, and substr then keeps the whole text.
        after = after.substr(0, after.find(' '));
        std::int64_t start = 0, end = 0;
        // "bytes=100-199" gives start 100 and end 199; "bytes=100-" gives start 100 and end 0 with
        // rangeEndGiven false; "bytes=-500" gives start 0 and end 500.
        bool startRead = readInt64(before, start) && start >= 0;
        bool endRead = readInt64(after, end) && end >= 0;
        contentRangeStart = startRead ? start : 0;
        contentRangeEnd = endRead ? end : 0;
        rangeEndGiven = endRead;
        // An empty first part with a readable number after the dash is the suffix form, so for
        // "bytes=-500" the 500 is a count and not a position.
        rangeSuffix = trimmed(before).empty() && endRead && dash != std::string_view::npos;
    }
    processEntityHeaders();
}

void TIdRequestHeaderInfo::buildHeaders() {
    // Has to come first because it empties rawHeaders.
    buildEntityHeaders();
    TIdHeaderList& h = rawHeaders;
    auto text = [&](const char* name, const std::string& v) {
        if (!v.empty()) h.add(name, v);
    };
    text("Proxy-Connection", proxyConnection);
    text("Host", host);
    text("Accept", accept);
    text("Accept-Charset", acceptCharSet);
    text("Accept-Encoding", acceptEncoding);
    text("Accept-Language", acceptLanguage);
    text("From", from);
    text("Referer", referer);
    text("User-Agent", userAgent);
    // The inherited lastModified also supplies the condition time here; 0 sends no condition.
    if (lastModified.value > 0) h.add("If-Modified-Since", httpDate(lastModified));
    // Both ends at 0 mean no range is wanted. An end of 0 after a nonzero start means up to the
    // end of the content, so start 100 gives "bytes=100-".
    if (contentRangeStart != 0 || contentRangeEnd != 0) {
        if (contentRangeEnd == 0)
            h.add("Range", "bytes=" + std::to_string(contentRangeStart) + "-");
        else
            h.add("Range", "bytes=" + std::to_string(contentRangeStart) + "-" + std::to_string(contentRangeEnd));
    }
    // Name and password are joined by a colon before encoding: "a" and "b" give "Basic YTpi".
    if (basicAuthentication) h.add("Authorization", "Basic " + base64Encode(username + ":" + password));
}

// ---- response -------------------------------------------------------------

void TIdResponseHeaderInfo::clearResponse() {
    contentType = "text/html";
    location.clear();
    server.clear();
    proxyConnection.clear();
    proxyAuthenticate.clear();
    wwwAuthenticate.clear();
}

void TIdResponseHeaderInfo::clear() {
    // The order matters: clearEntity empties contentType and clearResponse then sets its default.
    clearEntity();
    clearResponse();
}

void TIdResponseHeaderInfo::processHeaders() {
    const TIdHeaderList& h = rawHeaders;
    location = h.value("Location");
    server = h.value("Server");
    proxyConnection = h.value("Proxy-Connection");
    contentRangeStart = contentRangeEnd = 0;
    if (h.has("Content-Range")) {
        const std::string text = h.value("Content-Range");
        std::string_view v = trimmed(text);
        auto blank = v.find(' ');
        // Drops the unit. For "bytes 0-499/1234" the rest is "0-499/1234", with the dash at 1 and
        // the slash at 5.
        if (blank != std::string_view::npos) v = v.substr(blank + 1);
        auto dash = v.find('-');
        auto slash = v.find('/');
        // Unlike a request's Range, a position that cannot be read raises here and processing
        // stops.
        contentRangeStart = readInt64OrRaise(v.substr(0, dash));
        std::string_view endText;
        // The count covers what lies between dash and slash, in the example 5 - 1 - 1 = 3
        // characters, "499". With no slash npos is passed and the text runs to its end.
        if (dash != std::string_view::npos)
            endText = v.substr(dash + 1, slash == std::string_view::npos ? slash : slash - dash - 1);
        contentRangeEnd = readInt64OrRaise(endText);
    }
    // A server may offer several login schemes on separate lines, so all of them are kept, in
    // order.
    wwwAuthenticate = h.values("WWW-Authenticate");
    proxyAuthenticate = h.values("Proxy-Authenticate");
    processEntityHeaders();
}

void TIdResponseHeaderInfo::buildHeaders() {
    buildEntityHeaders();
    TIdHeaderList& h = rawHeaders;
    if (!location.empty()) h.add("Location", location);
    if (!server.empty()) h.add("Server", server);
    if (!proxyConnection.empty()) h.add("Proxy-Connection", proxyConnection);
    // One header line per stored challenge, the counterpart of reading them with values.
    for (const auto& v : wwwAuthenticate) h.add("WWW-Authenticate", v);
    for (const auto& v : proxyAuthenticate) h.add("Proxy-Authenticate", v);
}

// ---- proxy ----------------------------------------------------------------

void TIdProxyConnectionInfo::setProxyServer(const std::string& server) {
    // Compared before the assignment, and without regard to case, so the same host spelled
    // differently keeps its login.
    if (!sameAsciiText(server, proxyServer_)) cachedAuthorization.clear();
    proxyServer_ = server;
}

void TIdProxyConnectionInfo::setProxyPort(int port) {
    if (port != proxyPort_) cachedAuthorization.clear();
    proxyPort_ = port;
}

void TIdProxyConnectionInfo::reset() {
    proxyServer_.clear();
    proxyUsername.clear();
    proxyPassword.clear();
    proxyPort_ = 0;
    cachedAuthorization.clear();
}

std::string TIdProxyConnectionInfo::proxyAuthorization() {
    // A cached value wins over the name and password. After changing those for the same proxy,
    // cachedAuthorization must be cleared for the change to show.
    if (!cachedAuthorization.empty()) return cachedAuthorization;
    if (basicAuthentication) cachedAuthorization = "Basic " + base64Encode(proxyUsername + ":" + proxyPassword);
    return cachedAuthorization;
}

}  // namespace mosaro
