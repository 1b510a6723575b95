/*
 * Hands a web address to xdg-open as a detached process.
 */
#include "urlOpener.h"

#include "childProcess.h"

namespace mosaro {

void openUrlInBrowser(const std::string& url) { startDetached({"xdg-open", url}); }

}  // namespace mosaro
