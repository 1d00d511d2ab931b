#pragma once

#include "session/DeskNet.h"

#include <QHash>
#include <QImage>
#include <QWidget>

// The last lines of the town chat beside the floor: one 15-high row per line, as many rows as fit, the
// newest at the bottom and fully opaque, older ones fainter, each the sender's name in gold and the
// text in white with a soft dark shadow, cut with an ellipsis at the right. A dark gradient lies behind
// the rows while there are any. It takes no clicks of its own (they reach the bar beneath).
//
// A row's picture (text and shadow) is made once and kept while the row is shown; painting only puts
// the kept pictures down.
class ChatLogView : public QWidget {
    Q_OBJECT
public:
    explicit ChatLogView(QWidget* parent = nullptr);

    const QList<DeskNet::ChatLine>& lines() const { return lines_; }
    // The town chat, oldest first. Only the tail that fits is kept.
    void setLines(const QList<DeskNet::ChatLine>& lines);

    // How many row pictures are kept; how many were made since the view was created.
    int cachedRows() const { return int(rows_.size()); }
    int rowsMade() const { return rowsMade_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage rowPicture(const DeskNet::ChatLine& line, qreal width, qreal dpr);

    QList<DeskNet::ChatLine> lines_;
    QHash<QString, QImage> rows_;
    int rowsMade_ = 0;
};
