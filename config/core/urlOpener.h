#pragma once
#include <string>

namespace mosaro {

// Opens the address in the desktop's default browser (xdg-open), without
// waiting for it. Raises IOException when xdg-open cannot be started.
void openUrlInBrowser(const std::string& url);

}  // namespace mosaro
