#include "remoteSitesTab.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "logHandler.h"
#include "uiText.h"
#include "widgetKit.h"

namespace mosaro {

TRemoteSitesTab::TRemoteSitesTab(TRemoteServers& sites, TRemoteSiteEditor editor, QWidget* parent)
    : QWidget(parent), sites_(sites), editSite_(std::move(editor)) {
    setObjectName("tsRemoteSites");
    auto* column = new QVBoxLayout(this);
    list_ = named(new QTreeWidget, "RemoteServers");
    list_->setHeaderLabels({"Site Name", "Remote Server", "Start IP", "End IP", "Last Seen"});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, 100);
    list_->setColumnWidth(4, 75);
    list_->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    column->addWidget(list_, 1);
    auto* add = named(new QAction("&Add...", this), "AddSiteAction");
    auto* edit = named(new QAction("&Edit...", this), "EditSiteAction");
    auto* remove = named(new QAction("&Remove", this), "RemoveSiteAction");
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    list_->addActions({add, edit, separator, remove});
    connect(add, &QAction::triggered, this, [this] { editSite(-1); });
    connect(edit, &QAction::triggered, this, [this] { editSite(selectedRow()); });
    connect(remove, &QAction::triggered, this, [this] { removeSite(selectedRow()); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { editSite(selectedRow()); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this, edit, remove] {
        edit->setEnabled(selectedRow() >= 0);
        remove->setEnabled(selectedRow() >= 0);
    });
    // A real toggle of a row's box, not a bare click, changes the site.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int c) {
        if (reloading_ || c != 0) return;
        sites_.setEnabled(list_->indexOfTopLevelItem(item) + 1, item->checkState(0) == Qt::Checked);
        emit changed();
    });
    auto* buttons = new QHBoxLayout;
    for (QAction* a : {add, edit, remove}) {
        buttons->addWidget(actionButton(a, a->objectName().replace("Action", "Button").toLatin1().constData()));
    }
    buttons->addStretch();
    column->addLayout(buttons);
    reload(-1);
}

void TRemoteSitesTab::reload(int selectRow) {
    if (hasLog()) getLog().status("Reloading remote servers list");
    reloading_ = true;
    list_->clear();
    for (int i = 1; i <= sites_.count(); ++i) {
        auto* item =
            new QTreeWidgetItem(list_, {toQt(sites_.getName(i)), toQt(sites_.getAddress(i)), toQt(sites_.getStartIP(i)),
                                        toQt(sites_.getEndIP(i)), toQt(sites_.getLastSeen(i))});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, sites_.getEnabled(i) ? Qt::Checked : Qt::Unchecked);
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (selectRow >= 0 && selectRow < list_->topLevelItemCount()) list_->setCurrentItem(list_->topLevelItem(selectRow));
    reloading_ = false;
    emit list_->itemSelectionChanged();
}

int TRemoteSitesTab::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
}

void TRemoteSitesTab::editSite(int position) {
    if (hasLog()) getLog().status("Editing remote server");
    TRemoteSite site;
    if (position >= 0) {
        const int i = position + 1;
        site = {sites_.getEnabled(i), sites_.getName(i), sites_.getAddress(i), sites_.getStartIP(i),
                sites_.getEndIP(i)};
    }
    if (!editSite_(this, site)) return;
    const int stored = sites_.storeSite(position, site);
    reload(position < 0 ? -1 : stored);
    emit changed();
}

void TRemoteSitesTab::removeSite(int position) {
    if (position < 0) return;
    sites_.deleteSite(position);
    reload(-1);
    emit changed();
}

}  // namespace mosaro
