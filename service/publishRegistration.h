#pragma once
// The registration rows of the publishing servers: TOCs, the folder tree,
// the helper status, include and login pages, the index and the file
// servers of the program folder, the content folder and the skins.
#include "tocDialects.h"
#include "urlRegistration.h"

namespace mosaro {

void addUsageFiles(UrlRegistration& r);
void addUsageExtFiles(UrlRegistration& r);
// The TOC server of a type at the type's path; InitialisationException when
// the registration has no maker.
void addTocServer(UrlRegistration& r, const char* path, TTocType type);
template <TTocType type>
void addToc(UrlRegistration& r) {
    addTocServer(r, tocUrlPath(type), type);
}
// "/toc.xml": scrambled when ScrambleXML is set, else the plain version 1.
void addToc1(UrlRegistration& r);
void addToc4(UrlRegistration& r);
void addHelperStatus(UrlRegistration& r);
void addIncludePage(UrlRegistration& r);
void addLoginPage(UrlRegistration& r);
void addProgramFolderFiles(UrlRegistration& r);
void addContentIndex(UrlRegistration& r);
void addContentFiles(UrlRegistration& r);
void addDefaultSkinFiles(UrlRegistration& r);
void addSkinFiles(UrlRegistration& r);

}  // namespace mosaro
