#pragma once
// TFFilial: the branch registration, opened from the console's "Adicionar
// Filial". Its fields show the branch row; "Buscar CNPJ" starts a new row and
// fills it from a CNPJ service, "Gravar Dados" stores what is pending.
//
// The branch row is read and stored on a session of the form's own (a
// connection and thread of their own), never on the window's thread: while
// the database has not answered, lblAndamento says so and the buttons and
// fields take nothing.
#include "maintenance/background_job.h"
#include "maintenance/branch_editor.h"
#include "maintenance/cnpj_provider.h"
#include "maintenance/database_session.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

class QLineEdit;

namespace Ui {
class TFFilial;
}

namespace tarnvik::maintenance {

class TFFilial : public QDialog {
    Q_OBJECT
  public:
    // `where`: the store database the form attaches to.
    TFFilial(const AttachmentParameters& where, UserDialogs& dialogs,
             const CnpjProviderClient& provider, QWidget* parent = nullptr);
    ~TFFilial() override;

    BranchEditor& editor() { return m_editor; }

  signals:
    // A row of `filial` was stored: whoever holds the Branch record reads it
    // again.
    void branchStored();

  public slots:
    void Button1Click(); // "Buscar CNPJ"
    void Button2Click(); // "Gravar Dados"

    // Refused with a word while a lookup waits for its service or the row is
    // being stored; taken at once while the program is closing, or while
    // the form only waits for a read.
    void reject() override;

    // The form waits for the database or the CNPJ service.
    bool waiting() const { return m_session.busy() || m_lookup.busy(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void FormCreate();
    void buscaFilial();
    void showRow();
    void showWaiting();
    // Reads the branch row, then runs `then`.
    void openThen(std::function<void()> then);
    // Stores what is pending (asking first when the table would hold more
    // than one branch), then runs `then` once it is stored.
    void storeThen(std::function<void()> then);
    // "Buscar CNPJ" once the branch row is read.
    void appendAndLookUp();

    UserDialogs& m_dialogs;
    const CnpjProviderClient& m_provider;
    BranchEditor m_editor;
    bool m_storing = false;

    // The controls as branch_dialog.ui places them.
    std::unique_ptr<Ui::TFFilial> m_ui;
    QHash<QLineEdit*, QString> m_bound; // field -> column of filial
    // The CNPJ lookup while it waits for the service, and the form's
    // connection; neither is waited for when the form goes.
    BackgroundJob m_lookup;
    DatabaseSession m_session;
};

} // namespace tarnvik::maintenance
