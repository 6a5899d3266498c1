#pragma once
// TFPrincipal, the only window a store user sees. It shows the AgentContext
// (branch, role, database path, network state, countdown, Progress log) and
// wires the timers and buttons to the logic; it decides nothing itself.
#include "agent/agent_context.h"
#include "agent/resend_steps.h"
#include "agent/start_steps.h"
#include "agent/supervisor_permission.h"
#include "maintenance/export_request.h"
#include <QMainWindow>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tarnvik {

class DateEdit;

class TFPrincipal : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFPrincipal(AgentContext& ctx, QWidget* parent = nullptr);

    // The start steps; run once, right after the window is first shown.
    void FormShow();
    bool startStepsDone() const { return m_started; }

    AgentContext& context() { return m_ctx; }

    // Who approves the re-sends: the real permission dialog, unless a test
    // answers in its place.
    void setSupervisorPermission(SupervisorPermission& permission) { m_permission = &permission; }

  public slots:
    void TM_SincronizaEnviaTimer();
    void TM_ContagemRegressivaTimer();
    void btnSincronizarClick();
    void btnEnviarVendasClick();
    void btnEnviaSangriasClick();
    void ManutencaoClick();
    void BitBtn1Click();
    void DateEdit1Exit();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildPanels();
    void wireBoard();
    void showBranch();
    void repaintNow(QWidget* w);
    // The re-send panel as it stands: date field and chosen operator.
    ResendRequest resendRequest() const;
    // Runs a handler's work; an error is shown, never thrown out of the slot.
    template <typename Work> void handle(Work&& work);

    AgentContext& m_ctx;
    // The console's export choices, kept for the whole run.
    maintenance::ExportRequest m_exportRequest;
    std::unique_ptr<SupervisorPermission> m_realPermission;
    SupervisorPermission* m_permission;
    bool m_started = false;
    bool m_startQueued = false;

    QLineEdit* DBEdit1 = nullptr;
    QLineEdit* DBEdit2 = nullptr;
    QLineEdit* DBEdit3 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* lblTypeLan = nullptr;
    QLabel* lblIP = nullptr;
    QLabel* lbl_internet = nullptr;
    QLabel* lblSincronizando_em = nullptr;
    QLabel* lblStatusProgresso = nullptr;
    QLabel* lblPendentes = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPlainTextEdit* memoReceber = nullptr;
    QLineEdit* edtErro = nullptr;
    DateEdit* DateEdit1 = nullptr;
    QComboBox* DBLookupComboBox1 = nullptr;
};

} // namespace tarnvik
