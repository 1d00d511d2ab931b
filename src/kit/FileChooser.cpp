#include "kit/FileChooser.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// The columns of Qt's file list.
enum Column { kSize = 1, kDate = 3 };

// The dialog's file list with its sizes and dates in Chinese formats; everything else as Qt has it.
class ChineseSizesAndDates final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSize && index.column() != kDate))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        if (index.column() == kDate)
            return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        // A folder's size is not shown, as in Qt's own list.
        return files->isDir(source) ? QString() : chinese.formattedDataSize(files->size(source));
    }
};

} // namespace

std::unique_ptr<QFileDialog> chineseFileDialog(QWidget* parent, const QString& title, const QString& folder)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("类型："));
    dialog->setProxyModel(new ChineseSizesAndDates(dialog.get()));
    return dialog;
}
