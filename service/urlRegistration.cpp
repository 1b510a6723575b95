/*
 * Holds the ordered table of what the web server offers and applies it to a registration. Each row
 * pairs a label and a readable summary with a function that does the actual work, and
 * registerUrlSpace calls those functions from top to bottom. They all act on the same
 * UrlRegistration, so a row can rely on what an earlier one has set up.
 */
#include "urlRegistration.h"

#include "adminRegistration.h"
#include "authRegistration.h"
#include "editingRegistration.h"
#include "liveSlideRegistration.h"
#include "publishRegistration.h"
#include "uploadRegistration.h"

namespace mosaro {

// Gives the same table on each call, built once on the first. The summary texts have no effect on
// what is registered here, so changing a path means changing the row's function, and the text has
// to be kept in step by hand.
const std::vector<UrlRegistrationRow>& urlRegistrationRows() {
    // Position counts, not the number in the label: A6 stands between V13 and V14. V21 has to stay
    // above V22, because addUpload throws when no progress server has been registered before it.
    // Rows for a single table-of-contents kind share the addToc template and differ only in its
    // argument.
    static const std::vector<UrlRegistrationRow> rows = {
        {"A1", "TBaseAuthModule /_1.2/status, realm MR Admin Area, adminUsers (Admin/Password set)",
         addAdminStatusAuth},
        {"A2", "TBaseAuthModule /_1.2/toc-admin.xml, realm MR Admin Area, adminUsers", addAdminTocAuth},
        {"A3", "TBaseAuthModule /usage/, realm MR Admin Area, adminUsers", addAdminUsageAuth},
        {"A4", "TBaseAuthModule /, realm Mosaro, TProxyUserAuth (ProxyAuth/UseProxyAuth)", addRemoteLoginAuth},
        {"A5", "TJustNeedUserNameAuth /uploadUsageLog, realm Mosaro Usage Logs", addUsageLogUploadAuth},
        {"V1", "TUsageLogsUploadServer /uploadUsageLog (starts the usage logger)", addUsageLogUpload},
        {"V2", "TFileServer /usage/ -> program folder usage/", addUsageFiles},
        {"V3", "TFileServer /ext/ -> program folder usage/ext/", addUsageExtFiles},
        {"V4", "TusageReportServer2 /usage/generateReport", addUsageReports},
        {"V5", "TTocServer /toc.xml (tocV1Scrambled with ScrambleXML, else tocV1)", addToc1},
        {"V6", "TTocServer /toc2.xml (tocV2)", addToc<tocV2>},
        {"V7", "TTocServer /toc3.xml (tocV3)", addToc<tocV3>},
        {"V8", "TTocServer /tocnews.xml (tocNews)", addToc<tocNews>},
        {"V9", "TToc4Server /toc4.json", addToc4},
        {"V10", "TTocServer /podcast-audio.rss (tocAudioPodcast)", addToc<tocAudioPodcast>},
        {"V11", "TTocServer /podcast-video.rss (tocVideoPodcast)", addToc<tocVideoPodcast>},
        {"V12", "TTocServer /pod.js (tocPodJson)", addToc<tocPodJson>},
        {"V13", "THelperStatusServer /helperstatus.json", addHelperStatus},
        {"A6", "TJustNeedUserNameAuth or TRequireGroupAuth /toc4.json /content/ (RequireUsername)", addContentAuth},
        {"V14", "TQuorvIncludeServer (by path ending)", addIncludePage},
        {"V15", "TVRXLoginPageServer", addLoginPage},
        {"V16", "tAjaxStatusPageServer /_1.2/", addStatusXml},
        {"V17", "TTocServer /_1.2/toc-unscrambled.xml (tocV1)", addToc<tocV1>},
        {"V18", "TTocServer /_1.2/toc-admin.xml (tocV3Admin)", addToc<tocV3Admin>},
        {"V19", "TactionServer /_1.2/action.html", addActionPage},
        {"V20", "TLiveSlideProxyServer /_1.2/liveslides/ (starts the live-status pollers)", addLiveSlideProxy},
        {"V21", "TTranscodeProgressServer /transcodeProgress.json", addTranscodeProgress},
        {"V22", "TUploadServer /upload (with V21)", addUpload},
        {"A7", "TJustNeedUserNameAuth /_editing, realm Mosaro Editing", addEditingAuth},
        {"A8", "TJustNeedUserNameAuth /upload, realm Mosaro Editing (Upload/Security smIntegrated)", addUploadAuth},
        {"V23", "TEditingServer /_editing", addEditing},
        {"V24", "TVRXFileServer /_1.2/ -> program folder (web resources only)", addProgramFolderFiles},
        {"V25", "THttpRedirector /_1.2/ -> /_1.2/status.html", addStatusRedirect},
        {"V26", "TInternalServer /_1.2/status.html", addStatusPage},
        {"V27", "TIndexServer /content (root)", addContentIndex},
        {"V28", "TVRXFileServer /content -> root content", addContentFiles},
        {"V29", "TVRXFileServer / -> root _skins/<DefaultSkin>", addDefaultSkinFiles},
        {"V30", "TVRXFileServer / -> root _skins", addSkinFiles},
    };
    return rows;
}

// A row without a function is skipped, so it can stand in the table as a description alone. An
// exception from a row ends the loop: the rows above it have already been applied and those below
// it are not.
void registerUrlSpace(UrlRegistration& r) {
    for (const UrlRegistrationRow& row : urlRegistrationRows())
        if (row.add) row.add(r);
}

}  // namespace mosaro
