/*
 * Holds one window per panel and leaves its making, placing and showing to PanelParts.
 */
#include "kit/FloatingPanel.h"

#include "kit/DeskWindow.h"
#include "kit/PanelParts.h"

FloatingPanel::FloatingPanel(const Shape& shape, QObject* parent)
    : QObject(parent),
      window_(PanelParts::makeWindow(shape.objectName, shape.title, shape.size, shape.level)),
      radius_(shape.radius)
{
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::close()
{
    window_->hide();
}

void FloatingPanel::presentOver(QWidget* above, const Placement& place)
{
    // The frame is worked out anew at each showing, from where the anchor is then.
    PanelParts::present(window_.get(), place(PanelParts::anchorFrame(above), PanelParts::visibleFrame(above)),
                        radius_);
}
