#pragma once
// systemd knows no check points or wait hints: a service publishes them in its
// STATUS= text ("start pending; checkpoint=3; waithint=30000") and the
// controller reads them back from the unit's StatusText.
#include <string>
#include <string_view>

#include "serviceState.h"

namespace mosaro {

std::string serviceStatusText(const ServiceStatus& status);
// Fills checkPoint and waitHint from the text; both stay 0 when absent.
void readServiceStatusText(std::string_view text, ServiceStatus& status);

}  // namespace mosaro
