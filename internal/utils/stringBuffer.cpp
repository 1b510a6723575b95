#include "stringBuffer.h"

namespace mosaro {

void TStringBuffer::reset() {
    // Give back what a large document took, as a fresh buffer would.
    std::string fresh;
    fresh.reserve(kInitialCapacity);
    text_.swap(fresh);
}

}  // namespace mosaro
