#include "kit/FileChooser.h"
#include "platform/ProgramSetup.h"
#include "support/FileDialogTexts.h"
#include "support/TestEnv.h"

#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An English word: three letters or more, but for the names of formats and units that Chinese texts
// keep as they are, and the file name patterns of the type choices ("*.docx").
const QRegularExpression
    kEnglish(QStringLiteral("(?<![.\\w])(?!PDF\\b|Word\\b|KiB\\b|MiB\\b|JPEG\\b|PNG\\b)[A-Za-z]{3,}"));

} // namespace

TEST(FileChooser, EveryTextIsChineseWhateverTheProcessLocale)
{
    // The tests run in the C locale, as a desktop set to English would have the program run.
    platform::setUpApplication(QCoreApplication::applicationVersion());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("资料")));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("报告.pdf"), QByteArray("%PDF-1.4\n%%EOF\n")));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("合同.docx"), QByteArray(3000, 'x')));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("说明.txt"), QByteArray("好")));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("照片.png"), QByteArray("\x89PNG\r\n\x1a\n", 8)));

    const std::unique_ptr<QFileDialog> dialog = chineseFileDialog(nullptr, QStringLiteral("选文件"), dir.path());
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setNameFilter(QStringLiteral("可用的文件 (*.pdf *.docx *.txt *.png)"));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    const QHash<QString, QStringList> rows = testsupport::listedRows(*dialog, 5);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.value("资料").value(1), "文件夹");
    EXPECT_EQ(rows.value("报告.pdf").value(1), "PDF 文档");
    EXPECT_EQ(rows.value("合同.docx").value(1), "Word 2007 文档");
    EXPECT_EQ(rows.value("照片.png").value(1), "PNG 图像");
    EXPECT_EQ(rows.value("说明.txt").value(0), "3 字节");
    EXPECT_EQ(rows.value("资料").value(0), "");
    const QRegularExpression chineseDate(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}$"));
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        EXPECT_TRUE(chineseDate.match(it.value().value(2)).hasMatch()) << it.value().value(2).toStdString();
        for (const QString& text : it.value())
            EXPECT_FALSE(kEnglish.match(text).hasMatch()) << text.toStdString();
    }
    // The dialog's own labels, buttons, tips, menus and column titles.
    const QStringList texts = testsupport::ownTexts(*dialog);
    EXPECT_TRUE(texts.contains("选择"));
    EXPECT_TRUE(texts.contains("位置："));
    for (const QString& text : texts)
        EXPECT_FALSE(kEnglish.match(text).hasMatch()) << text.toStdString();

    // What Qt's translation lacks beyond folders: the type of the file system's root, shown when the
    // dialog lists the computer's disks.
    auto* proxy = qobject_cast<QAbstractProxyModel*>(dialog->proxyModel());
    ASSERT_TRUE(proxy);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->type(files->index(QStringLiteral("/"))), "磁盘");
}
