#pragma once
// The registration rows of the publishing servers: TOCs, the folder tree,
// the helper status, include and login pages, the index and the file
// servers of the program folder, the content folder and the skins.
#include "urlRegistration.h"

namespace mosaro {

void addUsageFiles(UrlRegistration& r);
void addUsageExtFiles(UrlRegistration& r);
void addToc1(UrlRegistration& r);
void addToc2(UrlRegistration& r);
void addToc3(UrlRegistration& r);
void addTocNews(UrlRegistration& r);
void addToc4(UrlRegistration& r);
void addAudioPodcast(UrlRegistration& r);
void addVideoPodcast(UrlRegistration& r);
void addPodJs(UrlRegistration& r);
void addHelperStatus(UrlRegistration& r);
void addIncludePage(UrlRegistration& r);
void addLoginPage(UrlRegistration& r);
void addUnscrambledToc(UrlRegistration& r);
void addAdminToc(UrlRegistration& r);
void addProgramFolderFiles(UrlRegistration& r);
void addContentIndex(UrlRegistration& r);
void addContentFiles(UrlRegistration& r);
void addDefaultSkinFiles(UrlRegistration& r);
void addSkinFiles(UrlRegistration& r);

}  // namespace mosaro
