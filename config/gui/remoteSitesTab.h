#pragma once
// The Remote Sites tab: the sites of the remote servers list, edited in
// memory; Save writes them.
#include <QWidget>
#include <functional>

#include "remoteServers.h"

class QTreeWidget;

namespace mosaro {

// Edits a site in the "Edit Remote Server" dialog; false when cancelled.
using TRemoteSiteEditor = std::function<bool(QWidget* owner, TRemoteSite& site)>;

class TRemoteSitesTab : public QWidget {
    Q_OBJECT
public:
    TRemoteSitesTab(TRemoteServers& sites, TRemoteSiteEditor editor, QWidget* parent = nullptr);

    // -1: no row selected.
    void reload(int selectRow);
    void editSite(int position);  // -1: a new site
    void removeSite(int position);

signals:
    void changed();

private:
    int selectedRow() const;
    TRemoteServers& sites_;
    TRemoteSiteEditor editSite_;
    QTreeWidget* list_ = nullptr;
    bool reloading_ = false;
};

}  // namespace mosaro
