/*
 * Formats a GUID as upper-case hex in braces, each number zero-padded to its full field width.
 */
#include "asfGuids.h"

#include "jqFormat.h"

namespace mosaro {

std::string asfGuidText(const TGUID& g) {
    return jqFormat("{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}", g.data1, g.data2, g.data3, g.data4[0],
                    g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
}

}  // namespace mosaro
