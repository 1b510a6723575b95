#pragma once
// The per-package entries of the XML TOC dialects (versions 1, 2 and 3),
// rendered once when a package is read.
#include <cstdint>
#include <string>
#include <string_view>

namespace mosaro {

class TVodPackage;

std::string renderV1Entry(const TVodPackage& p);
std::string renderV2Entry(const TVodPackage& p);
std::string renderV3Entry(const TVodPackage& p);

// The locale's default date and time of a local millisecond time, whole seconds.
std::string tocDateText(std::int64_t localMillis);
// "<![CDATA[" text "]]>", with any "]]>" in the text split across two sections.
std::string cdata(std::string_view text);

}  // namespace mosaro
