#pragma once
// Date and time pictures in the syntax the older system's settings and texts
// use: d dd ddd dddd, M MM MMM MMMM, y yy yyyy (date); h hh H HH m mm s ss t tt
// (time); text in single quotes is literal, '' is one quote. Letters of the
// other kind are literal, so "mm" is minutes only in a time picture. Day and
// month names and the AM/PM markers come from the LC_TIME locale.
#include <ctime>
#include <string>
#include <string_view>

namespace mosaro {

enum class PictureKind { Date, Time };

std::string formatPicture(const std::tm& fields, std::string_view picture, PictureKind kind);
// The locale's default date or time format (D_FMT / T_FMT).
std::string defaultPictureText(const std::tm& fields, PictureKind kind);

}  // namespace mosaro
