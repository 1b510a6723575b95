#pragma once
#include "exceptions.h"

namespace mosaro {

// Every format failure of the ASF library.
MOSARO_EXCEPTION_CLASS(ASFFormatException, Exception);

}  // namespace mosaro
