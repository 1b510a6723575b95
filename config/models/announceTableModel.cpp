/*
 * Keeps the announce entries behind a table view and tells the view about each change. Changes go
 * through the methods here, which pair every change of the list with the matching model signal;
 * cell texts are made from the entry when asked for.
 */
#include "announceTableModel.h"

namespace mosaro {

void TAnnounceTableModel::setEntries(std::vector<TVirtualListItem> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void TAnnounceTableModel::putEntry(int index, TVirtualListItem entry) {
    // An index outside the list appends, not only -1: with 3 entries, index 7 adds row 3.
    if (index < 0 || index >= int(entries_.size())) {
        const int row = int(entries_.size());
        // Must be announced before the list grows; the two numbers are the first and last new row.
        beginInsertRows(QModelIndex(), row, row);
        entries_.push_back(std::move(entry));
        endInsertRows();
        return;
    }
    entries_[std::size_t(index)] = std::move(entry);
    // The parameter hides the index() method, hence this->. The range spans the row, columns 0 to
    // 10.
    emit dataChanged(this->index(index, 0), this->index(index, kColumnCount - 1));
}

void TAnnounceTableModel::removeEntry(int index) {
    // A row outside the list is ignored, and views hear nothing.
    if (index < 0 || index >= int(entries_.size())) return;
    beginRemoveRows(QModelIndex(), index, index);
    entries_.erase(entries_.begin() + index);
    endRemoveRows();
}

int TAnnounceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

int TAnnounceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TAnnounceTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(entries_.size())) return {};
    // Makes the whole row's texts for one cell. They must follow the order of the titles below;
    // at() throws if there are too few.
    const std::vector<std::string> texts = announceRowTexts(entries_[std::size_t(index.row())]);
    return QString::fromStdString(texts.at(std::size_t(index.column())));
}

QVariant TAnnounceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[kColumnCount] = {"Name",         "Enabled",  "Type",    "Address",
                                                     "Username",     "Password", "URL",     "Default folder",
                                                     "Show Folders", "Default",  "Want XML"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString::fromLatin1(titles[section]);
}

}  // namespace mosaro
