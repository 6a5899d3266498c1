#pragma once
// TFExportarTabela: the format pictures, the destination and "Exportar". It
// only fills the export request; the console does the export.
#include "maintenance/export_request.h"
#include "shell/user_dialogs.h"
#include <QDialog>
#include <QLabel>

class QLineEdit;

namespace tarnvik::maintenance {

// A picture that answers a click.
class ClickablePicture : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFExportarTabela : public QDialog {
    Q_OBJECT
  public:
    TFExportarTabela(ExportRequest& request, UserDialogs& dialogs, QWidget* parent = nullptr);

  public slots:
    void btnDestinoClick();
    void btnExportarClick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ClickablePicture* formatPictureLabel(const char* name, const QString& caption,
                                         const QColor& colour, const QString& format,
                                         const QRect& geometry);

    ExportRequest& m_request;
    UserDialogs& m_dialogs;
    QLineEdit* edtDestino = nullptr;
};

} // namespace tarnvik::maintenance
