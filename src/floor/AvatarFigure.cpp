/*
 * Paints one figure card from the stored outfit, which is turned into a look again at each
 * repaint.
 */
#include "floor/AvatarFigure.h"

#include "floor/Look.h"
#include "floor/PixelFigure.h"

#include <QPainter>

AvatarFigure::AvatarFigure(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void AvatarFigure::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PixelFigure::avatarCard(p, size(), Look::from(outfit_));
}
