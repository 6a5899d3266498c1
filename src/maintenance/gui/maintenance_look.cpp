/*
 * Draws the background the maintenance forms share and registers their pictures. topBand() builds
 * the upper curve for both the painting and topBandDepth(), so the depth used to place titles
 * follows the shape that is drawn.
 */
#include "maintenance/gui/maintenance_look.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

// Q_INIT_RESOURCE declares the resource's registration function where it
// stands, so it is called outside any namespace.
static void registerMaintenancePictures() {
    Q_INIT_RESOURCE(maintenance_pictures);
}

namespace tarnvik::maintenance {

namespace {

// The bands grow with the area's height, as a picture stretched over it would.
qreal bandOf(const QRect& area) {
    // A form 980 high gets a band of 88.2.
    return area.height() * 0.09;
}

QPainterPath topBand(const QRect& area) {
    const qreal w = area.width();
    const qreal band = bandOf(area);
    QPainterPath top;
    top.moveTo(area.left(), area.top());
    top.lineTo(area.left() + w, area.top());
    top.lineTo(area.left() + w, area.top() + band * 0.6);
    // The band starts at 0.6 of its depth on the right and ends at the full depth on the left; the
    // two control points give it the wave between.
    top.cubicTo(area.left() + w * 0.7, area.top() + band * 1.6, area.left() + w * 0.3,
                area.top() + band * 0.2, area.left(), area.top() + band);
    top.closeSubpath();
    return top;
}

} // namespace

int topBandDepth(const QSize& size) {
    // boundingRect() follows the curve itself, not its control points.
    return int(std::ceil(topBand(QRect(QPoint(0, 0), size)).boundingRect().bottom()));
}

void paintMaintenanceBackground(QPainter& painter, const QRect& area) {
    // Paired with restore() below, so the caller's painter keeps its own render hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, QColor(0xe4, 0xef, 0xfa));
    const qreal w = area.width();
    const qreal h = area.height();
    const qreal band = bandOf(area);

    const QPainterPath top = topBand(area);

    QPainterPath bottom;
    bottom.moveTo(area.left(), area.top() + h);
    bottom.lineTo(area.left() + w, area.top() + h);
    bottom.lineTo(area.left() + w, area.top() + h - band);
    // The top band's curve turned by half a circle: its left end is the shallow one.
    bottom.cubicTo(area.left() + w * 0.7, area.top() + h - band * 0.2, area.left() + w * 0.3,
                   area.top() + h - band * 1.6, area.left(), area.top() + h - band * 0.6);
    bottom.closeSubpath();

    QLinearGradient shade(area.topLeft(), area.topRight());
    shade.setColorAt(0, kNavy);
    shade.setColorAt(1, QColor(0x1d, 0x4e, 0x9e));
    painter.fillPath(top, shade);
    painter.fillPath(bottom, shade);
    painter.restore();
}

void loadMaintenancePictures() {
    // A static local is initialised once, so later calls skip the registration.
    static const bool loaded = [] {
        registerMaintenancePictures();
        return true;
    }();
    Q_UNUSED(loaded);
}

} // namespace tarnvik::maintenance
