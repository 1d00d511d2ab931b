#pragma once

#include <QString>

#include <memory>

class QFileDialog;
class QWidget;

// Qt's own file dialog as the program shows it (never the desktop's, so the program chooses its texts):
// titled `title`, in `folder` (empty: the working folder), its labels and buttons in the program's words
// ("选择", "取消", "位置：", "文件名：", "类型："), and every text of its file list in Simplified Chinese
// whatever the process's locale. Qt's Chinese translation and the program's default locale cover the
// dialog's menus, column titles and type names (see platform/ProgramSetup.h); the sizes and the dates,
// which Qt writes in the locale of the process ("18 Dec 2026 06:02", "3 bytes"), the dialog's list writes
// in Chinese formats. Main thread.
std::unique_ptr<QFileDialog> chineseFileDialog(QWidget* parent, const QString& title, const QString& folder = {});
