/*
 * Shows log entries as table rows and turns a selection into text for copying. A load replaces the
 * whole list, and cells are formatted from the entries only when a view asks. Entries marked as
 * system have no date or time to show and are labelled SYSTEM instead of by level.
 */
#include "logTableModel.h"

#include <QDate>
#include <QLocale>
#include <algorithm>

namespace mosaro {

void TLogTableModel::load(const std::string& path, const TLogFilter& filter) { setEntries(readLogFile(path, filter)); }

void TLogTableModel::setEntries(std::vector<TLogEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

QString TLogTableModel::copyText(const QList<int>& rows) const {
    QList<int> sorted = rows;
    // A selection can arrive in the order of the clicks; rows 5, 2, 9 are copied as 2, 5, 9. Rows
    // outside the list are left out.
    std::sort(sorted.begin(), sorted.end());
    // Pointers into entries_, used before the list can change.
    std::vector<const TLogEntry*> picked;
    for (int row : sorted)
        if (row >= 0 && row < int(entries_.size())) picked.push_back(&entries_[std::size_t(row)]);
    return QString::fromStdString(logCopyText(picked));
}

int TLogTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

int TLogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString TLogTableModel::cellText(const TLogEntry& e, int column) const {
    switch (column) {
        case TypeColumn:
            return e.system ? QStringLiteral("SYSTEM") : QString::fromLatin1(logLevelName(e.level));
        case DateColumn: {
            if (e.system) return QString();
            // The time counts milliseconds from 1970, and 86400000 make a day: 172800000 gives 2
            // days, so 3 January 1970. Plain integer division would put -1 on 1 January 1970
            // instead of the day before.
            const QDate date = QDate(1970, 1, 1).addDays(floorDiv(e.time.value, 86400000));
            return QLocale::system().toString(date, QLocale::ShortFormat);
        }
        case TimeColumn:
            return e.system ? QString() : QString::fromStdString(logEntryTimeText(e));
        case DescriptionColumn:
            return QString::fromStdString(e.message);
    }
    return QString();
}

QVariant TLogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const TLogEntry& e = entries_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return cellText(e, index.column());
        case LevelRole:
            // A system entry also answers with its level, so a view needs SystemRole to tell it
            // apart.
            return int(e.level);
        case SystemRole:
            return e.system;
    }
    return {};
}

QVariant TLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[ColumnCount] = {"Type", "Date", "Time", "Description"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(titles[section]);
    return {};
}

}  // namespace mosaro
