#pragma once
// Unix times come in two kinds: universal, and local (the wall-clock time of
// the machine's zone counted as if it were UTC). Each kind and unit is its own
// type, so mixing them up is a compile error instead of a silent offset of a
// time zone. All counts are 64-bit.
#include <atomic>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace mosaro {

template <typename Tag>
struct UnixTime {
    int64_t value = 0;
    constexpr UnixTime() = default;
    constexpr explicit UnixTime(int64_t v) : value(v) {}
    friend constexpr auto operator<=>(UnixTime, UnixTime) = default;
    friend constexpr UnixTime operator+(UnixTime t, int64_t d) { return UnixTime(t.value + d); }
    friend constexpr UnixTime operator-(UnixTime t, int64_t d) { return UnixTime(t.value - d); }
    friend constexpr int64_t operator-(UnixTime a, UnixTime b) { return a.value - b.value; }
};

using LocalUnixSecs = UnixTime<struct LocalUnixSecsTag>;
using UtcUnixSecs = UnixTime<struct UtcUnixSecsTag>;
using LocalUnixMillis = UnixTime<struct LocalUnixMillisTag>;
using UtcUnixMillis = UnixTime<struct UtcUnixMillisTag>;

constexpr LocalUnixMillis toMillis(LocalUnixSecs t) { return LocalUnixMillis(t.value * 1000); }
constexpr UtcUnixMillis toMillis(UtcUnixSecs t) { return UtcUnixMillis(t.value * 1000); }
// Rounds down, also before 1970.
constexpr int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr LocalUnixSecs toSeconds(LocalUnixMillis t) { return LocalUnixSecs(floorDiv(t.value, 1000)); }
constexpr UtcUnixSecs toSeconds(UtcUnixMillis t) { return UtcUnixSecs(floorDiv(t.value, 1000)); }

// The time source. Code that waits, or acts inside a time window, takes a
// Clock so tests can set the time; everything else uses systemClock().
class Clock {
public:
    virtual ~Clock() = default;
    virtual UtcUnixMillis nowUtcUnixMillis() = 0;
    // Milliseconds since the machine started, suspended time included.
    virtual int64_t tickCount64() = 0;

    LocalUnixMillis nowLocalUnixMillis();
    LocalUnixSecs nowLocalUnix();
};

Clock& systemClock();

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(UtcUnixMillis now = UtcUnixMillis(0), int64_t tick = 0) : now_(now.value), tick_(tick) {}
    UtcUnixMillis nowUtcUnixMillis() override { return UtcUnixMillis(now_.load()); }
    int64_t tickCount64() override { return tick_.load(); }
    void set(UtcUnixMillis now) { now_ = now.value; }
    // Moves both the time and the tick count.
    void advance(int64_t millis) {
        now_ += millis;
        tick_ += millis;
    }

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> tick_;
};

LocalUnixSecs nowLocalUnix();
LocalUnixMillis nowLocalUnixMillis();
UtcUnixMillis nowUtcUnixMillis();
int64_t tickCount64();

// By the zone rules in force at that instant. A local time that occurs twice
// (the hour repeated when summer time ends) gives the earlier instant; one
// that never occurs (the hour skipped) is read with the offset before the change.
UtcUnixSecs localUnixToUtcUnix(LocalUnixSecs t);
LocalUnixSecs utcUnixToLocalUnix(UtcUnixSecs t);
UtcUnixMillis localUnixToUtcUnix(LocalUnixMillis t);
LocalUnixMillis utcUnixToLocalUnix(UtcUnixMillis t);

// The file's last-write time; IOException when it cannot be statted.
LocalUnixSecs fileModifiedLocalUnix(const std::string& path);

// Day counts with 1899-12-30 as day 0 (1970-01-01 is day 25569); no zone.
double unixToDateTime(int64_t seconds);
// Rounded half to even; 0 when the result is not above 0.
int64_t dateTimeToUnix(double dateTime);
double addSeconds(int64_t seconds, double dateTime);

// Log stamps: "2024-01-31 13:45:07.123".
std::string localTimestampMillis();
std::string localTimestampMillis(LocalUnixMillis t);

// Date text + separator + time text in the user's locale (LC_TIME). The
// pictures use the d M y / h H m s t syntax with '...' literals; an empty
// picture means the locale's default format; a picture "x" leaves its half out.
std::string formatUnixTime(LocalUnixSecs t, std::string_view timePicture, std::string_view datePicture,
                           std::string_view separator);

// "Tue, 05 Mar 2024 08:09:10 GMT", always with English names.
std::string httpDate(LocalUnixSecs t);
std::string httpDate(UtcUnixSecs t);

// "mm:ss" up to 3540 s, "hh:mm:ss" up to 86400 s, then "d days, hh:mm:ss".
std::string durationText(int64_t seconds);

// Strictly less than 5 seconds apart.
bool timesNearlyEqual(UtcUnixSecs a, UtcUnixSecs b);
bool timesNearlyEqual(LocalUnixSecs a, LocalUnixSecs b);

}  // namespace mosaro
