#pragma once
// The look every maintenance form shares: the pale-blue background with
// dark-blue curved bands along its top and bottom edges, stretched over the
// whole client area, and the format pictures of the export dialog.
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

namespace tarnvik::maintenance {

inline const QColor kNavy{0x0b, 0x1f, 0x4d};

void paintMaintenanceBackground(QPainter& painter, const QRect& area);

// How far down the top band reaches on a form of `size`: a label drawn
// above this line is partly hidden by the band.
int topBandDepth(const QSize& size);

// Where a form's title reads whole below the top band: the export dialog's
// place, on forms up to a height whose band stays above it.
inline constexpr int kTitleLeft = 24;
inline constexpr int kTitleTop = 58;

// A picture for an export format: its name on a coloured badge.
QPixmap formatPicture(const QString& name, const QColor& colour, const QSize& size);

} // namespace tarnvik::maintenance
