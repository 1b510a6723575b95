#include "gridDelegate.h"

#include <QComboBox>
#include <QLineEdit>

#include "advancedGridModel.h"

namespace mosaro {

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const int editor = index.data(TAdvancedGridModel::EditorRole).toInt();
    if (editor == TAdvancedGridModel::BooleanEditor || editor == TAdvancedGridModel::LogLevelEditor) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(editor == TAdvancedGridModel::BooleanEditor ? "cbBoolean" : "cbGridLogLevel");
        combo->addItems(editor == TAdvancedGridModel::BooleanEditor ? TAdvancedGridModel::booleanChoices()
                                                                    : TAdvancedGridModel::logLevelChoices());
        // A choice is a finished edit.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            auto* self = const_cast<TGridDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    QWidget* created = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(created); line && editor == TAdvancedGridModel::PasswordEditor)
        line->setEchoMode(QLineEdit::Password);
    return created;
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setCurrentIndex(std::max(0, combo->findText(index.data(Qt::EditRole).toString())));
        return;
    }
    if (index.data(TAdvancedGridModel::EditorRole).toInt() == TAdvancedGridModel::PasswordEditor) {
        qobject_cast<QLineEdit*>(editor)->clear();
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, combo->currentText());
        return;
    }
    // Leaving a password editor empty keeps the stored password.
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && line->echoMode() == QLineEdit::Password && line->text().isEmpty()) return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

}  // namespace mosaro
