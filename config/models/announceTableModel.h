#pragma once
// The Advanced Announcement list: one row per announce entry, read-only,
// passwords always shown as asterisks.
#include <QAbstractTableModel>
#include <vector>

#include "announceEntries.h"

namespace mosaro {

class TAnnounceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 11;
    // Widths of the columns; 0: the view's default.
    static constexpr int kColumnWidths[kColumnCount] = {130, 60, 42, 123, 70, 90, 101, 85, 160, 0, 70};

    explicit TAnnounceTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setEntries(std::vector<TVirtualListItem> entries);
    const std::vector<TVirtualListItem>& entries() const { return entries_; }
    // index -1 appends.
    void putEntry(int index, TVirtualListItem entry);
    void removeEntry(int index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TVirtualListItem> entries_;
};

}  // namespace mosaro
