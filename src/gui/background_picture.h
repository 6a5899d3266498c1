#pragma once
// The maintenance forms' background picture, painted to fit whatever area
// the form gives it (the curved bands follow the height). Forms place it as
// a promoted QWidget behind their controls.
#include <QWidget>

namespace tarnvik {

class BackgroundPicture : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarnvik
