/*
 * Shows the session's mails as a column of cards, narrowed by a three-way filter. MailLine lays
 * out and paints one mail, and MailPane stacks one for each item that SettingsState::shownMail
 * lets through. The filter has to outlive the pane, because a pick stores the new index and then
 * has the root build a fresh pane that reads it back.
 */
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "panels/SettingsPanes.h"
#include "panels/SettingsState.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QLabel>
#include <QPainter>

// ---- MailLine ----

MailLine::MailLine(const DeskNet::MailItem& item, QWidget* parent) : QWidget(parent)
{
    // Any other kind, an empty one included, gets the envelope.
    const QString glyph = item.kind == QLatin1String("file") ? QStringLiteral("📎")
                          : item.kind == QLatin1String("dm") ? QStringLiteral("💬")
                                                             : QStringLiteral("✉️");
    icon = PanelParts::label(this, glyph, platform::systemFont(14), Ink::text());
    from =
        PanelParts::elidedLabel(this, item.fromName, platform::systemFont(12, QFont::DemiBold), Ink::text());
    text = PanelParts::elidedLabel(this, item.text, platform::systemFont(11), Ink::text2());
    time = PanelParts::label(this, ChatRow::clock(item.at), platform::systemFont(10), Ink::text2());
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void MailLine::resizeEvent(QResizeEvent*)
{
    const qreal W = width();
    icon->setGeometry(10, 8, 20, 18);
    time->setGeometry(QRectF(W - 56, 9, 46, 14).toRect());
    // The name ends at W - 62, which is 6 short of the time at W - 56: for W = 336 it runs from 34
    // to 274 and the time starts at 280. The floor of 40 keeps a very narrow line from giving a
    // negative width.
    from->setGeometry(QRectF(34, 8, std::max(W - 96, 40.0), 16).toRect());
    text->setGeometry(QRectF(34, 28, std::max(W - 48, 40.0), 16).toRect());
}

void MailLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Ink::line(), 1));
    p.setBrush(withAlpha(Qt::white, 0.8));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

// ---- MailPane ----

int& MailPane::filter()
{
    // One value for the whole process: it starts at 0, which shows everything, and is not written
    // to the preferences.
    static int kept = 0;
    return kept;
}

MailPane::MailPane(SettingsRoot& root, qreal width, qreal height) : SettingsPane(root, width, height)
{
    chooser =
        new Seg({QStringLiteral("全部"), QStringLiteral("消息"), QStringLiteral("文件")}, filter(), stack());
    chooser->setGeometry(14, 0, 210, 26);
    // The chooser is placed by hand and not through put, so its room is reserved here: 26 for its
    // height and 12 below it.
    space(38);
    connect(chooser, &Seg::picked, this, [this](int index) {
        // The index must be stored before the render, since the new pane reads it while being
        // built. This pane survives the call because render deletes the old one later.
        filter() = index;
        renderRoot();
    });

    const QList<DeskNet::MailItem> shown = SettingsState::shownMail(net().mails, filter());
    for (const DeskNet::MailItem& item : shown) {
        auto* line = new MailLine(item);
        put(line, 56, 6);
        lines << line;
    }
    if (shown.isEmpty()) {
        put(new EmptyNote(filter() == 0 ? QStringLiteral("信箱是空的。有人给你写信、发文件，就会出现在这儿。")
                                        : QStringLiteral("这一类还没有东西。")),
            64, 0);
    }
    finish();
}
