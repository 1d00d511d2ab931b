/*
 * Puts the office panel's questions on screen with Qt widgets and hands back plain values: chosen
 * paths, or a button index with the typed text. Alerts are built on the stack, run modally and
 * gone when the call returns, so answers are copied out first. The file chooser is Qt's widget
 * dialog with an extra message row put into its layout. Two things outlive a call: the installed
 * implementation and the folder of the last accepted choice.
 */
#include "office/OfficeDialogs.h"

#include "kit/FileChooser.h"
#include "platform/Fonts.h"
#include "platform/TextRules.h"
#include "platform/Installed.h"
#include "session/Palette.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <tuple>

namespace {

platform::Installed<OfficeDialogs> installed;

// The folder the file chooser opens in: where the last files were chosen, at first the home folder.
QString& chooserFolder()
{
    static QString folder = QDir::homePath();
    return folder;
}

// Longer lists of skipped files scroll instead of growing the alert past the screen.
constexpr int kMaxPlainLines = 14;

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(platform::withoutOrphan(text), parent);
    // Messages carry file names and error texts; plain text shows characters such as "<" literally
    // instead of reading them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// An alert in the panel's paper look: a bold message, a longer text, an optional text field and a row
// of buttons whose first one (drawn rightmost, the default) confirms.
class Alert : public QDialog {
public:
    Alert(const QString& message, const QString& info, const QStringList& buttons, QWidget* parent)
        : QDialog(parent)
    {
        setWindowTitle(message);
        setModal(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Ink::paper());
        palette.setColor(QPalette::WindowText, Ink::text());
        setPalette(palette);
        setAutoFillBackground(true);

        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(22, 20, 22, 16);
        layout_->setSpacing(8);
        // Ties the window to its content's size, so it also fits the field that addField() inserts
        // after construction.
        layout_->setSizeConstraint(QLayout::SetFixedSize);
        QLabel* head = plainLabel(message, platform::systemFont(14, QFont::DemiBold), Ink::text(), this);
        head->setFixedWidth(380);
        layout_->addWidget(head);
        // Counts line breaks, not lines: 13 breaks are 14 lines and still a label, while a
        // fifteenth line switches to the scrolling box.
        if (info.count(u'\n') < kMaxPlainLines) {
            QLabel* body = plainLabel(info, platform::systemFont(12), Ink::text2(), this);
            body->setFixedWidth(380);
            layout_->addWidget(body);
        } else {
            auto* body = new QPlainTextEdit(info, this);
            body->setReadOnly(true);
            body->setFont(platform::systemFont(12));
            body->setFixedSize(380, 260);
            layout_->addWidget(body);
        }

        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        // Runs backwards after the stretch, so button 0 is added last and ends up rightmost. Each
        // button still reports its index in the list as given.
        for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
            auto* button = new QPushButton(buttons.at(i), this);
            button->setFont(platform::systemFont(12.5, i == 0 ? QFont::Medium : QFont::Normal));
            button->setMinimumWidth(84);
            button->setDefault(i == 0);
            // Push buttons in a dialog are auto-default unless told otherwise, and a focused one
            // would then take Enter away from the first button.
            button->setAutoDefault(i == 0);
            const int index = int(i);
            // The offset keeps button 0 apart from QDialog's own codes: it ends the dialog with 2,
            // button 1 with 3.
            connect(button, &QPushButton::clicked, this, [this, index] { done(index + kFirstButton); });
            row->addWidget(button);
        }
        layout_->addSpacing(6);
        layout_->addLayout(row);
    }

    // Call it before run(), which focuses the field. The alert owns the field, so the returned
    // pointer ends with the alert.
    QLineEdit* addField(const QSizeF& size, const QString& placeholder, bool secure)
    {
        field_ = new QLineEdit(this);
        field_->setFont(platform::systemFont(12.5));
        field_->setFixedSize(size.toSize());
        field_->setPlaceholderText(placeholder);
        if (secure) {
            field_->setEchoMode(QLineEdit::Password);
            field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        }
        // Position 2 is right after the message and the longer text, above the spacing and the
        // button row.
        layout_->insertWidget(2, field_);
        return field_;
    }

    // The index of the button that ended the alert, or -1 (Escape, the window's close button).
    int run()
    {
        // Shown before exec(), so that raising, activating and focusing act on a visible window.
        show();
        raise();
        activateWindow();
        if (field_)
            field_->setFocus(Qt::OtherFocusReason);
        const int code = exec();
        // Escape and the close button end with QDialog's 0, which is below the offset and becomes
        // -1.
        return code >= kFirstButton ? code - kFirstButton : -1;
    }

private:
    // done() codes: 0 and 1 are QDialog's Rejected and Accepted.
    static constexpr int kFirstButton = 2;
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* field_ = nullptr;
};

} // namespace

OfficeDialogs& OfficeDialogs::shared()
{
    return installed.orDefault<DesktopOfficeDialogs>();
}

void OfficeDialogs::install(OfficeDialogs* dialogs)
{
    installed.install(dialogs);
}

std::unique_ptr<QFileDialog> DesktopOfficeDialogs::fileDialog(const OfficeTool& tool, QWidget* parent)
{
    // Qt's own dialog, so the tool's message can stand above the file list.
    std::unique_ptr<QFileDialog> dialog = chineseFileDialog(parent, tool.title, chooserFolder());
    dialog->setFileMode(tool.multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(OfficeFlow::nameFilter(tool.accepts));
    QLabel* message = plainLabel(tool.sub, platform::systemFont(12.5), Ink::text2(), dialog.get());
    message->setObjectName(QStringLiteral("message"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // The message spans a new first row; the dialog's own rows move down by one.
        QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
        // Taking item 0 shifts the others down, so the loop always reads index 0. All items are
        // collected before any is put back, or the grid would never become empty.
        while (grid->count() > 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
            items.append({grid->takeAt(0), row + 1, column, rowSpan, columnSpan});
        }
        // A column span of -1 stretches the message to the grid's last column.
        grid->addWidget(message, 0, 0, 1, -1);
        for (const auto& [item, row, column, rowSpan, columnSpan] : items)
            grid->addItem(item, row, column, rowSpan, columnSpan);
    } else {
        // Without a grid there is no row to place the message in; hiding it keeps it from lying
        // over the dialog's other widgets.
        message->hide();
    }
    return dialog;
}

QStringList DesktopOfficeDialogs::chooseFiles(const OfficeTool& tool, QWidget* parent)
{
    const std::unique_ptr<QFileDialog> dialog = fileDialog(tool, parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // Stored only after a confirmed choice; cancelling leaves the starting folder as it was.
    chooserFolder() = dialog->directory().absolutePath();
    return dialog->selectedFiles();
}

OfficeFlow::Answer DesktopOfficeDialogs::ask(const OfficeFlow::Prompt& prompt, QWidget* parent)
{
    Alert alert(prompt.message, prompt.info, prompt.buttons, parent);
    QLineEdit* field = alert.addField(prompt.fieldSize, prompt.placeholder, prompt.secure);
    const int button = alert.run();
    // The text comes back even when the alert was cancelled, so the button decides whether it
    // counts.
    return {button, field->text()};
}

void DesktopOfficeDialogs::tell(const QString& message, const QString& info, QWidget* parent)
{
    Alert alert(message, info, {QStringLiteral("知道了")}, parent);
    alert.run();
}
