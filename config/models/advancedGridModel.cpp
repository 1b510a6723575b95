/*
 * Holds an editable copy of the settings as rows for a table view. fill copies the settings in,
 * setData changes only the copy, and store writes it back, so edits reach the settings only
 * through store. A second fill replaces edits that were not stored.
 */
#include "advancedGridModel.h"

#include "logHandler.h"
#include "vrxSettings.h"

namespace mosaro {

void TAdvancedGridModel::fill(TVRXSettings& settings) {
    if (hasLog()) getLog().fine("Populating advanced tab grid");
    // The reset brackets the swap, so views drop their indexes and read the new rows afterwards.
    beginResetModel();
    rows_ = fillAdvancedGrid(settings);
    endResetModel();
}

void TAdvancedGridModel::store(TVRXSettings& settings) const {
    if (hasLog()) getLog().status("Writing advanced tab grid");
    storeAdvancedGrid(settings, rows_);
}

QStringList TAdvancedGridModel::booleanChoices() { return {QStringLiteral("false"), QStringLiteral("true")}; }

QStringList TAdvancedGridModel::logLevelChoices() {
    QStringList names;
    // Counts through the enum's numbers, so the levels must run without gaps from ALL up to NONE.
    for (int level = int(TLogLevel::ALL); level <= int(TLogLevel::NONE); ++level)
        names << QString::fromLatin1(logLevelName(TLogLevel(level)));
    return names;
}

int TAdvancedGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TAdvancedGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// The order decides: a boolean row gets the true/false editor even if marked as a password, and a
// password row is never offered the log levels.
TAdvancedGridModel::Editor TAdvancedGridModel::editorOf(const TGridRow& row) const {
    if (row.kind == TGridValueKind::Boolean) return BooleanEditor;
    if (row.password) return PasswordEditor;
    return isLogLevelRow(row) ? LogLevelEditor : TextEditor;
}

QVariant TAdvancedGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const TGridRow& row = rows_[std::size_t(index.row())];
    // Must come before the role filter below, which would answer this role with nothing. Columns 0
    // and 1 report NoEditor.
    if (role == EditorRole) return int(index.column() == 2 ? editorOf(row) : NoEditor);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
        case 0:
            return QString::fromStdString(row.section);
        case 1:
            return QString::fromStdString(row.setting);
        default:
            return QString::fromStdString(row.value);
    }
}

bool TAdvancedGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Refuses all but an edit of the Value column, and the false return tells the view nothing was
    // changed.
    if (role != Qt::EditRole || !index.isValid() || index.column() != 2 || index.row() >= int(rows_.size()))
        return false;
    editGridCell(rows_[std::size_t(index.row())], value.toString().toStdString());
    // dataChanged makes views repaint the cell; edited is for listeners that only track changes.
    emit dataChanged(index, index);
    emit edited();
    return true;
}

Qt::ItemFlags TAdvancedGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    return index.column() == 2 ? f | Qt::ItemIsEditable : f;
}

QVariant TAdvancedGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[] = {"Section", "Setting", "Value"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) return {};
    return QString::fromLatin1(titles[section]);
}

}  // namespace mosaro
