#include "bar/NookCards.h"

#include "app/DeskWindow.h"
#include "app/Palette.h"
#include "bar/BarGeometry.h"
#include "bar/WidgetParts.h"
#include "platform/Fonts.h"
#include "platform/ScreenGeometry.h"

#include <QLabel>
#include <QPointer>

namespace {

void styleField(VertField* field, const QString& placeholder)
{
    field->setFont(platform::systemFont(12.5));
    field->setPlaceholderText(placeholder);
    field->setPlaceholderColor(Ink::text2());
    field->setTextColor(Ink::text());
    field->setPlate({Qt::white, Ink::line(), 8});
}

void styleButton(PlateButton* button, const QString& title, bool filled)
{
    button->setText(title);
    button->setFont(platform::systemFont(12.5, QFont::Medium));
    button->setPlate(
        {filled ? Ink::red() : QColor(Qt::white), filled ? QColor(Qt::transparent) : Ink::line(), 8});
    button->setTitleColor(filled ? Ink::cream() : Ink::text2());
}

} // namespace

LoginCard::LoginCard(DeskNet& net, QObject* parent)
    : QObject(parent), net_(net),
      window_(new DeskWindow(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint))
{
    window_->setObjectName(QStringLiteral("loginCard"));
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setWindowTitle(QStringLiteral("登录青苔坞"));
    // A click on the paper leaves the keyboard in the field being typed into.
    window_->setFocusPolicy(Qt::NoFocus);
    window_->resize(int(kWidth), int(kHeight));

    body = new PaperView(window_);
    body->setGeometry(0, 0, int(kWidth), int(kHeight));
    head = new QLabel(QStringLiteral("登录青苔坞"), body);
    sub = new QLabel(QStringLiteral("和网页是同一个账号。没有的话在下面直接登记一个。"), body);
    acc = new VertField(body);
    pass = new VertField(body);
    login = new PlateButton(body);
    reg = new PlateButton(body);
    err = new ElidedLabel(body);

    head->setFont(platform::headingFont(14));
    sub->setFont(platform::systemFont(11));
    sub->setWordWrap(true);
    for (QLabel* label : {head, sub}) {
        label->setTextFormat(Qt::PlainText);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, label == head ? Ink::text() : Ink::text2());
        label->setPalette(pal);
    }
    styleField(acc, QStringLiteral("账号"));
    styleField(pass, QStringLiteral("密码"));
    pass->setEchoMode(QLineEdit::Password);
    styleButton(login, QStringLiteral("登录"), true);
    styleButton(reg, QStringLiteral("登记新账号"), false);
    err->setFont(platform::systemFont(11));
    err->setColor(Ink::red());

    head->setGeometry(22, 16, 256, 20);
    sub->setGeometry(22, 40, 256, 32);
    acc->setGeometry(22, 80, 256, 32);
    pass->setGeometry(22, 118, 256, 32);
    login->setGeometry(22, 158, 256, 34);
    reg->setGeometry(22, 198, 256, 30);
    err->setGeometry(22, 234, 256, 14);

    connect(login, &QAbstractButton::clicked, this, &LoginCard::doLogin);
    connect(reg, &QAbstractButton::clicked, this, &LoginCard::doReg);
    connect(pass, &QLineEdit::returnPressed, this, &LoginCard::doLogin);
    connect(pass, &VertField::editingEnded, this, &LoginCard::doLogin);

    const QPointer<LoginCard> self(this);
    net_.observers.append([self] {
        if (self)
            self->changed();
    });
}

LoginCard::~LoginCard()
{
    delete window_;
}

void LoginCard::show(QWidget* above)
{
    auto* bar = qobject_cast<DeskWindow*>(above);
    const QRectF vf = platform::visibleFrameUp(above ? above->screen() : nullptr);
    const std::optional<QRectF> barFrame = bar ? std::optional<QRectF>(bar->frameUp()) : std::nullopt;
    window_->setFrameUp(BarGeometry::loginCardFrame(barFrame, vf, QSizeF(kWidth, kHeight)));
    window_->clipToRoundedRect(14);
    window_->orderFront();
    acc->setFocus(Qt::OtherFocusReason);
}

void LoginCard::activate()
{
    window_->raise();
    window_->activateWindow();
    acc->setFocus(Qt::OtherFocusReason);
}

void LoginCard::close()
{
    window_->hide();
}

void LoginCard::doLogin()
{
    net_.lastError.reset();
    net_.login(acc->text(), pass->text());
}

void LoginCard::doReg()
{
    net_.lastError.reset();
    net_.registerAccount(acc->text(), pass->text());
}

void LoginCard::changed()
{
    err->setText(net_.lastError.value_or(QString()));
    if (net_.me) {
        // Once logged in, the password has done its work and does not wait in the hidden card.
        pass->clear();
        close();
    }
}
