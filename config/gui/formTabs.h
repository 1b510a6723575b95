#pragma once
// The main window's plain form tabs: General, Remote Content, Network. Each
// returns the page with its named controls; formBinding moves values in
// and out of them.
class QWidget;

namespace mosaro {

QWidget* buildGeneralTab(const char* description);
QWidget* buildRemoteContentTab();
QWidget* buildNetworkTab();

}  // namespace mosaro
