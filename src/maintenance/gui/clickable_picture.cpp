/*
 * Emits clicked() when the left button is released inside the label; releasing it outside cancels
 * the click.
 */
#include "maintenance/gui/clickable_picture.h"
#include <QMouseEvent>

namespace tarnvik::maintenance {

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace tarnvik::maintenance
