/*
 * Reads the system clocks, converts between universal and local counts, and renders times as text.
 * The free "now" functions go through the one systemClock, and local time is derived from its
 * universal time by adding the zone offset in force at that instant. Conversions work in whole
 * seconds; the millisecond versions split off the remainder, convert the seconds and add the
 * remainder back. Formatting breaks a count into calendar fields without a zone step, so the
 * caller's count must already be of the kind to be shown.
 */
#include "timeUtils.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

#include "datePicture.h"
#include "exceptions.h"
#include "jqFormat.h"
#include "win32Error.h"

namespace mosaro {

namespace {

class SystemClock : public Clock {
public:
    UtcUnixMillis nowUtcUnixMillis() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        // tv_nsec is never negative, so dividing it drops the part below a millisecond and rounds
        // down even before 1970.
        return UtcUnixMillis(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    }
    int64_t tickCount64() override {
        timespec ts;
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

// Calendar fields of a count of seconds, without any zone conversion.
std::tm fieldsOf(int64_t seconds) {
    // gmtime_r suits local counts too: their offset has already been added, and localtime_r would
    // add it a second time. It fails when the year does not fit the field.
    std::tm fields{};
    time_t t = static_cast<time_t>(seconds);
    if (!gmtime_r(&t, &fields)) throw Win32Exception(EOVERFLOW);
    return fields;
}

// Seconds east of UTC in force at an instant.
int64_t utcOffsetAt(int64_t utcSeconds) {
    std::tm fields{};
    time_t t = static_cast<time_t>(utcSeconds);
    if (!localtime_r(&t, &fields)) throw Win32Exception(EOVERFLOW);
    return fields.tm_gmtoff;
}

// Indexed by tm_wday, where 0 is Sunday, and by tm_mon, where 0 is January. Fixed tables keep HTTP
// dates English under any locale.
constexpr const char* englishDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* englishMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

Clock& systemClock() {
    static SystemClock* clock = new SystemClock;  // never destroyed: threads may read it at exit
    return *clock;
}

LocalUnixMillis Clock::nowLocalUnixMillis() { return utcUnixToLocalUnix(nowUtcUnixMillis()); }
LocalUnixSecs Clock::nowLocalUnix() { return toSeconds(nowLocalUnixMillis()); }

LocalUnixSecs nowLocalUnix() { return systemClock().nowLocalUnix(); }
LocalUnixMillis nowLocalUnixMillis() { return systemClock().nowLocalUnixMillis(); }
UtcUnixMillis nowUtcUnixMillis() { return systemClock().nowUtcUnixMillis(); }
int64_t tickCount64() { return systemClock().tickCount64(); }

LocalUnixSecs utcUnixToLocalUnix(UtcUnixSecs t) { return LocalUnixSecs(t.value + utcOffsetAt(t.value)); }

UtcUnixSecs localUnixToUtcUnix(LocalUnixSecs t) {
    // The offsets in force around that wall-clock time; a change of offset
    // near it makes the time repeated (two answers) or skipped (none).
    const int64_t l = t.value;
    const int64_t day = 86400;
    // utcOffsetAt expects a universal time, but only the local count is known yet. Sampling a day
    // to each side catches the offsets before and after a nearby change.
    int64_t before = utcOffsetAt(l - day), at = utcOffsetAt(l), after = utcOffsetAt(l + day);
    bool found = false;
    int64_t best = 0;
    for (int64_t offset : {before, at, after}) {
        int64_t candidate = l - offset;
        // A candidate counts only if converting it back gives the same wall-clock time. When
        // clocks go from +2 h to +1 h, a repeated 02:30 passes as both 00:30 and 01:30 UTC, and
        // the smaller one, 00:30, is kept.
        if (candidate + utcOffsetAt(candidate) != l) continue;
        if (!found || candidate < best) best = candidate;
        found = true;
    }
    // In a skipped hour no candidate passes. With a change from +1 h to +2 h, 02:30 is read with
    // the earlier offset and gives 01:30 UTC, which shows as 03:30 local time.
    return UtcUnixSecs(found ? best : l - before);
}

UtcUnixMillis localUnixToUtcUnix(LocalUnixMillis t) {
    LocalUnixSecs secs = toSeconds(t);
    // toSeconds rounds down, so the remainder is 0 to 999 even before 1970: -1 ms splits into
    // second -1 and 999 ms.
    return toMillis(localUnixToUtcUnix(secs)) + (t.value - toMillis(secs).value);
}

LocalUnixMillis utcUnixToLocalUnix(UtcUnixMillis t) {
    UtcUnixSecs secs = toSeconds(t);
    return toMillis(utcUnixToLocalUnix(secs)) + (t.value - toMillis(secs).value);
}

LocalUnixSecs fileModifiedLocalUnix(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw IOException("File %s not found while statting file.", path);
    return utcUnixToLocalUnix(UtcUnixSecs(st.st_mtim.tv_sec));
}

double unixToDateTime(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }

int64_t dateTimeToUnix(double dateTime) {
    double seconds = std::nearbyint((dateTime - 25569.0) * 86400.0);
    // The negated test is needed because every ordered comparison with NaN is false; "seconds <=
    // 0" would let NaN through to the cast.
    if (!(seconds > 0)) return 0;  // also NaN
    // This bound lies just under the int64_t maximum of about 9.223e18. Casting a double beyond
    // the range is undefined, so large values are capped first.
    if (seconds >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(seconds);
}

double addSeconds(int64_t seconds, double dateTime) { return dateTime + static_cast<double>(seconds) / 86400.0; }

std::string localTimestampMillis() { return localTimestampMillis(nowLocalUnixMillis()); }

std::string localTimestampMillis(LocalUnixMillis t) {
    LocalUnixSecs secs = toSeconds(t);
    std::tm f = fieldsOf(secs.value);
    return jqFormat("%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                    f.tm_min, f.tm_sec, t.value - toMillis(secs).value);
}

std::string formatUnixTime(LocalUnixSecs t, std::string_view timePicture, std::string_view datePicture,
                           std::string_view separator) {
    std::tm fields = fieldsOf(t.value);
    auto text = [&](std::string_view picture, PictureKind kind) {
        return picture.empty() ? defaultPictureText(fields, kind) : formatPicture(fields, picture, kind);
    };
    std::string date = text(datePicture, PictureKind::Date);
    std::string time = text(timePicture, PictureKind::Time);
    // The comparison is made on the rendered text, not on the picture. The separator is added only
    // when both halves are kept.
    if (date == "x") return time;
    if (time == "x") return date;
    return date + std::string(separator) + time;
}

std::string httpDate(UtcUnixSecs t) {
    std::tm f = fieldsOf(t.value);
    return jqFormat("%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", englishDays[f.tm_wday], f.tm_mday, englishMonths[f.tm_mon],
                    f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec);
}

// The text ends in GMT, so a local time has to be converted before it is formatted.
std::string httpDate(LocalUnixSecs t) { return httpDate(localUnixToUtcUnix(t)); }

std::string durationText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    // The limits sit one second above the round values: 86400 still prints as "24:00:00" and 86401
    // as "1 days, 00:00:01". Likewise 3540 gives "59:00" and 3541 "00:59:01".
    if (seconds >= 86401) return jqFormat("%d days, %.2d:%.2d:%.2d", seconds / 86400, h % 24, m, s);
    if (seconds >= 3541) return jqFormat("%.2d:%.2d:%.2d", h, m, s);
    return jqFormat("%.2d:%.2d", seconds / 60, s);
}

bool timesNearlyEqual(UtcUnixSecs a, UtcUnixSecs b) { return a - b > -5 && a - b < 5; }
bool timesNearlyEqual(LocalUnixSecs a, LocalUnixSecs b) { return a - b > -5 && a - b < 5; }

}  // namespace mosaro
