#include "maintenance/gui/export_dialog.h"
#include "maintenance/gui/maintenance_look.h"
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace tarnvik::maintenance {

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TFExportarTabela::TFExportarTabela(ExportRequest& request, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_request(request), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("FExportarTabela"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(624, 441);

    auto* Label17 = new QLabel(QStringLiteral("Exportar Dados"), this);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setGeometry(kTitleLeft, kTitleTop, 400, 28);
    Label17->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 18px;").arg(kNavy.name()));

    formatPictureLabel("Image3", QStringLiteral("MySQL"), QColor(0x00, 0x75, 0x8f),
                       QStringLiteral("mysql"), QRect(24, 100, 150, 70));
    formatPictureLabel("Image4", QStringLiteral("SQL Server"), QColor(0xa9, 0x1d, 0x22),
                       QStringLiteral("sqlserver"), QRect(24, 180, 150, 70));
    formatPictureLabel("Image5", QStringLiteral("Firebird"), QColor(0xe2, 0x6b, 0x0a),
                       QStringLiteral("firebird"), QRect(24, 260, 150, 70));
    formatPictureLabel("Image2", QStringLiteral("CSV"), QColor(0x3b, 0x7d, 0x3b),
                       QStringLiteral("csv"), QRect(236, 180, 150, 70));
    formatPictureLabel("imgEXCEL", QStringLiteral("Excel"), QColor(0x1d, 0x6f, 0x42),
                       QStringLiteral("excel"), QRect(448, 180, 150, 70));

    auto* Label1 = new QLabel(QStringLiteral("Destino:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(24, 344, 80, 20);
    edtDestino = new QLineEdit(this);
    edtDestino->setObjectName(QStringLiteral("edtDestino"));
    edtDestino->setGeometry(24, 364, 500, 26);
    auto* btnDestino = new QPushButton(QStringLiteral("..."), this);
    btnDestino->setObjectName(QStringLiteral("btnDestino"));
    btnDestino->setGeometry(530, 364, 40, 26);
    auto* btnExportar = new QPushButton(QStringLiteral("Exportar"), this);
    btnExportar->setObjectName(QStringLiteral("btnExportar"));
    btnExportar->setGeometry(498, 398, 100, 30);
    btnExportar->setAutoDefault(false);
    btnDestino->setAutoDefault(false);

    connect(btnDestino, &QPushButton::clicked, this, &TFExportarTabela::btnDestinoClick);
    connect(btnExportar, &QPushButton::clicked, this, &TFExportarTabela::btnExportarClick);
}

ClickablePicture* TFExportarTabela::formatPictureLabel(const char* name, const QString& caption,
                                                       const QColor& colour, const QString& format,
                                                       const QRect& geometry) {
    auto* picture = new ClickablePicture(this);
    picture->setObjectName(QString::fromLatin1(name));
    picture->setGeometry(geometry);
    picture->setPixmap(formatPicture(caption, colour, geometry.size()));
    picture->setCursor(Qt::PointingHandCursor);
    // The choice is not shown anywhere: the click only records it.
    connect(picture, &ClickablePicture::clicked, this,
            [this, format] { m_request.vExportar = format; });
    return picture;
}

void TFExportarTabela::btnDestinoClick() {
    const std::optional<QString> picked = m_dialogs.saveFileName(QString(), QString(), QString());
    if (!picked)
        return;
    if (const std::optional<QString> destination = pickedDestination(m_request, *picked))
        edtDestino->setText(*destination);
}

void TFExportarTabela::btnExportarClick() {
    m_request.vdestino = edtDestino->text();
    m_request.vstart = true;
    accept();
}

void TFExportarTabela::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

} // namespace tarnvik::maintenance
