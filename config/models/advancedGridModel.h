#pragma once
// The Advanced tab's grid: Section, Setting, Value for every setting of the
// model. Only the Value column edits; EditorRole tells the view which
// editor a cell takes.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "advancedGrid.h"

namespace mosaro {

class TVRXSettings;

class TAdvancedGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { EditorRole = Qt::UserRole + 1 };
    // A password edits masked and starts empty: the mask is never a value.
    enum Editor { NoEditor, TextEditor, BooleanEditor, LogLevelEditor, PasswordEditor };
    static constexpr int kColumnWidth = 130;
    static constexpr int kRowHeight = 21;

    explicit TAdvancedGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void fill(TVRXSettings& settings);
    // Raises SettingValidationException naming a refused cell; then nothing
    // is stored.
    void store(TVRXSettings& settings) const;
    static QStringList booleanChoices();   // "false", "true"
    static QStringList logLevelChoices();  // "ALL" ... "NONE"

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A value cell was edited (the window's change tracking).
    void edited();

private:
    Editor editorOf(const TGridRow& row) const;
    std::vector<TGridRow> rows_;
};

}  // namespace mosaro
