#include "maintenance/gui/import_dialog.h"

#include "maintenance/gui/maintenance_look.h"
#include "ports/handler_errors.h"
#include "ui_import_dialog.h"
#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <algorithm>

namespace tarnvik::maintenance {

TFImportarDados::TFImportarDados(const QString& currentTable, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_source(std::make_unique<ImportSource>()),
      m_ui(std::make_unique<Ui::TFImportarDados>()) {
    loadMaintenancePictures();
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The form's caption names the table the import is for.
    m_ui->lblTitulo->setText(m_ui->lblTitulo->text() + QLatin1Char(' ') + currentTable);

    m_ui->ComboBox1->addItems(ImportSource::versions());
    m_ui->ComboBox1->setCurrentIndex(-1);
    m_ui->ComboBox1->lineEdit()->setPlaceholderText(QStringLiteral("ComboBox1"));

    m_ui->DBGrid2->setModel(&m_source->tables());
    m_ui->DBGrid3->setModel(&m_source->columns());
    m_ui->DBGrid1->setModel(&m_source->rows());

    connect(m_ui->fonteFIREBIRD, &QToolButton::clicked, this, &TFImportarDados::fonteFIREBIRDClick);
    connect(m_ui->btnOpenPathFile, &QPushButton::clicked, this,
            &TFImportarDados::btnOpenPathFileClick);
    connect(m_ui->openFirebird, &QPushButton::clicked, this, &TFImportarDados::openFirebirdClick);
    connect(m_ui->DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { DBEdit1Change(current); });

    FormShow();
}

TFImportarDados::~TFImportarDados() {
    // The grids let go of the models before the source closes and removes
    // its connection.
    m_ui->DBGrid1->setModel(nullptr);
    m_ui->DBGrid2->setModel(nullptr);
    m_ui->DBGrid3->setModel(nullptr);
    m_source.reset();
}

void TFImportarDados::setClientHeight(int height) {
    setFixedSize(kClientWidth, height);
    // The background's bands grow with the window: at the connected height
    // the top band reaches below the usual title line, so the title and the
    // source group move down with it.
    const int shift = std::max(0, topBandDepth(size()) + 10 - kTitleTop);
    m_ui->lblTitulo->move(kTitleLeft, kTitleTop + shift);
    m_ui->GroupBox1->move(16, kTitleTop + 34 + shift);
}

void TFImportarDados::FormShow() {
    m_ui->pnlFirebird->hide();
    m_ui->pnlImportaFIREBIRD->hide();
    setClientHeight(kHeightSourceNotChosen);
}

void TFImportarDados::fonteFIREBIRDClick() {
    configFonteDados(QStringLiteral("F"));
}

void TFImportarDados::configFonteDados(const QString& fonte) {
    if (!fonte.startsWith(QLatin1Char('F')))
        return;
    vFonteDados = QStringLiteral("F");
    m_ui->edtUserFirebird->clear();
    m_ui->edtPWSFirebird->clear();
    m_ui->pnlFirebird->show();
    setClientHeight(kHeightSourceChosen);
}

void TFImportarDados::btnOpenPathFileClick() {
    if (vFonteDados.isEmpty()) {
        m_dialogs.error(QStringLiteral("Atenção"),
                        QStringLiteral("Escolha uma fonte de dados válido"));
        return;
    }
    // Linux file names tell case apart; the databases may be .FDB or .fdb.
    const QString filter =
        vFonteDados.startsWith(QLatin1Char('F')) ? QStringLiteral("*.FDB *.fdb") : QString();
    const std::optional<QString> path =
        m_dialogs.openFileName(QStringLiteral("Abrir"), QString(), filter);
    if (path)
        m_ui->Edit1->setText(*path);
}

void TFImportarDados::openFirebirdClick() {
    try {
        m_source->close();
        m_ui->pnlImportaFIREBIRD->show();
        setClientHeight(kHeightConnected);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        m_source->open(m_ui->Edit1->text(), m_ui->edtUserFirebird->text(),
                       m_ui->edtPWSFirebird->text(), chosenVersion());
        if (m_source->tables().rowCount() > 0) {
            // The first table is loaded here, so that its errors count as the
            // connection's.
            m_followingFirstTable = true;
            m_ui->DBGrid2->setCurrentIndex(m_source->tables().index(0, 0));
            m_followingFirstTable = false;
            m_source->follow(m_source->tableAt(0));
        }
    } catch (...) {
        m_followingFirstTable = false;
        m_dialogs.message(UserDialogs::Icon::None, QStringLiteral("Tarnvik"),
                          errorText(std::current_exception()));
    }
}

QString TFImportarDados::chosenVersion() const {
    // Only an item picked from the list names a version. Text typed into the
    // list is no choice, even when it spells an item (the list takes such a
    // text as its current item once the field loses focus); the line edit's
    // modified flag tells typing from picking, which sets the text itself.
    const QComboBox* versions = m_ui->ComboBox1;
    const int index = versions->currentIndex();
    if (index < 0 || versions->lineEdit()->isModified() ||
        versions->currentText() != versions->itemText(index))
        return QString();
    return versions->itemText(index);
}

void TFImportarDados::DBEdit1Change(const QModelIndex& current) {
    if (m_followingFirstTable || !current.isValid())
        return;
    const QString table = m_source->tableAt(current.row());
    if (table.isEmpty())
        return;
    reportHandlerErrors(m_dialogs, [&] { m_source->follow(table); });
}

void TFImportarDados::done(int result) {
    // Closing the dialog ends the attachment at once.
    m_ui->DBGrid1->setModel(nullptr);
    m_ui->DBGrid3->setModel(nullptr);
    m_ui->DBGrid2->setModel(nullptr);
    m_source->close();
    QDialog::done(result);
}

void TFImportarDados::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

} // namespace tarnvik::maintenance
