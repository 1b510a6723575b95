/*
 * Reads the title once, on construction, but looks the port up anew on each call of viewUrl.
 */
#include "newContentPopup.h"

#include "jqFormat.h"
#include "vrxSettings.h"

namespace mosaro {

TnewContentPopup::TnewContentPopup() : title_(getSettings().getAppTitle()) {}

std::string TnewContentPopup::viewUrl() {
    return jqFormat("http://localhost:%d", getSettings().getServerOptionsPort());
}

}  // namespace mosaro
