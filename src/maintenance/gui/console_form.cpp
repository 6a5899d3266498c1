#include "maintenance/gui/console_form.h"
#include "maintenance/gui/branch_dialog.h"
#include "maintenance/gui/export_dialog.h"
#include "maintenance/gui/import_dialog.h"
#include "maintenance/gui/maintenance_look.h"
#include "shell/handler_errors.h"
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace tarnvik::maintenance {

namespace {

// NULL in grey italics, so that it never reads as a text.
class NullAwareDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ResultModel::NullRole).toBool()) {
            option->font.setItalic(true);
            option->palette.setColor(QPalette::Text, Qt::gray);
        }
    }
};

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                    const QString& hint = {}) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

QGroupBox* group(QWidget* parent, const char* name, const QString& title, const QRect& geometry) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(geometry);
    return g;
}

QTableView* readOnlyGrid(QWidget* parent, const char* name, const QRect& geometry) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setGeometry(geometry);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(20);
    return grid;
}

QString cellText(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

TFScripts::TFScripts(const ConsoleParts& parts, QWidget* parent)
    : QDialog(parent), m_parts(parts), m_console(parts.database, parts.uploads, parts.dialogs) {
    setObjectName(QStringLiteral("FScripts"));
    setWindowTitle(QStringLiteral("Manutenção - Scripts"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(1287, 574);
    buildControls();
}

void TFScripts::buildControls() {
    auto* Label17 = new QLabel(QStringLiteral("Scripts"), this);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setGeometry(16, 44, 300, 26);
    Label17->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 18px;").arg(kNavy.name()));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 74, 760, 170);
    Memo1->setFrameShape(QFrame::NoFrame);
    QFont bold = Memo1->font();
    bold.setBold(true);
    Memo1->setFont(bold);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(16, 250, 760, 270);
    DBGrid1->setModel(&m_console.qexe());
    DBGrid1->setItemDelegate(new NullAwareDelegate(DBGrid1));
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->setToolTip(QStringLiteral("Insert: novo registro; Ctrl+Delete: excluir o registro"));
    // The new row is written when the grid leaves it, as a data grid does.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex&, const QModelIndex&) {
                guarded([this] { m_console.qexe().submit(); });
            });
    connect(&m_console.qexe(), &QAbstractItemModel::modelReset, this, [this] {
        // Every new result is shown from its first row.
        DBGrid1->scrollToTop();
    });
    connect(&m_console.qexe(), &ResultModel::writeFailed, this, [this](const QString& message) {
        m_parts.dialogs.message(UserDialogs::Icon::None, QStringLiteral("Tarnvik"),
                                QStringLiteral("Erro: ") + message);
    });
    auto* inserir = new QAction(QStringLiteral("Novo registro"), DBGrid1);
    inserir->setShortcut(QKeySequence(Qt::Key_Insert));
    inserir->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DBGrid1->addAction(inserir);
    connect(inserir, &QAction::triggered, this, [this] { guarded([this] { insertResultRow(); }); });
    auto* excluir = new QAction(QStringLiteral("Excluir registro"), DBGrid1);
    excluir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    excluir->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DBGrid1->addAction(excluir);
    connect(excluir, &QAction::triggered, this, [this] { guarded([this] { deleteResultRow(); }); });

    // Table list, its buttons and the web service buttons.
    QGroupBox* tabelas =
        group(this, "GroupBox1", QStringLiteral("Tabelas"), QRect(786, 44, 236, 476));
    m_tables = new QStandardItemModel(0, 1, this);
    m_tables->setHorizontalHeaderLabels({QStringLiteral("TABELAS")});
    DBGrid2 = readOnlyGrid(tabelas, "DBGrid2", QRect(8, 22, 220, 280));
    DBGrid2->setModel(m_tables);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    DBGrid2->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                DBEdit1->setText(current.isValid() ? current.siblingAtColumn(0).data().toString()
                                                   : QString());
            });
    // The current table's name; it lies under the table group, out of sight,
    // and its change drives the browser.
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(800, 300, 100, 22);
    DBEdit1->setVisible(false);
    DBEdit1->lower();
    connect(DBEdit1, &QLineEdit::textChanged, this, &TFScripts::DBEdit1Change);

    auto* btnExportarTabela =
        button(tabelas, "btnExportarTabela", QStringLiteral("Exportar"), QRect(8, 310, 106, 30),
               QStringLiteral("Este recurso exporta os dados da tabela"));
    auto* btnImportar =
        button(tabelas, "btnImportar", QStringLiteral("Importar"), QRect(122, 310, 106, 30),
               QStringLiteral("Este recurso importa dados externos para a tabela selecionada"));
    auto* btnLimpar = button(tabelas, "btnLimpar", QStringLiteral("Limpar"), QRect(8, 346, 106, 30),
                             QStringLiteral("Este recurso limpa os dados da tabela"));
    auto* btnRecriar =
        button(tabelas, "btnRecriar", QStringLiteral("Recriar"), QRect(122, 346, 106, 30),
               QStringLiteral("Este recurso apaga a tabela, e recria a estrutura da tabela, e "
                              "devolve os dados da tabela caso houver"));
    QGroupBox* web =
        group(tabelas, "GroupBox2", QStringLiteral("Web Service"), QRect(8, 386, 220, 80));
    auto* btnEnviar = button(web, "btnEnviar", QStringLiteral("Enviar"), QRect(8, 30, 98, 30),
                             QStringLiteral("Este recurso envia dados da tabela selecionada para "
                                            "Web Service da Franquia"));
    auto* btnReceber =
        button(web, "btnReceber", QStringLiteral("Receber"), QRect(114, 30, 98, 30),
               QStringLiteral("Este recurso recebe dados do Web Service da sua Franquia"));

    // Columns of the current table and its row count.
    QGroupBox* colunas =
        group(this, "GroupBox3", QStringLiteral("Colunas da Tabela"), QRect(1030, 44, 246, 386));
    m_columns = new QStandardItemModel(0, 5, this);
    m_columns->setHorizontalHeaderLabels({QStringLiteral("NOME"), QStringLiteral("TIPO"),
                                          QStringLiteral("TAMANHO"), QStringLiteral("PRECISAO"),
                                          QStringLiteral("ESCALA")});
    DBGrid3 = readOnlyGrid(colunas, "DBGrid3", QRect(8, 22, 230, 356));
    DBGrid3->setModel(m_columns);
    QGroupBox* qtde =
        group(this, "GroupBox4", QStringLiteral("Qtde Registros"), QRect(1030, 436, 246, 84));
    qtdeRegistros = new QLabel(QStringLiteral("0"), qtde);
    qtdeRegistros->setObjectName(QStringLiteral("qtdeRegistros"));
    qtdeRegistros->setGeometry(8, 28, 228, 40);
    qtdeRegistros->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qtdeRegistros->setStyleSheet(
        QStringLiteral("color: green; font-weight: bold; font-size: 24px;"));

    // Button bar.
    auto* btnAdicionarFilial = button(this, "btnAdicionarFilial",
                                      QStringLiteral("Adicionar Filial"), QRect(16, 530, 140, 34));
    auto* btnPararServidor = button(this, "btnPararServidor", QStringLiteral("Parar Servidor"),
                                    QRect(164, 530, 140, 34));
    auto* btnIniciarServidor = button(this, "btnIniciarServidor",
                                      QStringLiteral("Iniciar Servidor"), QRect(312, 530, 140, 34));
    auto* btnZerarVendasWeb = button(this, "btnZerarVendasWeb", QStringLiteral("Zerar Vendas Web"),
                                     QRect(460, 530, 140, 34));
    auto* btnExecute =
        button(this, "btnExecute", QStringLiteral("Execute [ F9 ]"), QRect(608, 530, 168, 34));
    btnExecute->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    auto* btnZerarTabelas =
        button(this, "btnZerarTabelas", QStringLiteral("Zerar Tabelas"), QRect(1030, 530, 246, 34));
    btnZerarTabelas->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    // Shown with their captions and hints, but nothing would happen if they
    // were pressed, so they cannot be.
    for (QPushButton* idle : {btnZerarVendasWeb, btnRecriar, btnEnviar, btnReceber})
        idle->setEnabled(false);

    // What the console's job is doing, beside the title.
    lblAndamento = new QLabel(this);
    lblAndamento->setObjectName(QStringLiteral("lblAndamento"));
    lblAndamento->setGeometry(330, 44, 446, 26);
    lblAndamento->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblAndamento->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(kNavy.name()));
    m_workButtons = {btnExecute,        btnLimpar,   btnZerarTabelas,
                     btnExportarTabela, btnImportar, btnAdicionarFilial};
    BackgroundJob& jobs = m_console.jobs();
    connect(&jobs, &BackgroundJob::started, this,
            [this](const QString& what) { setWorking(true, what); });
    connect(&jobs, &BackgroundJob::progressed, this, [this](qint64 rows) {
        lblAndamento->setText(QStringLiteral("%1 %2 registros gravados").arg(m_activity).arg(rows));
    });
    connect(&jobs, &BackgroundJob::finished, this, [this] { setWorking(false); });

    auto* executar = new QAction(QStringLiteral("executar"), this);
    m_executar = executar;
    executar->setObjectName(QStringLiteral("executar"));
    executar->setShortcut(QKeySequence(Qt::Key_F9));
    executar->setShortcutContext(Qt::WindowShortcut);
    addAction(executar);

    connect(btnExecute, &QPushButton::clicked, this, &TFScripts::btnExecuteClick);
    connect(executar, &QAction::triggered, this, &TFScripts::btnExecuteClick);
    connect(btnLimpar, &QPushButton::clicked, this, &TFScripts::btnLimparClick);
    connect(btnZerarTabelas, &QPushButton::clicked, this, &TFScripts::btnZerarTabelasClick);
    connect(btnPararServidor, &QPushButton::clicked, this, &TFScripts::btnPararServidorClick);
    connect(btnIniciarServidor, &QPushButton::clicked, this, &TFScripts::btnIniciarServidorClick);
    connect(btnExportarTabela, &QPushButton::clicked, this, &TFScripts::btnExportarTabelaClick);
    connect(btnImportar, &QPushButton::clicked, this, &TFScripts::btnImportarClick);
    connect(btnAdicionarFilial, &QPushButton::clicked, this, &TFScripts::btnAdicionarFilialClick);
}

