#pragma once
// The Advanced grid's value editors: a combo for Boolean and log-level
// rows, a line edit for the others, a masked one for passwords.
#include <QStyledItemDelegate>

namespace mosaro {

class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace mosaro
