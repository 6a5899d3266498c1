#pragma once
// A picture that answers a click: the export dialog's format pictures, placed
// in export_dialog.ui as a promoted QLabel.
#include <QLabel>

namespace tarnvik::maintenance {

class ClickablePicture : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace tarnvik::maintenance
