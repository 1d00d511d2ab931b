#pragma once

#include "kit/FloatingPanel.h"
#include "kit/PanelParts.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <QWidget>
#include <functional>

class DeskNet;
class DeskWindow;
class ElidedLabel;

// One button of the ask sheet: red and filled when primary, white and outlined otherwise. A press
// (not the release) sends `tapped`.
class SheetButton : public PressWidget {
    Q_OBJECT
public:
    SheetButton(const QString& title, bool primary, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    bool primary() const { return primary_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool primary_;
};

// The ask sheet's content: a bold title on one line (cut at its end when too long), a wrapped grey
// message and the buttons, in a column or right-aligned in a row. Esc sends cancelled().
class AskSheetView : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString title;
        bool primary = false;
    };
    static constexpr qreal kPad = 18;
    static constexpr qreal kWidth = 380;

    explicit AskSheetView(QWidget* parent = nullptr);

    // Rebuilds the content; returns the sheet's size (380 wide).
    QSizeF fill(const QString& title, const QString& message, const QList<Item>& items, bool vertical);

    ElidedLabel* titleLabel() const { return titleLabel_; }
    const QString& message() const { return message_; }
    QRectF msgRect() const { return msgRect_; }
    const QList<SheetButton*>& buttons() const { return buttons_; }

    // The height of a message wrapped in the sheet (0 for none).
    static qreal messageHeight(const QString& message);

Q_SIGNALS:
    // A press on the button at `index`.
    void tapped(int index);
    // Esc: the sheet is to hide, running nothing.
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ElidedLabel* titleLabel_;
    QString message_;
    QRectF msgRect_;
    QList<SheetButton*> buttons_;
};

// The program's one confirmation sheet: a small paper plate over an anchor window with a title, a
// message and a few buttons. A press on a button hides the sheet and then runs that option's action;
// Esc only hides it. Showing it again replaces what it showed, so the earlier caller's actions can no
// longer be reached. It is never closed, only hidden. Main thread only.
//
//     AskSheet::shared().show(QStringLiteral("拉黑 TA？"), QStringLiteral("…"),
//                             {{QStringLiteral("取消"), false, [] {}},
//                              {QStringLiteral("拉黑"), true, [=] { net.block(person); }}},
//                             false, barWindow);
class AskSheet : public SharedPanel<AskSheet> {
    Q_OBJECT
public:
    struct Option {
        QString title;
        bool primary = false;
        std::function<void()> action;
    };

    AskSheet();

    // Fills the sheet and shows it centred on `above` (none: on the main screen), kept 8 inside the
    // visible frame, with the keyboard (for Esc). `vertical` stacks full-width buttons in a column;
    // otherwise they stand in a row at the right.
    void show(const QString& title, const QString& message, const QList<Option>& options, bool vertical,
              QWidget* above);

    AskSheetView* body() const { return body_; }

private:
    // Hides the sheet, then runs the option at `index`, if there is one.
    void run(int index);

    AskSheetView* body_;
    QList<Option> options_;
};

// The blacklist in the sheet over `above`: with nobody blocked a note on how to block ("知道了");
// otherwise "黑名单（n 人）" with `message`, one full-width button "解除 名字" per entry of the
// session's block list, in its order, and "关闭". A button lifts exactly its block through the session
// and then runs `afterUnblock`; the sheet does not follow later changes of the list.
void showBlacklist(AskSheet& sheet, DeskNet& net, QWidget* above, const QString& message,
                   const std::function<void()>& afterUnblock = {});
