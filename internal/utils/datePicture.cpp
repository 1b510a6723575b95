/*
 * Formats the date or time parts of a std::tm, either by a picture or by the locale's default
 * format. formatPicture scans the picture from left to right, copies quoted text and letters of
 * the other kind, and turns each run of one picture letter into a field whose form depends on the
 * run's length. Locale texts come from a locale object held here, so setlocale calls elsewhere do
 * not change them.
 */
#include "datePicture.h"

#include <langinfo.h>
#include <locale.h>

#include <vector>

#include "jqFormat.h"
#include "utf8Text.h"

namespace mosaro {

namespace {

// The environment's LC_TIME, read once; the C locale when it names none we have.
locale_t timeLocale() {
    // Static initialisation runs once even when several threads arrive together. The locale is
    // never freed, because later lookups keep using it.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        if (!l) l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

std::string langinfo(nl_item item) {
    const char* text = nl_langinfo_l(item, timeLocale());
    return text ? text : "";
}

bool isPictureLetter(char c, PictureKind kind) {
    if (kind == PictureKind::Date) return c == 'd' || c == 'M' || c == 'y' || c == 'g';
    return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

std::string twoOrOne(int value, size_t count) { return count >= 2 ? jqFormat("%.2d", value) : std::to_string(value); }

std::string field(const std::tm& t, char letter, size_t count) {
    switch (letter) {
        case 'd':
            // tm_wday and tm_mon count from 0 at Sunday and January, as DAY_1 and MON_1 do, so
            // adding them picks the name. The weekday is not derived from the date; the caller
            // must have set it.
            if (count >= 4) return langinfo(DAY_1 + t.tm_wday);
            if (count == 3) return langinfo(ABDAY_1 + t.tm_wday);
            return twoOrOne(t.tm_mday, count);
        case 'M':
            if (count >= 4) return langinfo(MON_1 + t.tm_mon);
            if (count == 3) return langinfo(ABMON_1 + t.tm_mon);
            return twoOrOne(t.tm_mon + 1, count);
        case 'y': {
            int year = t.tm_year + 1900;
            // The year 2024 gives "4", "24" and, for three or more letters, "2024".
            if (count == 1) return std::to_string(year % 10);
            if (count == 2) return jqFormat("%.2d", year % 100);
            return jqFormat("%.4d", year);
        }
        case 'g':
            return std::string();  // no era in the Gregorian calendar
        case 'h':
            // Hours 0 and 12 both show as 12; hour 15 shows as "3", or "03" with two letters.
            return twoOrOne(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, count);
        case 'H':
            return twoOrOne(t.tm_hour, count);
        case 'm':
            return twoOrOne(t.tm_min, count);
        case 's':
            return twoOrOne(t.tm_sec, count);
        case 't': {
            std::string marker = langinfo(t.tm_hour < 12 ? AM_STR : PM_STR);
            if (count >= 2 || marker.empty()) return marker;
            // A single "t" takes the first code point rather than the first byte, so a multi-byte
            // character is not cut.
            size_t pos = 0;
            nextUtf8CodePoint(marker, pos);
            return marker.substr(0, pos);
        }
    }
    return std::string();
}

}  // namespace

std::string formatPicture(const std::tm& fields, std::string_view picture, PictureKind kind) {
    std::string out;
    size_t i = 0;
    while (i < picture.size()) {
        char c = picture[i];
        // Tested before the opening quote below; otherwise '' outside quotes would be read as an
        // empty literal and vanish.
        if (c == '\'' && i + 1 < picture.size() && picture[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
        }
        if (c == '\'') {
            ++i;
            // 'o''clock' gives o'clock. Without a closing quote the rest of the picture is
            // literal.
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        if (!isPictureLetter(c, kind)) {
            out += c;
            ++i;
            continue;
        }
        size_t count = 1;
        while (i + count < picture.size() && picture[i + count] == c) ++count;
        out += field(fields, c, count);
        i += count;
    }
    return out;
}

std::string defaultPictureText(const std::tm& fields, PictureKind kind) {
    std::string format = langinfo(kind == PictureKind::Date ? D_FMT : T_FMT);
    if (format.empty()) return std::string();
    std::vector<char> buf(256);
    for (;;) {
        // strftime_l returns 0 both for a buffer that is too small and for an empty result. The
        // buffer therefore grows from 256 to 65536 bytes in steps of four, and a 0 at that size
        // ends the loop with an empty string.
        size_t n = strftime_l(buf.data(), buf.size(), format.c_str(), &fields, timeLocale());
        if (n > 0 || buf.size() >= 65536) return std::string(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
}

}  // namespace mosaro
