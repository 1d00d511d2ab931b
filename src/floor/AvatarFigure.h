#pragma once

#include <QJsonObject>
#include <QWidget>

// A card that shows one person's figure, drawn from an outfit (the format Look reads). The settings'
// "me" pane shows the user's own figure with it. No pointer handling, no timers; it shows a new outfit
// when its owner sets one and asks for a repaint (update()).
class AvatarFigure : public QWidget {
    Q_OBJECT
public:
    explicit AvatarFigure(QWidget* parent = nullptr);

    const QJsonObject& outfit() const { return outfit_; }
    // Does not repaint by itself.
    void setOutfit(const QJsonObject& outfit) { outfit_ = outfit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QJsonObject outfit_;
};
