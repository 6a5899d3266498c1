#pragma once
// TFFilial: the branch registration, opened from the console's "Adicionar
// Filial". Its fields show the branch row; "Buscar CNPJ" starts a new row and
// fills it from a CNPJ service, "Gravar Dados" stores what is pending.
#include "maintenance/background_job.h"
#include "maintenance/branch_editor.h"
#include "maintenance/cnpj_provider.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <QHash>
#include <QSqlDatabase>
#include <memory>

class QLineEdit;

namespace Ui {
class TFFilial;
}

namespace tarnvik::maintenance {

class TFFilial : public QDialog {
    Q_OBJECT
  public:
    TFFilial(QSqlDatabase store, UserDialogs& dialogs, const CnpjProviderClient& provider,
             QWidget* parent = nullptr);
    ~TFFilial() override;

    BranchEditor& editor() { return m_editor; }

  signals:
    // A row of `filial` was stored: whoever holds the Branch record reads it
    // again.
    void branchStored();

  public slots:
    void Button1Click(); // "Buscar CNPJ"
    void Button2Click(); // "Gravar Dados"

    // Refused while a lookup waits for its service.
    void reject() override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void FormCreate();
    void buscaFilial();
    void showRow();
    void setLookingUp(bool lookingUp);

    UserDialogs& m_dialogs;
    const CnpjProviderClient& m_provider;
    BranchEditor m_editor;

    // The controls as branch_dialog.ui places them.
    std::unique_ptr<Ui::TFFilial> m_ui;
    QHash<QLineEdit*, QString> m_bound; // field -> column of filial
    // The CNPJ lookup while it waits for the service. Last, so that it is
    // gone (its thread ended) before anything its ending would touch.
    BackgroundJob m_lookup;
};

} // namespace tarnvik::maintenance
