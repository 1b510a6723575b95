#pragma once
// The Log tab's table: the entries of one log file, newest first, as rows
// made on demand. The view colours rows by the level it reads from LevelRole.
#include <QAbstractTableModel>
#include <vector>

#include "logFileReader.h"

namespace mosaro {

class TLogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { LevelRole = Qt::UserRole + 1, SystemRole };
    enum Column { TypeColumn, DateColumn, TimeColumn, DescriptionColumn, ColumnCount };
    static constexpr int kColumnWidths[ColumnCount] = {75, 75, 80, 250};

    explicit TLogTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Reads the file with the filter; an unreadable file gives no rows.
    void load(const std::string& path, const TLogFilter& filter);
    void setEntries(std::vector<TLogEntry> entries);
    const TLogEntry& entryAt(int row) const { return entries_.at(std::size_t(row)); }
    // The copy text of the given rows, in list order.
    QString copyText(const QList<int>& rows) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(const TLogEntry& entry, int column) const;
    std::vector<TLogEntry> entries_;
};

}  // namespace mosaro
