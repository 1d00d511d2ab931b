/*
 * Two floating cards are run here, and both act through the same session object. The login card
 * passes its two fields to the session and learns the outcome from the session's changed signal,
 * which refreshes the error line and, once somebody is logged in, hides the card. The person
 * card's view holds the person last shown, and a tap takes a copy of that person before it
 * whispers, opens a panel, raises a sheet or shares a file. What it needs beyond the session comes
 * through callables that may be empty, so each is tested before use.
 */
#include "bar/NookCards.h"

#include "bar/BarGeometry.h"
#include "bar/PersonCardView.h"
#include "kit/DeskWindow.h"
#include "kit/FileChooser.h"
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "lan/LanTransfer.h"
#include "panels/NookGames.h"
#include "panels/NookSheets.h"
#include "panels/NookWhisper.h"
#include "platform/Fonts.h"
#include "platform/ScreenGeometry.h"
#include "platform/TextRules.h"
#include "platform/WindowHints.h"
#include "session/Palette.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QRegion>

namespace {

void styleField(VertField* field, const QString& placeholder)
{
    field->setFont(platform::systemFont(12.5));
    field->setPlaceholderText(placeholder);
    field->setPlaceholderColor(Ink::text2());
    field->setTextColor(Ink::text());
    field->setPlate({Qt::white, Ink::line(), 8});
}

// One flag picks all three colours together, so a title stays readable on its plate: filled gives
// red, transparent and cream, unfilled gives white, the line colour and the dimmer text colour.
void styleButton(PlateButton* button, const QString& title, bool filled)
{
    button->setText(title);
    button->setFont(platform::systemFont(12.5, QFont::Medium));
    button->setPlate(
        {filled ? Ink::red() : QColor(Qt::white), filled ? QColor(Qt::transparent) : Ink::line(), 8});
    button->setTitleColor(filled ? Ink::cream() : Ink::text2());
}

// The file chooser of the file action: one existing file, the accept button titled as asked, the
// message as the dialog's title.
std::optional<QString> chooseFileToSend(const QString& prompt, const QString& message)
{
    const std::unique_ptr<QFileDialog> dialog = chineseFileDialog(nullptr, message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    // Set before show(), because Qt hides a window whose flags change while it is visible. The
    // cards stay on top themselves, so an ordinary dialog could open beneath them.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Shown ahead of exec() so that raising and activating act on a visible window; exec() then
    // blocks in its own event loop until the user answers.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // An accepted dialog can still hold no selection, and first() must not be called on an empty
    // list, so that case counts as cancelled.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

} // namespace

// The window has no Qt parent, so the card's unique_ptr alone owns it. The session is held by
// reference and must outlive the card.
LoginCard::LoginCard(DeskNet& net, QObject* parent)
    : QObject(parent), net_(net),
      window_(std::make_unique<DeskWindow>(nullptr,
                                           Qt::Tool | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint))
{
    window_->setObjectName(QStringLiteral("loginCard"));
    window_->setAttribute(Qt::WA_TranslucentBackground);
    // Showing the card must not pull activation away from whatever the user is working in;
    // activate() is the separate, explicit way to take the keyboard.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setWindowTitle(QStringLiteral("登录青苔坞"));
    // A click on the paper leaves the keyboard in the field being typed into.
    window_->setFocusPolicy(Qt::NoFocus);
    window_->resize(int(kWidth), int(kHeight));

    // The paper is a child of the window and the parent of every control below, so the public
    // pointers stay valid exactly as long as the window and are not deleted one by one.
    body = new PaperView(window_.get());
    body->setGeometry(0, 0, int(kWidth), int(kHeight));
    head = new QLabel(QStringLiteral("登录青苔坞"), body);
    sub = new QLabel(platform::withoutOrphan(QStringLiteral("和网页是同一个账号。没有的话在下面直接登记一个。")), body);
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

    // Places are fixed, with no layout: 22 + 256 + 22 fills the width of 300, and the error line
    // ends at 234 + 14 = 248, leaving 14 below it in the height of 262. A new row needs kHeight
    // raised as well.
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

    connect(&net_, &DeskNet::changed, this, &LoginCard::changed);
}

LoginCard::~LoginCard() = default;

void LoginCard::show(QWidget* above)
{
    // Null both when there is no bar and when the widget is of another class. In the second case
    // the screen still comes from that widget, but no bar frame is passed on.
    auto* bar = qobject_cast<DeskWindow*>(above);
    const QRectF vf = platform::visibleFrameUp(above ? above->screen() : nullptr);
    const std::optional<QRectF> barFrame = bar ? std::optional<QRectF>(bar->frameUp()) : std::nullopt;
    window_->setFrameUp(BarGeometry::loginCardFrame(barFrame, vf, QSizeF(kWidth, kHeight)));
    window_->clipToRoundedRect(14);
    window_->orderFront();
    // The window is not activated here, so this only settles which field receives the typing once
    // the window is active.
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
    // Cleared before the request, so a change announced before the answer does not bring back the
    // message of the previous attempt. The label itself is rewritten only in changed().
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
    // Runs at each change of the session, not only after a login attempt; with no error the empty
    // text wipes the line.
    err->setText(net_.lastError.value_or(QString()));
    if (net_.me) {
        // Once logged in, the password has done its work and does not wait in the hidden card.
        pass->clear();
        close();
    }
}

// ---- PersonCard ----

PersonCard::Services PersonCard::Services::desktop()
{
    // The lambdas put off each shared() call until the card needs that panel, so building the card
    // asks for none of them.
    Services s;
    s.whisper = []() -> WhisperPanel& { return WhisperPanel::shared(); };
    s.games = []() -> GamePicker& { return GamePicker::shared(); };
    s.sheet = []() -> AskSheet& { return AskSheet::shared(); };
    s.lan = []() -> LanTransfer& { return LanTransfer::shared(); };
    s.chooseFile = chooseFileToSend;
    return s;
}

// Members are initialised in the order the class declares them, so window_ has to stay declared
// before body_, which takes it as its parent and is deleted with it.
PersonCard::PersonCard(DeskNet& net, Services services, QObject* parent)
    : QObject(parent), net_(net), services_(std::move(services)),
      window_(std::make_unique<DeskWindow>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint |
                                                        Qt::WindowDoesNotAcceptFocus)),
      body_(new PersonCardView(window_.get()))
{
    window_->setObjectName(QStringLiteral("personCard"));
    window_->setWindowTitle(QStringLiteral("青苔坞"));
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setFocusPolicy(Qt::NoFocus);
    window_->resize(int(PersonCardView::kWidth), int(PersonCardView::kHeight));
    // Routed through close() rather than a plain hide, so the pending timeout is cancelled too.
    connect(window_.get(), &DeskWindow::closeRequested, this, &PersonCard::close);
    connectActions();
}

PersonCard::~PersonCard() = default;

QString PersonCard::capsuleText(const DeskNet::Person& person)
{
    return person.name + QStringLiteral(" · ") + PersonRow::status(person);
}

void PersonCard::show(const DeskNet::Person& person, QWidget* above, const QPointF& near)
{
    // From here on the actions have somebody to act for; until the first show they do nothing.
    body_->person = person;
    const QString text = capsuleText(person);
    body_->pill->setText(text);
    const qreal width = PillView::widthFor(text);
    // The capsule is as wide as its text needs and centred: on a card 200 wide, a text needing 120
    // would start at (200 - 120) * 0.5 = 40. The result is rounded to whole pixels.
    body_->pill->setGeometry(QRectF((PersonCardView::kWidth - width) * 0.5, 5, width, 23).toRect());
    body_->update();
    bar_ = above;

    std::optional<QRectF> whisper;
    // Only a visible whisper window counts as an obstacle; a hidden one still has a frame, which
    // would push the card aside for nothing.
    if (services_.whisper) {
        const DeskWindow* window = services_.whisper().window();
        if (window && window->isVisible())
            whisper = window->frameUp();
    }
    window_->setFrameUp(BarGeometry::personCardFrame(PanelParts::anchorFrame(above),
                                                     PanelParts::visibleFrame(above), near, whisper));
    // Without a compositor the see-through parts would show black: only the plate and capsule remain.
    if (platform::translucencyWorks())
        window_->clearMask();
    else
        window_->setMask(QRegion(body_->shape().toFillPolygon().toPolygon()));
    // The mask is decided anew before each showing, so one set while translucency was missing does
    // not linger after it returns.
    window_->orderFront();
    timer_.once(kCloseSeconds, [this] { close(); });
}

void PersonCard::close()
{
    // A card closed by hand after 10 s leaves no timeout waiting for the other 20 s, and
    // closePending() turns false.
    timer_.stop();
    window_->hide();
}

void PersonCard::connectActions()
{
    // Each action is for the person shown at the tap, taken before it runs: an action may show the card
    // for someone else (a file chooser runs an event loop of its own). Before the first show there is
    // nobody to act for.
    using Action = std::function<void(const DeskNet::Person&, QWidget* bar)>;
    // Turns an action into a slot without arguments. The bar is read at the tap through a
    // QPointer, so an action gets null if the bar has been destroyed since the card was shown.
    const auto forShown = [this](const Action& action) {
        return [this, action] {
            if (const std::optional<DeskNet::Person> person = body_->person)
                action(*person, bar_);
        };
    };
    // Greeting and tea: a fixed whisper and the card's own toast, then the card closes.
    const auto sendFixed = [this, forShown](const QString& text, const QString& toast) {
        return forShown([this, text, toast](const DeskNet::Person& person, QWidget*) {
            net_.whisper(person.id, text);
            net_.toastMsg(toast.arg(person.name));
            close();
        });
    };
    // The other actions close the card first, so what they open stands alone.
    const auto closeThen = [this, forShown](const Action& next) {
        return forShown([this, next](const DeskNet::Person& person, QWidget* bar) {
            close();
            next(person, bar);
        });
    };
    // The whisper window and the game picker: shown for the person over the bar.
    const auto showPanel = [this, closeThen](auto Services::*panel) {
        // The member pointer lets one lambda serve two callables of different types; it compiles
        // for any service whose panel has show(person, bar). The callable is looked up at the tap,
        // and an empty one leaves the card simply closed.
        return closeThen([this, panel](const DeskNet::Person& person, QWidget* bar) {
            if (services_.*panel)
                (services_.*panel)().show(person, bar);
        });
    };
    connect(body_, &PersonCardView::greetAsked, this,
            sendFixed(QStringLiteral("👋 在忙吗？"), QStringLiteral("已跟 %1 打招呼")));
    connect(body_, &PersonCardView::whisperAsked, this, showPanel(&Services::whisper));
    connect(body_, &PersonCardView::fileAsked, this,
            closeThen([this](const DeskNet::Person& person, QWidget*) { sendFile(person); }));
    connect(body_, &PersonCardView::teaAsked, this,
            sendFixed(QStringLiteral("☕ 请你喝杯茶，歇一会儿"), QStringLiteral("给 %1 送了一杯茶")));
    connect(body_, &PersonCardView::gameAsked, this, showPanel(&Services::games));
    connect(body_, &PersonCardView::blockAsked, this,
            closeThen([this](const DeskNet::Person& person, QWidget* bar) { askChoice(person, bar); }));
}

void PersonCard::askChoice(const DeskNet::Person& person, QWidget* bar)
{
    if (!services_.sheet)
        return;
    // The sheet is not owned by the card and its answer comes later, when card or bar may be gone.
    // Both are therefore watched, and the person is copied into the callbacks.
    const QPointer<PersonCard> self(this);
    const QPointer<QWidget> anchor(bar);
    services_.sheet().show(
        person.name,
        QStringLiteral("拉黑之后你看不到 TA 说话，TA 也发不进你的信箱；举报会交给小镇看 TA 最近的发言。"),
        {{QStringLiteral("拉黑"), true,
          [self, person, anchor] {
              if (self)
                  self->askBlock(person, anchor);
          }},
         {QStringLiteral("举报"), false,
          [self, person, anchor] {
              if (self)
                  self->askReport(person, anchor);
          }},
         {QStringLiteral("取消"), false, [] {}}},
        false, bar);
}

void PersonCard::askBlock(const DeskNet::Person& person, QWidget* bar)
{
    if (!services_.sheet)
        return;
    // The answer needs only the session, so the callbacks hold its address instead of the card and
    // still work after the card is destroyed. The session has to outlive the sheet.
    DeskNet* net = &net_;
    services_.sheet().show(
        QStringLiteral("拉黑 ") + person.name + QStringLiteral("？"),
        QStringLiteral("你们不能再互发消息和文件，也不再是好友；你看不到 TA 的公开发言。对方不会收到通知。"),
        {{QStringLiteral("取消"), false, [] {}},
         {QStringLiteral("拉黑"), true, [net, person] { net->block(person); }}},
        false, bar);
}

void PersonCard::askReport(const DeskNet::Person& person, QWidget* bar)
{
    if (!services_.sheet)
        return;
    DeskNet* net = &net_;
    QList<AskSheet::Option> reasons;
    // Each text is both the button's title and the reason reported: choosing 广告诈骗 reports exactly
    // that string. It is captured by value because the callback runs long after the loop has
    // ended.
    for (const QString& reason : {QStringLiteral("骂人骚扰"), QStringLiteral("色情低俗"),
                                  QStringLiteral("广告诈骗"), QStringLiteral("其他")})
        reasons << AskSheet::Option{reason, false, [net, person, reason] { net->report(person, reason); }};
    // No cancel button: Esc dismisses the sheet without a report.
    services_.sheet().show(QStringLiteral("举报 ") + person.name,
                           QStringLiteral("选一个原因。我们会看 TA 最近的发言和发给你的悄悄话。"), reasons,
                           true, bar);
}

void PersonCard::sendFile(const DeskNet::Person& person)
{
    // Both services are checked first, so the user is not asked for a file that could not then be
    // shared.
    if (!services_.chooseFile || !services_.lan)
        return;
    // The person is used again after the chooser returns, so the caller must pass one that lives
    // that long and does not change. The tap handler passes its own copy; the view's person could
    // be replaced by another show() meanwhile.
    const QPointer<PersonCard> self(this);
    const std::optional<QString> path = services_.chooseFile(
        QStringLiteral("发给他"), QStringLiteral("选一个文件，用局域网直传发给 ") + person.name);
    // The chooser ran its own event loop: the card may have gone meanwhile.
    if (!self || !path || path->isEmpty())
        return;
    // Without a share there is no link to send, so the user gets a toast and the other person
    // receives nothing.
    const std::optional<LanTransfer::Share> share = services_.lan().share(*path);
    if (!share) {
        net_.toastMsg(QStringLiteral("这个文件读不出来，换一个试试"));
        return;
    }
    // The same text the LAN window copies for a share: the key travels in the fragment.
    const QString link = share->link() + QStringLiteral("#k=") + LanTransfer::hex(share->key);
    // The link stands alone on the second line, between the file's name and the hint about the
    // local network.
    net_.whisper(person.id, QStringLiteral("给你传了个文件：") + share->name + QStringLiteral("\n") + link +
                                QStringLiteral("\n（同一个局域网里点开就能下）"));
    net_.toastMsg(QStringLiteral("文件链接已发给 ") + person.name);
}
