/*
 * Draws the game picker and turns a press on a tile into an invitation. GamePickerView makes a
 * tile for each entry of GameDef::all() and reports a pick or a close request by signal, without
 * touching the session. GamePicker listens: it invites the person given to the last show and then
 * closes. A pick therefore depends on show having set that person first.
 */
#include "panels/NookGames.h"

#include "kit/DeskWindow.h"
#include "kit/PanelParts.h"
#include "kit/WidgetParts.h"
#include "panels/PanelGeometry.h"
#include "panels/TownSite.h"
#include "platform/Fonts.h"
#include "platform/Symbols.h"
#include "session/Palette.h"

#include <QMouseEvent>
#include <QPainter>

// ---- GameCell ----

GameCell::GameCell(const GameDef& game, QWidget* parent) : PressWidget(parent), game_(game) {}

void GameCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal H = height();
    p.setPen(QPen(hot() ? withAlpha(Ink::gold(), 0.85) : withAlpha(Ink::line(), 0.9), 1));
    p.setBrush(hot() ? Ink::paper2() : withAlpha(Qt::white, 0.72));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    // Centred vertically: in a tile 64 high the plate's top is at (64 - 34) / 2 = 15.
    const QRectF plate(11, (H - 34) / 2, 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Ink::red(), hot() ? 0.14 : 0.09));
    p.drawRoundedRect(plate, 9, 9);
    const QImage symbol = platform::symbolImage(
        game_.symbol, 15, hot() ? Ink::red() : withAlpha(Ink::red(), 0.82), devicePixelRatioF());
    if (!symbol.isNull()) {
        // The image is made for the screen's pixel ratio, so it is centred by its size in logical
        // units. Raw pixels would shift it up and to the left on a screen with a ratio of 2.
        const QSizeF size = symbol.deviceIndependentSize();
        p.drawImage(QPointF(plate.center().x() - size.width() / 2, plate.center().y() - size.height() / 2),
                    symbol);
    }

    // Text starts at 54 and stops 4 before the tile's right edge: a tile 158 wide leaves 100. The
    // floor of 0 keeps a tile narrower than 58 from giving a negative width.
    const qreal textW = std::max(width() - 58.0, 0.0);
    p.setFont(platform::systemFont(11.5, QFont::Medium));
    p.setPen(Ink::text());
    p.drawText(QRectF(54, 18, textW, 18), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, game_.name);
    p.setFont(platform::systemFont(10));
    p.setPen(Ink::text2());
    p.drawText(QRectF(54, 36, textW, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, game_.sub);
}

// ---- GamePickerView ----

GamePickerView::GamePickerView(QWidget* parent)
    : QWidget(parent), title_(PanelParts::elidedLabel(this, QStringLiteral("约人玩一局"),
                                                      platform::headingFont(14), Ink::text())),
      hint_(PanelParts::elidedLabel(this, QStringLiteral("挑一个项目，对方在网页上就能接"),
                                    platform::systemFont(10.5), Ink::text2())),
      closeBtn_(PanelParts::closeCross(this)),
      more_(PanelParts::plateButton(this, QStringLiteral("更多游戏 ↗"),
                                    platform::systemFont(10.5, QFont::Medium), Ink::red()))
{
    resize(PanelGeometry::kPickerSize.toSize());
    title_->setGeometry(18, 15, 280, 20);
    hint_->setGeometry(18, 38, 320, 14);
    closeBtn_->setGeometry(326, 12, 24, 24);
    connect(closeBtn_, &QAbstractButton::clicked, this, &GamePickerView::doClose);

    const QList<GameDef>& games = GameDef::all();
    for (qsizetype i = 0; i < games.size(); ++i) {
        auto* cell = new GameCell(games.at(i), this);
        // Even indexes go left and odd ones right, and the integer division gives the row: index 3
        // lands at x 182, y 62 + 72 = 134. The tenth tile ends at 350 + 64 = 414, just above the
        // rule at 416. An eleventh would start at 422 and cover the link, so more games need a
        // taller picker and lower fixed positions.
        cell->setGeometry(i % 2 == 0 ? 16 : 182, int(62 + 72 * (i / 2)), 158, 64);
        // Each handler holds its own copy of the game, so the signal does not depend on the loop.
        connect(cell, &PressWidget::tapped, this, [this, game = games.at(i)] { Q_EMIT picked(game); });
        cells_ << cell;
    }

    more_->setGeometry(16, 424, 120, 18);
    connect(more_, &QAbstractButton::clicked, this, &GamePickerView::openMore);
}

void GamePickerView::doClose()
{
    Q_EMIT closeRequested();
}

void GamePickerView::openMore()
{
    openTownSite();
}

void GamePickerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PanelParts::paintPlate(p, QRectF(rect()), 14, 0.55);
    const QColor rule = withAlpha(Ink::line(), 0.55);
    // These two rules frame the tiles: one 6 above the first row, the other 2 below the fifth.
    // They move with the tile positions set in the constructor.
    p.fillRect(QRectF(16, 56, width() - 32, 1), rule);
    p.fillRect(QRectF(16, 416, width() - 32, 1), rule);
}

// ---- GamePicker ----

GamePicker::GamePicker(DeskNet& net, QObject* parent)
    : SharedPanel({QStringLiteral("gamePicker"), QStringLiteral("约人玩一局"), PanelGeometry::kPickerSize,
                   PanelParts::kPickerLevel, 14},
                  parent),
      net_(net), body_(new GamePickerView(window()))
{
    closeOn(body_, &GamePickerView::closeRequested);
    connect(body_, &GamePickerView::picked, this, [this](const GameDef& game) {
        // person_ is read at the moment of the pick, so calling show again for somebody else while
        // the picker is open redirects the invitation.
        net_.invite(person_, game.id);
        close();
    });
}

void GamePicker::show(const DeskNet::Person& person, QWidget* above)
{
    body_->peerName = person.name;
    body_->title()->setText(person.name.isEmpty()
                                ? QStringLiteral("约人玩一局")
                                : QStringLiteral("约 ") + person.name + QStringLiteral(" 玩一局"));
    // A copy, so the invitation keeps its target even if the session's list of people changes
    // while the picker is open.
    person_ = person;
    presentOver(above, PanelGeometry::pickerFrame);
}
