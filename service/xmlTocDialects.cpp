/*
 * Joins the entry texts already held by the packages into complete XML documents, in the order the
 * packages are given. Version 1 is a flat list; the others group the entries under service
 * elements. Visibility at the given time decides what appears, except in the admin TOC, which
 * takes every package.
 */
#include "xmlTocDialects.h"

#include "escaping.h"
#include "jqFormat.h"

namespace mosaro {

std::string buildV1Toc(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now) {
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<xml><quorviandata><videos>";
    for (const TVodPackagePtr& p : packages)
        if (p->isVisible(now)) out += p->v1Entry;
    // Closed, so that the document is well-formed for every reader.
    return out + "</videos></quorviandata></xml>\r\n";
}

std::string buildVrxToc(TTocType type, const std::vector<TVodPackagePtr>& packages, const TContentSettings& settings,
                        LocalUnixMillis now) {
    std::string out = type == tocV2 ? "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
                                    : "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
    out += "<vrx-toc sitename=\"" + htmlEscapeText(settings.siteName, false) + "\">\r\n";
    if (type != tocV2 && !settings.defaultLiveLinkUrl.empty())
        out += "<live defaultLiveUrl=\"" + htmlEscapeText(settings.defaultLiveLinkUrl, false) + "\" />\r\n";
    out += "<services>\r\n";
    bool open = false;
    std::int32_t sid = 0;
    for (const TVodPackagePtr& p : packages) {
        // A new element opens whenever the id differs from the previous package's, so ids 1, 1, 2,
        // 1 give three elements. The open flag covers the first package, whose id may equal the
        // starting 0. Hidden packages count too and can leave a service empty.
        if (!open || p->serviceId != sid) {
            if (open) out += "</service>";
            out += jqFormat("<service sid=\"%d\" name=\"%s\">", p->serviceId, htmlEscapeText("NYI", false));
            open = true;
            sid = p->serviceId;
        }
        if (type == tocV3Admin) {
            out += p->v3Entry;
        } else if (p->isVisible(now)) {
            out += type == tocV2 ? p->v2Entry : p->v3Entry;
        }
    }
    if (open) out += "</service>";
    return out + "</services></vrx-toc>\r\n";
}

}  // namespace mosaro
