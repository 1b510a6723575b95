#pragma once
// The configuration utility's main window: its tabs bound to the settings
// model, Save and Close, the service buttons and the manual poll.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "announceWindow.h"
#include "browserUploadTab.h"
#include "formMapping.h"
#include "managedThread.h"
#include "remoteSitesTab.h"
#include "serviceControlThread.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace mosaro {

class IPrompter;
class ServiceControl;
class TAdvancedGridModel;
class TLogViewTab;
class TNetShares;
class TREVErerController;
class TRemoteServers;
class TVRXSettings;
class TVideoEngineTab;
class TWmEncs;

struct TConfigWindowContext {
    TVRXSettings& settings;
    IPrompter& prompter;
    ServiceControl& services;
    bool servicesInstalled = false;
    TRemoteServers& sites;
    TNetShares& shares;
    TWmEncs& mediaServer;
    std::string fqdn;
    std::string programFolder;  // the main service's folder, for the version label
    std::function<void(const std::string&)> openPath;
    TFolderChooser chooseFolder;
    TProfileEditor editProfile;    // empty: the profile dialog
    TRemoteSiteEditor editSite;    // empty: the site dialog
    TAnnounceEditor editAnnounce;  // empty: the entry dialog
};

inline constexpr const char* kCloseQuestion =
    "Your changes have not been saved and will be lost.\r\n\r\nQuit the configuration program anyway?";

class TConfigWindow : public QWidget, private IThreadNotifiable {
    Q_OBJECT
public:
    explicit TConfigWindow(TConfigWindowContext context, QWidget* parent = nullptr);
    ~TConfigWindow() override;

    // Copies the model into the controls; with reset the window is unmodified.
    void loadControls(bool reset);
    // The Save action; true when everything was written.
    bool save();
    bool isModified() const { return modified_; }
    QTabWidget* tabs() const { return tabs_; }
    // The service buttons and the stopped-services label from the states.
    void refreshServiceButtons();
    // Start, stop or restart both services behind the wait dialog.
    void controlServices(TServiceControlMode mode);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTabs();
    QWidget* buildAdvancedTab();
    QWidget* buildBottomBar();
    void connectGeneralTab();
    void connectRemoteContentTab();
    void connectNetworkTab();
    void trackChanges(QWidget* page);
    void itemChange();
    void setModified(bool modified);
    void tabChanged(int index);
    bool storeForm();
    void fillGrid();
    void startPoll();
    void threadFinished(TBaseManagedThread* thread, const TThreadResult& result) override;

    TConfigWindowContext context_;
    TFormValues shown_;
    bool loading_ = false;
    bool modified_ = false;
    int activeTab_ = 0;
    QTabWidget* tabs_ = nullptr;
    TBrowserUploadTab* upload_ = nullptr;
    TRemoteSitesTab* sitesTab_ = nullptr;
    TVideoEngineTab* video_ = nullptr;
    TLogViewTab* log_ = nullptr;
    QWidget* advanced_ = nullptr;
    TAdvancedGridModel* grid_ = nullptr;
    QTableView* gridView_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* stoppedLabel_ = nullptr;
    std::unique_ptr<TREVErerController> sync_;
};

}  // namespace mosaro
