#pragma once
// The look every maintenance form shares: the pale-blue background with
// dark-blue curved bands along its top and bottom edges, stretched over the
// whole client area, and the pictures the forms' .ui files show.
#include <QColor>
#include <QRect>

class QPainter;

namespace tarnvik::maintenance {

// The bands' navy; the forms' titles are written in it too (#0b1f4d in
// their .ui style sheets).
inline const QColor kNavy{0x0b, 0x1f, 0x4d};

void paintMaintenanceBackground(QPainter& painter, const QRect& area);

// How far down the top band reaches on a form of `size`: a label drawn
// above this line is partly hidden by the band.
int topBandDepth(const QSize& size);

// Where a form's title reads whole below the top band: the export dialog's
// place, on forms up to a height whose band stays above it. The .ui files
// place their titles there; the import dialog moves its title from there.
inline constexpr int kTitleLeft = 24;
inline constexpr int kTitleTop = 58;

// Makes the pictures of maintenance_pictures.qrc (":/maintenance/pictures/")
// reachable. The resource is compiled into a static library, whose
// registration the linker would otherwise drop, so every form that shows one
// calls this before it builds its controls; calls after the first do nothing.
void loadMaintenancePictures();

} // namespace tarnvik::maintenance
