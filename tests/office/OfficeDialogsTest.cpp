// The file choosers and tiles of the office tools: what they say and how their texts wrap.
#include "documents/OfficeTool.h"
#include "office/OfficeDialogs.h"
#include "office/ToolCard.h"
#include "platform/Fonts.h"
#include "platform/ProgramSetup.h"
#include "platform/TextRules.h"
#include "support/FileDialogTexts.h"
#include "support/InkLines.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(OfficeFileChooser, OffersOnlyTheToolsFilesUnderItsTitle)
{
    // The result of find is dereferenced unchecked, so the id must name an existing tool.
    const OfficeTool tool = *OfficeTool::find("ocr");
    const std::unique_ptr<QFileDialog> dialog = DesktopOfficeDialogs::fileDialog(tool, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "扫描件识字");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->nameFilters(),
              QStringList{"可用的文件 (*.pdf *.png *.jpg *.jpeg *.heic *.tif *.tiff *.bmp)"});
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "选择");
    EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
    auto* message = dialog->findChild<QLabel*>("message");
    ASSERT_TRUE(message);
    // U+2060 is the word joiner, an invisible character that forbids a line break. It is removed
    // first, so the check compares the words and not where the text may wrap.
    EXPECT_EQ(message->text().remove(QChar(0x2060)), "PDF / 图片转成可复制的文字");
    // The dialog is not shown here, so isVisible() would be false. isVisibleTo asks whether the
    // label would appear once its dialog does.
    EXPECT_TRUE(message->isVisibleTo(dialog.get()));
}

TEST(OfficeFileChooser, EveryToolsChooserListsTypesSizesAndDatesInChinese)
{
    // The tests run in the C locale, as a desktop set to English would have the program run.
    platform::setUpApplication(QCoreApplication::applicationVersion());
    QTemporaryDir dir;
    // One empty folder is enough to list: its row carries both a type name and a date, the two
    // cells whose language is checked below.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("扫描")));
    const QRegularExpression chineseDate(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}$"));
    for (const OfficeTool& tool : OfficeTool::all()) {
        SCOPED_TRACE(tool.id.toStdString());
        const std::unique_ptr<QFileDialog> dialog = DesktopOfficeDialogs::fileDialog(tool, nullptr);
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(dir.path());
        const QStringList folder = testsupport::listedRows(*dialog, 1).value(QStringLiteral("扫描"));
        // value() gives an empty string for a missing index, so the row length is settled before
        // its cells are read.
        ASSERT_EQ(folder.size(), 3);
        EXPECT_EQ(folder.value(1), "文件夹");
        EXPECT_TRUE(chineseDate.match(folder.value(2)).hasMatch()) << folder.value(2).toStdString();
        EXPECT_EQ(dialog->labelText(QFileDialog::FileType), "类型：");
    }
}

TEST(OfficeToolCard, ASubtitleThatWrapsLeavesNoOneOrTwoCharactersAlone)
{
    // A copy, so that its subtitle can be replaced below. The list in the loop is built before the
    // first replacement and still holds the tool's own subtitle.
    OfficeTool tool = *OfficeTool::find("pdf2docx");
    for (const QString& sub : {tool.sub, QStringLiteral("扫描件通常能小一半以上"), QStringLiteral("每页导出 PNG，2 倍清晰度")}) {
        tool.sub = sub;
        // Steps of 3 give 37 widths, 150 to 258, so the wrap point moves through each text a
        // little at a time.
        for (int width = 150; width <= 260; width += 3) {
            QImage tile(width, 70, QImage::Format_ARGB32_Premultiplied);
            tile.fill(Qt::white);
            QPainter p(&tile);
            ToolCard::paintTile(p, tool, toolBadge(tool.id), QSizeF(width, 70), ToolCard::Look::Hot);
            // The painter must be finished before the image's pixels are measured.
            p.end();
            // The subtitle's box, under the title and right of the badge.
            const QList<double> lines =
                testsupport::inkLineWidths(tile, QRect(65, 34, width - 77, 32), platform::systemFont(10.5));
            // Other line counts are passed over, since a subtitle that fits on one line has no
            // last line to be left short.
            if (lines.size() == 2) {
                EXPECT_GT(lines.last(), 2.0) << sub.toStdString() << " at " << width;
            }
        }
    }
}
