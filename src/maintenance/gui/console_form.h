#pragma once
// TFScripts, the maintenance console: SQL editor and result grid, table
// list with its columns and row count, and the buttons of the console. Every
// decision is taken by ScriptConsole; the form shows and wires.
#include "db/database.h"
#include "maintenance/export_request.h"
#include "maintenance/script_console.h"
#include "ports/upload_switch.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <functional>
#include <memory>

class QStandardItemModel;

namespace Ui {
class TFScripts;
}

namespace tarnvik::maintenance {

// What the console works with: where its own connection attaches (never the
// engine's connection), the switch of the automatic work, and the rest owned
// by the main window.
struct ConsoleParts {
    AttachmentParameters where;
    UploadSwitch& uploads;
    UserDialogs& dialogs;
    ExportRequest& exportRequest;
    // Called after the branch registration stored a row of `filial`, so that
    // whoever holds the Branch record reads it again; may stay empty.
    std::function<void()> branchStored = {};
};

class TFScripts : public QDialog {
    Q_OBJECT
  public:
    explicit TFScripts(const ConsoleParts& parts, QWidget* parent = nullptr);
    ~TFScripts() override;

    ScriptConsole& console() { return m_console; }

  public slots:
    void btnExecuteClick();
    void DBEdit1Change();
    void btnLimparClick();
    void btnZerarTabelasClick();
    void btnPararServidorClick();
    void btnIniciarServidorClick();
    void btnExportarTabelaClick();
    // TFImportarDados for the current table and TFFilial, each created for
    // one use and destroyed when it closes.
    void btnImportarClick();
    void btnAdicionarFilialClick();

    // The close box is refused with a word while a job that writes runs
    // (the editor's statement, emptying, the export, a grid edit); a read
    // that waits for the database never holds the console open. While the
    // program is closing every close is taken at once, asking nothing: what
    // still runs is left to end by itself.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void wireControls();
    void FormShow();
    void buscaDadosTabela();
    void insertResultRow();
    void deleteResultRow();
    // Runs a handler's work; an error is shown and goes no further.
    void guarded(const std::function<void()>& work);
    // While a job runs or the console waits for the database the buttons
    // that reach it are disabled and lblAndamento says what is being done.
    void showWorking();

    ConsoleParts m_parts;
    ScriptConsole m_console;
    bool m_shown = false;

    // The controls as console_form.ui places them.
    std::unique_ptr<Ui::TFScripts> m_ui;
    QString m_activity;
    QList<QWidget*> m_workButtons;
    QStandardItemModel* m_tables = nullptr;
    QStandardItemModel* m_columns = nullptr;
};

} // namespace tarnvik::maintenance
