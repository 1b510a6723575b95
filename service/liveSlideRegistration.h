#pragma once
// The registration row of the live-slide proxy; it also hands the TOC maker
// the starter of its live-status pollers, which share the proxy's cache.
#include "urlRegistration.h"

namespace mosaro {

void addLiveSlideProxy(UrlRegistration& r);  // V20

}  // namespace mosaro
