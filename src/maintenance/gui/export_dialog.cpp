/*
 * Turns clicks in the export dialog into fields of the caller's ExportRequest. A picture click
 * sets vExportar, and btnExportarClick() stores the destination and raises vstart before it closes
 * the dialog. Closing it any other way leaves vstart as it was, though a format already clicked
 * stays recorded.
 */
#include "maintenance/gui/export_dialog.h"
#include "maintenance/gui/maintenance_look.h"
#include "ui_export_dialog.h"
#include <QPainter>

namespace tarnvik::maintenance {

TFExportarTabela::TFExportarTabela(ExportRequest& request, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_request(request), m_dialogs(dialogs),
      m_ui(std::make_unique<Ui::TFExportarTabela>()) {
    // Before setupUi(), which builds the controls that show these pictures.
    loadMaintenancePictures();
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // A click only records the format: the choice is not shown anywhere.
    const std::pair<ClickablePicture*, const char*> formats[] = {
        {m_ui->Image3, "mysql"}, {m_ui->Image4, "sqlserver"}, {m_ui->Image5, "firebird"},
        {m_ui->Image2, "csv"},   {m_ui->imgEXCEL, "excel"},
    };
    for (const auto& [picture, format] : formats)
        connect(picture, &ClickablePicture::clicked, this,
                [this, format = QString::fromLatin1(format)] { m_request.vExportar = format; });

    connect(m_ui->btnDestino, &QPushButton::clicked, this, &TFExportarTabela::btnDestinoClick);
    connect(m_ui->btnExportar, &QPushButton::clicked, this, &TFExportarTabela::btnExportarClick);
}

// Defined here, where Ui::TFExportarTabela is complete: the header only declares it, and
// unique_ptr needs the full type to delete it.
TFExportarTabela::~TFExportarTabela() = default;

void TFExportarTabela::btnDestinoClick() {
    const std::optional<QString> picked = m_dialogs.saveFileName(QString(), QString(), QString());
    if (!picked)
        return;
    // No value here leaves the destination field as it was, just like a cancelled file dialog.
    if (const std::optional<QString> destination = pickedDestination(m_request, *picked))
        m_ui->edtDestino->setText(*destination);
}

void TFExportarTabela::btnExportarClick() {
    m_request.vdestino = m_ui->edtDestino->text();
    m_request.vstart = true;
    accept();
}

void TFExportarTabela::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

} // namespace tarnvik::maintenance
