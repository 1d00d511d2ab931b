/*
 * Lets the user edit the server address and hands back the text without storing it. ask() runs the
 * dialog modally; the accept button goes through save(), which closes only when
 * Config::serverProblem() finds nothing wrong, so accepted text has passed that check.
 */
#include "app/ServerDialog.h"

#include "session/Config.h"
#include "session/Palette.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ServerDialog::ServerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("服务器地址"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("服务器地址"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* info =
        new QLabel(QStringLiteral("填小镇的地址，改完会重新连接。\n默认：") + Config::defaultServer(), this);
    // Plain text keeps an address from being read as markup.
    info->setTextFormat(Qt::PlainText);
    field = new QLineEdit(Config::serverString(), this);
    field->setPlaceholderText(Config::defaultServer());
    field->setFixedSize(340, 24);
    problem = new QLabel(this);
    problem->setTextFormat(Qt::PlainText);
    QPalette red = problem->palette();
    red.setColor(QPalette::WindowText, Ink::red());
    problem->setPalette(red);
    problem->hide();
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("保存并重连"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited fires for the user's edits only, so a shown reason vanishes as soon as the
    // address is changed.
    connect(field, &QLineEdit::textEdited, problem, &QWidget::hide);
    for (QWidget* w : std::initializer_list<QWidget*>{title, info, field, problem, buttons})
        layout->addWidget(w);
    field->setFocus();
}

void ServerDialog::save()
{
    if (const std::optional<QString> reason = Config::serverProblem(field->text())) {
        problem->setText(*reason);
        problem->show();
        return;
    }
    accept();
}

std::optional<QString> ServerDialog::ask()
{
    ServerDialog dialog;
    dialog.activateWindow();
    // Blocks in its own event loop until the dialog closes; closing it by any way but accept()
    // counts as cancelled.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.field->text();
}
