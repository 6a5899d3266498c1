/*
 * Builds the controls of the maintenance forms and draws the Firebird picture in code. The helpers
 * go through place(), which creates the widget under its parent, names it and sets its geometry;
 * the Qt parent then owns it, so callers must not delete the pointer they get back.
 */
#include "maintenance/gui/form_building.h"

#include "maintenance/gui/maintenance_look.h"
#include <QHeaderView>
#include <QPainter>
#include <QRadialGradient>

namespace tarnvik::maintenance {

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    // The text comes last because place() hands its extra arguments to the widget's constructor,
    // ahead of the parent.
    return place<QLabel>(parent, name, geometry, text);
}

QGroupBox* placeGroup(QWidget* parent, const char* name, const QString& title,
                      const QRect& geometry) {
    return place<QGroupBox>(parent, name, geometry, title);
}

QPushButton* placeButton(QWidget* parent, const char* name, const QString& text,
                         const QRect& geometry) {
    return place<QPushButton>(parent, name, geometry, text);
}

QLineEdit* placeEdit(QWidget* parent, const char* name, const QRect& geometry) {
    return place<QLineEdit>(parent, name, geometry);
}

QTableView* placeGrid(QWidget* parent, const char* name, const QRect& geometry) {
    auto* grid = place<QTableView>(parent, name, geometry);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(20);
    return grid;
}

QLabel* placeTitle(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    QLabel* title = placeLabel(parent, name, text, geometry);
    QFont font = title->font();
    font.setBold(true);
    // A 9-point label font becomes 13 points. The geometry is not adjusted, so the caller's
    // rectangle must have room for the larger text.
    font.setPointSize(font.pointSize() + 4);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(kNavy.name()));
    return title;
}

QPixmap firebirdPicture(int side) {
    QPixmap picture(side, side);
    // A new pixmap's content is undefined; without this the corners around the disc would show
    // garbage.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient flame(side * 0.45, side * 0.6, side * 0.6);
    flame.setColorAt(0.0, QColor(0xff, 0xd5, 0x4f));
    flame.setColorAt(0.55, QColor(0xf5, 0x7c, 0x00));
    flame.setColorAt(1.0, QColor(0xb7, 0x1c, 0x1c));
    p.setBrush(flame);
    p.setPen(Qt::NoPen);
    // One pixel stays free on each side, so the smoothed edge is not cut off.
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    QFont font;
    font.setBold(true);
    // Multiplied before the integer division: a side of 40 gives 80 / 5 = 16 pixels.
    font.setPixelSize(side * 2 / 5);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QStringLiteral("FB"));
    return picture;
}

} // namespace tarnvik::maintenance
