/*
 * Covers the time helpers: duration texts, day-count conversion, HTTP dates, local and universal
 * time, clocks, file times and picture formatting. Values travel in separate types for local and
 * universal time and for seconds and milliseconds, and the checks at the top keep those from
 * mixing. Tests that depend on a zone hold an InZone object, which changes the TZ variable of the
 * whole process until the end of the scope. Expected values are literals, except where the date
 * command or the system clocks serve as an independent reference.
 */
#include "timeUtils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <random>
#include <type_traits>

#include "commandOutput.h"
#include "exceptions.h"
#include "tempFolder.h"

using namespace mosaro;

// These fail the build if a constructor or conversion becomes implicit, which would let local time
// pass for universal time, seconds for milliseconds, or a bare integer for either.
static_assert(!std::is_convertible_v<LocalUnixSecs, UtcUnixSecs>);
static_assert(!std::is_convertible_v<UtcUnixSecs, LocalUnixSecs>);
static_assert(!std::is_convertible_v<LocalUnixSecs, LocalUnixMillis>);
static_assert(!std::is_convertible_v<int64_t, UtcUnixMillis>);

namespace {

// Runs the test body in a given zone and restores the previous one.
class InZone {
public:
    explicit InZone(const char* zone) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells an unset variable from an empty one, as the two can select different zones.
        if (const char* old = getenv("TZ")) saved_ = old, had_ = true;
        setenv("TZ", zone, 1);
        // The C library keeps the zone rules it has already read, so it must be told to read TZ
        // again, here and after restoring.
        tzset();
    }
    ~InZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace

TEST(TimeUtils, DurationTextBoundaries) {
    // The hours field appears only above 59:00, so 3540 gives "59:00" and 3541 gives "00:59:01".
    // Days likewise start above 24 hours: 86400 is still "24:00:00", and 90061 = 86400 + 3600 + 60
    // + 1 gives "1 days, 01:01:01". Negative durations show as zero.
    const std::pair<int64_t, const char*> rows[] = {
        {-5, "00:00"},
        {0, "00:00"},
        {59, "00:59"},
        {3540, "59:00"},
        {3541, "00:59:01"},
        {3600, "01:00:00"},
        {86400, "24:00:00"},
        {86401, "1 days, 00:00:01"},
        {90061, "1 days, 01:01:01"},
        {10 * 86400 + 3599, "10 days, 00:59:59"},
    };
    for (auto [seconds, text] : rows) EXPECT_EQ(durationText(seconds), text) << seconds;
}

TEST(TimeUtils, DateTimeValues) {
    // The double counts days, with 25569 at the Unix epoch, so 25569.5 is half a day later, 43200
    // seconds. The value before the epoch and NaN both give 0.
    const std::pair<double, int64_t> rows[] = {
        {25569.5, 43200},
        {25568, 0},
        {25569, 0},
        {25570, 86400},
        // Halves round to even: 1/256 day is exactly 337.5 s, 3/256 day 1012.5 s.
        {25569 + 1.0 / 256, 338},
        {25569 + 3.0 / 256, 1012},
        {std::nan(""), 0},
    };
    for (auto [value, seconds] : rows) EXPECT_EQ(dateTimeToUnix(value), seconds) << value;
    EXPECT_DOUBLE_EQ(unixToDateTime(0), 25569);
    EXPECT_DOUBLE_EQ(unixToDateTime(43200), 25569.5);
    EXPECT_DOUBLE_EQ(addSeconds(43200, 25569), 25569.5);
    // At this size neighbouring doubles lie less than a microsecond apart, so rounding to whole
    // seconds gets the starting value back.
    EXPECT_EQ(dateTimeToUnix(unixToDateTime(1709626150)), 1709626150);
}

TEST(TimeUtils, TimesNearlyEqualIsStrict) {
    // A gap of 4 seconds counts as equal and a gap of 5 does not, whichever time comes first.
    EXPECT_TRUE(timesNearlyEqual(UtcUnixSecs(100), UtcUnixSecs(104)));
    EXPECT_TRUE(timesNearlyEqual(UtcUnixSecs(104), UtcUnixSecs(100)));
    EXPECT_FALSE(timesNearlyEqual(UtcUnixSecs(100), UtcUnixSecs(105)));
    EXPECT_FALSE(timesNearlyEqual(UtcUnixSecs(105), UtcUnixSecs(100)));
    // No wrap at the 32-bit boundary.
    EXPECT_FALSE(timesNearlyEqual(LocalUnixSecs(0), LocalUnixSecs(4294967295LL)));
    // Three seconds apart across the 32-bit boundary is still near.
    EXPECT_TRUE(timesNearlyEqual(LocalUnixSecs(4294967295LL), LocalUnixSecs(4294967298LL)));
}

TEST(TimeUtils, SecondsAndMillisRoundDown) {
    EXPECT_EQ(toSeconds(UtcUnixMillis(1999)).value, 1);
    // Rounding goes down and not toward zero: -1 ms belongs to second -1. That keeps the
    // millisecond part between 0 and 999, which is why -1 prints with ".999" below.
    EXPECT_EQ(toSeconds(UtcUnixMillis(-1)).value, -1);
    EXPECT_EQ(toSeconds(LocalUnixMillis(-1000)).value, -1);
    EXPECT_EQ(toMillis(LocalUnixSecs(3)).value, 3000);
    // A local value already contains its zone offset, so it is printed without a further
    // conversion and the test needs no fixed zone.
    EXPECT_EQ(localTimestampMillis(LocalUnixMillis(1706708707123)), "2024-01-31 13:45:07.123");
    EXPECT_EQ(localTimestampMillis(LocalUnixMillis(-1)), "1969-12-31 23:59:59.999");
    EXPECT_EQ(localTimestampMillis(LocalUnixMillis(5)), "1970-01-01 00:00:00.005");
}

// Expected texts from python3 email.utils.formatdate(n, usegmt=True).
TEST(TimeUtils, HttpDateOfUniversalTimes) {
    const std::pair<int64_t, const char*> rows[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1709626150, "Tue, 05 Mar 2024 08:09:10 GMT"},
        {1711846799, "Sun, 31 Mar 2024 00:59:59 GMT"},
        {1729994400, "Sun, 27 Oct 2024 02:00:00 GMT"},
        {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (auto [seconds, text] : rows) EXPECT_EQ(httpDate(UtcUnixSecs(seconds)), text) << seconds;
}

TEST(TimeUtils, HttpDateAgreesWithDateCommand) {
    // The fixed seed gives the same instants on each run. The range goes well past the limit of
    // signed 32-bit seconds.
    std::mt19937_64 rng(7);
    std::vector<int64_t> instants;
    std::string cmd = "for n in";
    for (int i = 0; i < 200; ++i) {
        instants.push_back(static_cast<int64_t>(rng() % 8000000000ULL));
        cmd += " " + std::to_string(instants.back());
    }
    // One shell loop answers for all the instants, one line each and in order. LC_ALL=C keeps the
    // names English and -u keeps the zone out of it.
    cmd += "; do LC_ALL=C date -u -d @$n '+%a, %d %b %Y %H:%M:%S GMT'; done";
    const std::vector<std::string> expected = mosaro::testing::commandOutputLines(cmd);
    // Stops here if the command gave too few lines; the loop below would otherwise read past the
    // end of the list.
    ASSERT_EQ(expected.size(), instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i)
        EXPECT_EQ(httpDate(UtcUnixSecs(instants[i])), expected[i]) << instants[i];
}

TEST(TimeUtils, HttpDateStaysEnglishInTheUserLocale) {
    std::string old = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "");
    EXPECT_EQ(httpDate(UtcUnixSecs(1709626150)), "Tue, 05 Mar 2024 08:09:10 GMT");
    setlocale(LC_ALL, old.c_str());
}

TEST(TimeUtils, LocalAndUniversalInLondonAcrossSummerTime) {
    InZone zone("Europe/London");
    struct Row {
        // The universal instant and the seconds London's clocks are ahead of it at that moment.
        // The rows sit on both sides of each change, down to the last second before it.
        int64_t utc;
        int64_t offset;
    };
    // Around 2024-03-31 01:00 UTC (clocks go forward) and 2024-10-27 01:00 UTC (back).
    const Row rows[] = {
        {1711846799, 0},    {1711846800, 3600}, {1711850400, 3600}, {1729987200, 3600},
        {1729990799, 3600}, {1729990800, 0},    {1729994400, 0},    {1704067200, 0},
    };
    for (const Row& r : rows) {
        LocalUnixSecs local = utcUnixToLocalUnix(UtcUnixSecs(r.utc));
        EXPECT_EQ(local.value, r.utc + r.offset) << r.utc;
        // Wall-clock 01:00-02:00 on 27 Oct happens twice (00:00-02:00 UTC).
        if (r.utc < 1729987200 || r.utc >= 1729994400) {
            // Going back is only checked outside the repeated hour and its twin, where a
            // wall-clock reading stands for a single instant.
            EXPECT_EQ(localUnixToUtcUnix(local).value, r.utc) << r.utc;
            // The overload for local time has to convert to universal time first, so both texts
            // must agree.
            EXPECT_EQ(httpDate(local), httpDate(UtcUnixSecs(r.utc)));
        }
    }
    // 01:30 on 27 Oct happens twice: the earlier instant (still summer time) wins.
    const int64_t repeated = 1729992600;  // 01:30 wall clock, counted as UTC
    // The wall clock reads one hour ahead at the earlier instant, hence 3600 less; the later
    // instant would be the unchanged number.
    EXPECT_EQ(localUnixToUtcUnix(LocalUnixSecs(repeated)).value, repeated - 3600);
    // 01:30 on 31 Mar never happens: read with the offset before the change.
    const int64_t skipped = 1711848600;
    // The offset before the change is 0, so the number comes back as it is.
    EXPECT_EQ(localUnixToUtcUnix(LocalUnixSecs(skipped)).value, skipped);
    // Milliseconds keep their fraction.
    EXPECT_EQ(utcUnixToLocalUnix(UtcUnixMillis(1711846800123)).value, 1711850400123);
    EXPECT_EQ(localUnixToUtcUnix(LocalUnixMillis(1711850400123)).value, 1711846800123);
    // London kept GMT+1 all through 1970.
    EXPECT_EQ(utcUnixToLocalUnix(UtcUnixMillis(-1)).value, 3599999);
}

TEST(TimeUtils, LocalIsUniversalInUtc) {
    InZone zone("UTC");
    // With a zero offset both directions must return the input, also before the epoch and beyond
    // 32-bit seconds.
    for (int64_t t : {int64_t(0), int64_t(1711846800), int64_t(-86400), int64_t(4102444800)}) {
        EXPECT_EQ(utcUnixToLocalUnix(UtcUnixSecs(t)).value, t);
        EXPECT_EQ(localUnixToUtcUnix(LocalUnixSecs(t)).value, t);
    }
    ManualClock clock(UtcUnixMillis(1709626150250), 42);
    EXPECT_EQ(clock.nowLocalUnix().value, 1709626150);
    // Advancing moves the wall clock and the tick counter together: the time goes up by 1000 ms
    // and the ticks from 42 to 1042.
    clock.advance(1000);
    EXPECT_EQ(clock.nowLocalUnixMillis().value, 1709626151250);
    EXPECT_EQ(clock.tickCount64(), 1042);
}

TEST(TimeUtils, ClockReadings) {
    InZone zone("Europe/London");
    // The reading is bracketed by two calls to time(), so the check holds even if a second passes
    // in between.
    int64_t before = std::time(nullptr);
    int64_t utcMs = nowUtcUnixMillis().value;
    int64_t after = std::time(nullptr);
    EXPECT_GE(utcMs / 1000, before);
    EXPECT_LE(utcMs / 1000, after);
    LocalUnixSecs local = nowLocalUnix();
    // The tolerance of under five seconds absorbs the time between the two readings.
    EXPECT_TRUE(timesNearlyEqual(localUnixToUtcUnix(local), UtcUnixSecs(std::time(nullptr))));
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    int64_t t1 = tickCount64();
    // Only whole seconds of the earlier boot-time reading are used, so this is a lower bound for a
    // tick count in milliseconds since boot.
    EXPECT_GE(t1, int64_t(boot.tv_sec) * 1000);
    EXPECT_GE(tickCount64(), t1);
}

TEST(TimeUtils, FileModifiedLocalUnix) {
    InZone zone("Europe/London");
    mosaro::testing::TempFolder tmp;
    std::string path = tmp.write("f", "x");
    // Both the access and the modification time are set; the modification time is the one read
    // back, one hour ahead in summer time.
    timespec times[2] = {{1720000000, 0}, {1720000000, 0}};  // July: summer time
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(fileModifiedLocalUnix(path).value, 1720000000 + 3600);
    try {
        fileModifiedLocalUnix(tmp.file("missing"));
        // Reached only if nothing was thrown. FAIL returns from the test and throws nothing by
        // default, so the handler below does not swallow it.
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(std::string(e.what()), "File " + tmp.file("missing") + " not found while statting file.");
    }
}

// 2026-12-20 14:05:33 and 2024-03-05 08:09:10, as local seconds.
TEST(TimeUtils, FormatUnixTimePictures) {
    // The expected texts are those of the C locale's names and formats.
    locale_t env = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    // Empty pictures and names come from the environment's LC_TIME, so the rows hold only if its
    // date format, month names and AM text match the C locale. If no locale object could be made,
    // the test goes ahead as for the C locale.
    bool cLike =
        !env || (std::string(nl_langinfo_l(D_FMT, env)) == "%m/%d/%y" &&
                 std::string(nl_langinfo_l(ABMON_12, env)) == "Dec" && std::string(nl_langinfo_l(AM_STR, env)) == "AM");
    if (env) freelocale(env);
    if (!cLike) GTEST_SKIP() << "LC_TIME of the environment is not the C locale's";
    const LocalUnixSecs dec20(1797775533);
    const LocalUnixSecs mar5(1709626150);
    struct Row {
        LocalUnixSecs t;
        const char* timePicture;
        const char* datePicture;
        const char* separator;
        const char* text;
    };
    // A picture of just "x" leaves out that part together with the separator, while an empty
    // picture asks for the locale's own format. "h" counts 12 hours and "H" 24, so 14 o'clock
    // gives "02 14" for "hh H". A single "y" drops the leading zero of the two-digit year: 2024
    // gives "4".
    const Row rows[] = {
        {dec20, "HH.mm.ss", "dd MMM yyyy", " at ", "20 Dec 2026 at 14.05.33"},
        {dec20, "HH_mm_ss", "dd-MMM-yy", " ", "20-Dec-26 14_05_33"},
        {mar5, "HH':'mm':'ss", "yyyy'-'MM'-'dd", " ", "2024-03-05 08:09:10"},
        {mar5, "HH':'mm':'ss'.%.3d'", "yyyy'-'MM'-'dd", " ", "2024-03-05 08:09:10.%.3d"},
        {mar5, "HH:mm:ss", "ddd, dd MMM yyyy", " ", "Tue, 05 Mar 2024 08:09:10"},
        {mar5, "x", "dddd d MMMM y", "|", "Tuesday 5 March 4"},
        {mar5, "h:m:s tt t", "x", "|", "8:9:10 AM A"},
        {dec20, "hh H", "M/d", " ", "12/20 02 14"},
        // "mm" is minutes only in a time picture; quotes and '' work in both.
        {dec20, "mm 'it''s' ''", "mm 'MM' dd", " ", "mm MM 20 05 it's '"},
        // An unclosed quote runs to the end.
        {dec20, "HH 'mm", "", "|", "12/20/26|14 mm"},
        {dec20, "", "", " ", "12/20/26 14:05:33"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(formatUnixTime(r.t, r.timePicture, r.datePicture, r.separator), r.text)
            << r.timePicture << " / " << r.datePicture;
    // With both parts left out the result is "x" itself and not an empty text.
    EXPECT_EQ(formatUnixTime(dec20, "x", "x", " "), "x");
}
