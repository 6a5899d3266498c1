/*
 * Shows the logic's messages as modal Qt boxes, translating the icon on the way.
 */
#include "app/gui/message_boxes.h"
#include <QMessageBox>

namespace tarnvik {

void MessageBoxes::message(Icon icon, const QString& caption, const QString& text) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None:
        qicon = QMessageBox::NoIcon;
        break;
    case Icon::Information:
        qicon = QMessageBox::Information;
        break;
    case Icon::Warning:
        qicon = QMessageBox::Warning;
        break;
    case Icon::Error:
        qicon = QMessageBox::Critical;
        break;
    }
    // The owner pointer turns null when its widget is destroyed, and the box then opens without a
    // parent.
    QMessageBox box(qicon, caption, text, QMessageBox::Ok, m_owner);
    box.exec();
}

} // namespace tarnvik
