#include "maintenance/gui/console_form.h"
#include "data/closing.h"
#include "maintenance/gui/branch_dialog.h"
#include "maintenance/gui/export_dialog.h"
#include "maintenance/gui/import_dialog.h"
#include "maintenance/gui/maintenance_look.h"
#include "ports/handler_errors.h"
#include "ui_console_form.h"
#include <QKeyEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace tarnvik::maintenance {

namespace {

// NULL in grey italics, so that it never reads as a text.
class NullAwareDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // The base call fills the option from the index, so the NULL styling has to follow it or it
    // could be overwritten.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ResultModel::NullRole).toBool()) {
            option->font.setItalic(true);
            option->palette.setColor(QPalette::Text, Qt::gray);
        }
    }
};

// A null value gives an empty cell, whatever text its type might convert to.
QString cellText(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

TFScripts::TFScripts(const ConsoleParts& parts, QWidget* parent)
    : QDialog(parent), m_parts(parts), m_console(parts.where, parts.uploads, parts.dialogs),
      m_ui(std::make_unique<Ui::TFScripts>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    wireControls();
}

TFScripts::~TFScripts() = default;

void TFScripts::wireControls() {
    Ui::TFScripts& ui = *m_ui;
    ui.DBGrid1->setModel(&m_console.results());
    ui.DBGrid1->setItemDelegate(new NullAwareDelegate(ui.DBGrid1));
    // The new row is written when the grid leaves it, as a data grid does.
    connect(ui.DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex&, const QModelIndex&) {
                guarded([this] { m_console.results().submit(); });
            });
    connect(&m_console.results(), &QAbstractItemModel::modelReset, this, [this] {
        // Every new result is shown from its first row.
        m_ui->DBGrid1->scrollToTop();
    });
    connect(&m_console.results(), &ResultModel::writeFailed, this, [this](const QString& message) {
        m_parts.dialogs.message(UserDialogs::Icon::None, QStringLiteral("Tarnvik"),
                                QStringLiteral("Erro: ") + message);
    });
    connect(ui.inserir, &QAction::triggered, this,
            [this] { guarded([this] { insertResultRow(); }); });
    connect(ui.excluir, &QAction::triggered, this,
            [this] { guarded([this] { deleteResultRow(); }); });

    m_tables = new QStandardItemModel(0, 1, this);
    m_tables->setHorizontalHeaderLabels({QStringLiteral("TABELAS")});
    ui.DBGrid2->setModel(m_tables);
    connect(ui.DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                m_ui->DBEdit1->setText(
                    current.isValid() ? current.siblingAtColumn(0).data().toString() : QString());
            });
    // DBEdit1, hidden under the table group, holds the current table's name;
    // its change drives the browser.
    connect(ui.DBEdit1, &QLineEdit::textChanged, this, &TFScripts::DBEdit1Change);

    m_columns = new QStandardItemModel(0, 5, this);
    m_columns->setHorizontalHeaderLabels({QStringLiteral("NOME"), QStringLiteral("TIPO"),
                                          QStringLiteral("TAMANHO"), QStringLiteral("PRECISAO"),
                                          QStringLiteral("ESCALA")});
    ui.DBGrid3->setModel(m_columns);

    // "Zerar Vendas Web", "Recriar", "Enviar" and "Receber" stay disabled (the
    // form says so): shown with their captions and hints, but nothing would
    // happen if they were pressed.
    m_workButtons = {ui.btnExecute,        ui.btnLimpar,   ui.btnZerarTabelas,
                     ui.btnExportarTabela, ui.btnImportar, ui.btnAdicionarFilial};
    BackgroundJob& jobs = m_console.jobs();
    connect(&jobs, &BackgroundJob::started, this, [this](const QString& what) {
        m_activity = what;
        showWorking();
    });
    connect(&jobs, &BackgroundJob::progressed, this, [this](qint64 rows) {
        m_ui->lblAndamento->setText(
            QStringLiteral("%1 %2 registros gravados").arg(m_activity).arg(rows));
    });
    connect(&jobs, &BackgroundJob::finished, this, [this] {
        m_activity.clear();
        showWorking();
    });
    connect(&m_console.session(), &DatabaseSession::busyChanged, this, [this] { showWorking(); });

    connect(ui.btnExecute, &QPushButton::clicked, this, &TFScripts::btnExecuteClick);
    connect(ui.executar, &QAction::triggered, this, &TFScripts::btnExecuteClick);
    connect(ui.btnLimpar, &QPushButton::clicked, this, &TFScripts::btnLimparClick);
    connect(ui.btnZerarTabelas, &QPushButton::clicked, this, &TFScripts::btnZerarTabelasClick);
    connect(ui.btnPararServidor, &QPushButton::clicked, this, &TFScripts::btnPararServidorClick);
    connect(ui.btnIniciarServidor, &QPushButton::clicked, this,
            &TFScripts::btnIniciarServidorClick);
    connect(ui.btnExportarTabela, &QPushButton::clicked, this, &TFScripts::btnExportarTabelaClick);
    connect(ui.btnImportar, &QPushButton::clicked, this, &TFScripts::btnImportarClick);
    connect(ui.btnAdicionarFilial, &QPushButton::clicked, this,
            &TFScripts::btnAdicionarFilialClick);
}

