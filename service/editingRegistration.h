#pragma once
// The registration row of the editing interface.
#include "urlRegistration.h"

namespace mosaro {

void addEditing(UrlRegistration& r);  // V23

}  // namespace mosaro
