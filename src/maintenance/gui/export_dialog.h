#pragma once
// TFExportarTabela: the format pictures, the destination and "Exportar". It
// only fills the export request; the console does the export.
#include "maintenance/export_request.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <memory>

namespace Ui {
class TFExportarTabela;
}

namespace tarnvik::maintenance {

class TFExportarTabela : public QDialog {
    Q_OBJECT
  public:
    TFExportarTabela(ExportRequest& request, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TFExportarTabela() override;

  public slots:
    void btnDestinoClick();
    void btnExportarClick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ExportRequest& m_request;
    UserDialogs& m_dialogs;
    // The controls as export_dialog.ui places them.
    std::unique_ptr<Ui::TFExportarTabela> m_ui;
};

} // namespace tarnvik::maintenance
