/*
 * Paints the maintenance background across the widget's whole current area, whichever part needs
 * repainting.
 */
#include "gui/background_picture.h"
#include "maintenance/gui/maintenance_look.h"
#include <QPainter>

namespace tarnvik {

void BackgroundPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    maintenance::paintMaintenanceBackground(painter, rect());
}

} // namespace tarnvik
