#pragma once
// Where the ASF library's warnings go. The default sink is the process log;
// tests swap in their own.
#include <functional>
#include <string>

namespace mosaro {

using AsfWarningSink = std::function<void(const std::string& text)>;

void asfWarning(const std::string& text);
// Installs a sink and gives the previous one; an empty sink restores the default.
AsfWarningSink setAsfWarningSink(AsfWarningSink sink);

}  // namespace mosaro
