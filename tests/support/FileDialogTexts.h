#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>

namespace testsupport {

// The texts of the rows of a file dialog's detail list, by file name: size, type, date. Waits until the
// list shows at least `count` rows (Qt reads the folder on a thread of its own).
inline QHash<QString, QStringList> listedRows(QFileDialog& dialog, int count)
{
    QHash<QString, QStringList> rows;
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list)
        return rows;
    const QAbstractItemModel* model = list->model();
    [[maybe_unused]] const bool loaded =
        QTest::qWaitFor([&] { return model->rowCount(list->rootIndex()) >= count; }, 10000);
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        QStringList texts;
        for (int column = 1; column < 4; ++column)
            texts << model->index(row, column, list->rootIndex()).data().toString();
        rows.insert(model->index(row, 0, list->rootIndex()).data().toString(), texts);
    }
    return rows;
}

// Every text a file dialog shows of its own, not the names of files and folders: labels, buttons and
// their tips, the items of its menus, the titles of the list's columns and the choices of file types.
inline QStringList ownTexts(QFileDialog& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (const QAction* action : dialog.findChildren<QAction*>())
        texts << action->text();
    if (const auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        for (int column = 0; column < list->model()->columnCount(); ++column)
            texts << list->model()->headerData(column, Qt::Horizontal).toString();
    }
    if (const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace testsupport