void TFScripts::setWorking(bool working, const QString& what) {
    m_activity = what;
    lblAndamento->setText(what);
    for (QWidget* b : m_workButtons)
        b->setEnabled(!working);
    m_executar->setEnabled(!working);
}

void TFScripts::reject() {
    if (m_console.busy()) {
        m_parts.dialogs.warning(QStringLiteral("Atenção"),
                                QStringLiteral("Aguarde o término da operação em andamento "
                                               "antes de fechar o console."));
        return;
    }
    QDialog::reject();
}

void TFScripts::guarded(const std::function<void()>& work) {
    reportHandlerErrors(m_parts.dialogs, work);
}

void TFScripts::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFScripts::FormShow() {
    guarded([this] {
        m_tables->removeRows(0, m_tables->rowCount());
        for (const QString& name : m_console.tables())
            m_tables->appendRow(new QStandardItem(name));
        if (m_tables->rowCount() > 0)
            DBGrid2->setCurrentIndex(m_tables->index(0, 0));
    });
}

void TFScripts::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

void TFScripts::keyPressEvent(QKeyEvent* event) {
    // Esc does not close the console: only its frame does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFScripts::btnExecuteClick() {
    guarded([this] { m_console.runScript(Memo1->toPlainText()); });
}

void TFScripts::DBEdit1Change() {
    guarded([this] { buscaDadosTabela(); });
}

