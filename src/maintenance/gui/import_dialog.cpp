#include "maintenance/gui/import_dialog.h"

#include "maintenance/gui/form_building.h"
#include "maintenance/gui/maintenance_look.h"
#include "shell/handler_errors.h"
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace tarnvik::maintenance {

TFImportarDados::TFImportarDados(const QString& currentTable, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_source(std::make_unique<ImportSource>()) {
    setObjectName(QStringLiteral("FImportarDados"));
    setWindowTitle(QStringLiteral("Importação de Dados"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lblTitulo =
        placeTitle(this, "lblTitulo", QStringLiteral("Importar dados para Tabela ") + currentTable,
                   QRect(kTitleLeft, kTitleTop, 835, 30));

    GroupBox1 = placeGroup(this, "GroupBox1", QStringLiteral("Fonte de Origem de Dados"),
                           QRect(16, kTitleTop + 34, 851, 236));
    QGroupBox* fonte = GroupBox1;
    fonteFIREBIRD = place<QToolButton>(fonte, "fonteFIREBIRD", QRect(16, 28, 64, 64));
    fonteFIREBIRD->setIcon(QIcon(firebirdPicture(56)));
    fonteFIREBIRD->setIconSize(QSize(56, 56));
    fonteFIREBIRD->setToolTip(QStringLiteral("Firebird"));
    fonteFIREBIRD->setAutoRaise(true);
    QGroupBox* caminho =
        placeGroup(fonte, "GroupBox2", QStringLiteral("Caminho"), QRect(96, 28, 739, 64));
    Edit1 = placeEdit(caminho, "Edit1", QRect(8, 26, 680, 26));
    QPushButton* btnOpenPathFile =
        placeButton(caminho, "btnOpenPathFile", QStringLiteral("..."), QRect(696, 26, 34, 26));

    pnlFirebird = place<QWidget>(fonte, "pnlFirebird", QRect(16, 104, 819, 120));
    pnlFirebird->setAutoFillBackground(true);
    pnlFirebird->setStyleSheet(QStringLiteral("#pnlFirebird { background: white; }"));
    placeLabel(pnlFirebird, "Label1", QStringLiteral("Usuário"), QRect(16, 8, 200, 18));
    edtUserFirebird = placeEdit(pnlFirebird, "edtUserFirebird", QRect(16, 28, 240, 26));
    placeLabel(pnlFirebird, "Label2", QStringLiteral("Senha"), QRect(272, 8, 200, 18));
    edtPWSFirebird = placeEdit(pnlFirebird, "edtPWSFirebird", QRect(272, 28, 240, 26));
    edtPWSFirebird->setEchoMode(QLineEdit::Password);
    placeLabel(pnlFirebird, "Label3", QStringLiteral("Versão"), QRect(16, 62, 200, 18));
    ComboBox1 = place<QComboBox>(pnlFirebird, "ComboBox1", QRect(16, 82, 120, 26));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems(ImportSource::versions());
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->lineEdit()->setPlaceholderText(QStringLiteral("ComboBox1"));
    QPushButton* openFirebird = placeButton(
        pnlFirebird, "openFirebird", QStringLiteral("Abrir Conexão"), QRect(272, 78, 240, 34));
    auto* logo = placeLabel(pnlFirebird, "Image1", QString(), QRect(680, 8, 104, 104));
    logo->setPixmap(firebirdPicture(104));

    // Starts at the 400-pixel edge: back at that height, none of it shows.
    pnlImportaFIREBIRD =
        place<QWidget>(this, "pnlImportaFIREBIRD", QRect(16, kHeightSourceChosen, 851, 488));
    QGroupBox* relacionar =
        placeGroup(pnlImportaFIREBIRD, "GroupBox3", QStringLiteral("Relacionar Colunas de Dados"),
                   QRect(0, 0, 851, 230));
    DBGrid2 = placeGrid(relacionar, "DBGrid2", QRect(8, 24, 300, 196));
    QGroupBox* colunas = placeGroup(relacionar, "GroupBox4", QStringLiteral("Colunas da Tabela"),
                                    QRect(316, 20, 527, 202));
    DBGrid3 = placeGrid(colunas, "DBGrid3", QRect(8, 22, 511, 172));
    QGroupBox* dados = placeGroup(pnlImportaFIREBIRD, "GroupBox5", QStringLiteral("Dados"),
                                  QRect(0, 236, 851, 210));
    DBGrid1 = placeGrid(dados, "DBGrid1", QRect(8, 22, 835, 180));
    BitBtn1 = placeButton(pnlImportaFIREBIRD, "BitBtn1", QStringLiteral("Iniciar Importação"),
                          QRect(671, 452, 180, 34));
    // Starting the transfer is not offered: the preview only reads.
    BitBtn1->setEnabled(false);

    DBGrid2->setModel(&m_source->tables());
    DBGrid3->setModel(&m_source->columns());
    DBGrid1->setModel(&m_source->rows());
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    DBGrid3->horizontalHeader()->setStretchLastSection(true);

    connect(fonteFIREBIRD, &QToolButton::clicked, this, &TFImportarDados::fonteFIREBIRDClick);
    connect(btnOpenPathFile, &QPushButton::clicked, this, &TFImportarDados::btnOpenPathFileClick);
    connect(openFirebird, &QPushButton::clicked, this, &TFImportarDados::openFirebirdClick);
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { DBEdit1Change(current); });

    FormShow();
}

TFImportarDados::~TFImportarDados() {
    // The grids let go of the models before the source closes and removes
    // its connection.
    DBGrid1->setModel(nullptr);
    DBGrid2->setModel(nullptr);
    DBGrid3->setModel(nullptr);
    m_source.reset();
}

void TFImportarDados::setClientHeight(int height) {
    setFixedSize(kClientWidth, height);
    // The background's bands grow with the window: at the connected height
    // the top band reaches below the usual title line, so the title and the
    // source group move down with it.
    const int shift = std::max(0, topBandDepth(size()) + 10 - kTitleTop);
    lblTitulo->move(kTitleLeft, kTitleTop + shift);
    GroupBox1->move(16, kTitleTop + 34 + shift);
}

void TFImportarDados::FormShow() {
    pnlFirebird->hide();
    pnlImportaFIREBIRD->hide();
    setClientHeight(kHeightSourceNotChosen);
}

void TFImportarDados::fonteFIREBIRDClick() {
    configFonteDados(QStringLiteral("F"));
}

void TFImportarDados::configFonteDados(const QString& fonte) {
    if (!fonte.startsWith(QLatin1Char('F')))
        return;
    vFonteDados = QStringLiteral("F");
    edtUserFirebird->clear();
    edtPWSFirebird->clear();
    pnlFirebird->show();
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
        Edit1->setText(*path);
}

void TFImportarDados::openFirebirdClick() {
    try {
        m_source->close();
        pnlImportaFIREBIRD->show();
        setClientHeight(kHeightConnected);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        m_source->open(Edit1->text(), edtUserFirebird->text(), edtPWSFirebird->text(),
                       chosenVersion());
        if (m_source->tables().rowCount() > 0) {
            // The first table is loaded here, so that its errors count as the
            // connection's.
            m_followingFirstTable = true;
            DBGrid2->setCurrentIndex(m_source->tables().index(0, 0));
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
    const int index = ComboBox1->currentIndex();
    if (index < 0 || ComboBox1->lineEdit()->isModified() ||
        ComboBox1->currentText() != ComboBox1->itemText(index))
        return QString();
    return ComboBox1->itemText(index);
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
    DBGrid1->setModel(nullptr);
    DBGrid3->setModel(nullptr);
    DBGrid2->setModel(nullptr);
    m_source->close();
    QDialog::done(result);
}

void TFImportarDados::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

} // namespace tarnvik::maintenance