void TFScripts::showWorking() {
    const bool jobRuns = m_console.busy();
    const bool waiting = m_console.session().busy();
    m_ui->lblAndamento->setText(jobRuns   ? m_activity
                                : waiting ? QStringLiteral("Aguardando o banco de dados...")
                                          : QString());
    for (QWidget* b : m_workButtons)
        b->setEnabled(!jobRuns && !waiting);
    m_ui->executar->setEnabled(!jobRuns && !waiting);
}

void TFScripts::reject() {
    const bool writing = m_console.busy() || m_console.results().writing();
    if (writing && !closing()) {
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
    // A dialog can receive several show events in its life; the flag makes the table list load at
    // the first one, keeping the chosen table afterwards.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFScripts::FormShow() {
    // The first read attaches the console's connection.
    m_console.tables([this](const QStringList& names) {
        m_tables->removeRows(0, m_tables->rowCount());
        for (const QString& name : names)
            m_tables->appendRow(new QStandardItem(name));
        if (m_tables->rowCount() > 0)
            m_ui->DBGrid2->setCurrentIndex(m_tables->index(0, 0));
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
        // Accepted and not passed on, because QDialog answers Esc by calling reject().
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFScripts::btnExecuteClick() {
    guarded([this] { m_console.runScript(m_ui->Memo1->toPlainText()); });
}

void TFScripts::DBEdit1Change() {
    guarded([this] { buscaDadosTabela(); });
}

void TFScripts::buscaDadosTabela() {
    const QString table = m_ui->DBEdit1->text();
    if (table.isEmpty())
        return;
    m_console.columns(table, [this, table](const QList<ColumnInfo>& columns) {
        if (m_ui->DBEdit1->text() != table)
            return; // another table was chosen meanwhile
        m_columns->removeRows(0, m_columns->rowCount());
        for (const ColumnInfo& c : columns) {
            QList<QStandardItem*> row;
            for (const QVariant& v :
                 {QVariant(c.nome), QVariant(c.tipo), c.tamanho, c.precisao, c.escala})
                row << new QStandardItem(cellText(v));
            m_columns->appendRow(row);
        }
    });
    m_console.countRows(
        table, [this](qint64 rows) { m_ui->qtdeRegistros->setText(QString::number(rows)); });
}

void TFScripts::btnLimparClick() {
    // The refresh is passed along as a callback because emptying a table leaves its name
    // unchanged, and DBEdit1 would emit no textChanged to reload the data.
    guarded(
        [this] { m_console.emptyTable(m_ui->DBEdit1->text(), [this] { buscaDadosTabela(); }); });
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
        // A reference to the main window's request, so the format chosen here is still there at
        // the next export. vstart is reset because an earlier export may have left it true, and
        // closing the dialog would then export again.
        ExportRequest& request = m_parts.exportRequest;
        request.vstart = false;
        {
            // The inner block destroys the dialog before the export begins; its result survives in
            // request.
            TFExportarTabela dialog(request, m_parts.dialogs, this);
            dialog.exec();
        }
        if (!request.vstart)
            return; // closed with its close box
        m_console.exportTable(m_ui->DBEdit1->text(), request.vdestino);
    });
}

void TFScripts::btnImportarClick() {
    guarded([this] {
        TFImportarDados dialog(m_ui->DBEdit1->text(), m_parts.dialogs, this);
        dialog.exec();
    });
}

void TFScripts::btnAdicionarFilialClick() {
    guarded([this] {
        const CnpjProviderClient provider;
        TFFilial dialog(m_parts.where, m_parts.dialogs, provider, this);
        if (m_parts.branchStored)
            connect(&dialog, &TFFilial::branchStored, this,
                    [this] { guarded(m_parts.branchStored); });
        dialog.exec();
    });
}

void TFScripts::insertResultRow() {
    ResultModel& model = m_console.results();
    if (model.editableTable().isEmpty() || model.hasNewRow())
        return;
    const int row = model.rowCount();
    if (model.insertRow(row))
        m_ui->DBGrid1->setCurrentIndex(model.index(row, 0));
}

void TFScripts::deleteResultRow() {
    ResultModel& model = m_console.results();
    const QModelIndex current = m_ui->DBGrid1->currentIndex();
    if (model.editableTable().isEmpty() || !current.isValid())
        return;
    if (m_parts.dialogs.question(QStringLiteral("Atenção"), QStringLiteral("Excluir o registro?"),
                                 UserDialogs::Answer::No) != UserDialogs::Answer::Yes)
        return;
    model.removeRow(current.row());
}

} // namespace tarnvik::maintenance