void TFScripts::buscaDadosTabela() {
    const QString table = DBEdit1->text();
    if (table.isEmpty())
        return;
    m_columns->removeRows(0, m_columns->rowCount());
    for (const ColumnInfo& c : m_console.columns(table)) {
        QList<QStandardItem*> row;
        for (const QVariant& v :
             {QVariant(c.nome), QVariant(c.tipo), c.tamanho, c.precisao, c.escala})
            row << new QStandardItem(cellText(v));
        m_columns->appendRow(row);
    }
    qtdeRegistros->setText(QString::number(m_console.rowCount(table)));
    qtdeRegistros->repaint();
}

void TFScripts::btnLimparClick() {
    guarded([this] { m_console.emptyTable(DBEdit1->text(), [this] { buscaDadosTabela(); }); });
}

void TFScripts::btnZerarTabelasClick() {
    guarded([this] { m_console.emptyStoreData(); });
}

void TFScripts::btnPararServidorClick() {
    guarded([this] { m_console.pauseSynchronisation(); });
}

void TFScripts::btnIniciarServidorClick() {
    guarded([this] { m_console.resumeSynchronisation(); });
}

void TFScripts::btnExportarTabelaClick() {
    guarded([this] {
        ExportRequest& request = m_parts.exportRequest;
        request.vstart = false;
        {
            TFExportarTabela dialog(request, m_parts.dialogs, this);
            dialog.exec();
        }
        if (!request.vstart)
            return; // closed with its close box
        m_console.exportTable(DBEdit1->text(), request.vdestino);
    });
}

void TFScripts::btnImportarClick() {
    guarded([this] {
        TFImportarDados dialog(DBEdit1->text(), m_parts.dialogs, this);
        dialog.exec();
    });
}

void TFScripts::btnAdicionarFilialClick() {
    guarded([this] {
        const CnpjProviderClient provider;
        TFFilial dialog(m_parts.database.handle(), m_parts.dialogs, provider, this);
        if (m_parts.branchStored)
            connect(&dialog, &TFFilial::branchStored, this,
                    [this] { guarded(m_parts.branchStored); });
        dialog.exec();
    });
}

void TFScripts::insertResultRow() {
    ResultModel& model = m_console.qexe();
    if (model.editableTable().isEmpty() || model.hasNewRow())
        return;
    const int row = model.rowCount();
    if (model.insertRow(row))
        DBGrid1->setCurrentIndex(model.index(row, 0));
}

void TFScripts::deleteResultRow() {
    ResultModel& model = m_console.qexe();
    const QModelIndex current = DBGrid1->currentIndex();
    if (model.editableTable().isEmpty() || !current.isValid())
        return;
    if (m_parts.dialogs.question(QStringLiteral("Atenção"), QStringLiteral("Excluir o registro?"),
                                 UserDialogs::Answer::No) != UserDialogs::Answer::Yes)
        return;
    model.removeRow(current.row());
}

} // namespace tarnvik::maintenance
