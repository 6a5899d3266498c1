#pragma once
// TFPrincipal, the only window a store user sees. It shows what the engine
// publishes (branch, role, database path, network state, countdown, Progress
// log, backlog) and sends the engine the commands of its buttons; it decides
// nothing and waits for nothing itself. Boxes the engine wants shown are
// shown one after the other while the engine goes on. Its controls live in
// main_window.ui; the class only wires them and fills what changes at run
// time.
#include "agent/resend_steps.h"
#include "agent/start_steps.h"
#include "agent/supervisor_permission.h"
#include "engine/engine.h"
#include "maintenance/export_request.h"
#include "ports/upload_switch.h"
#include "ports/user_dialogs.h"
#include "station/secrets.h"
#include <QMainWindow>
#include <QTimer>
#include <deque>
#include <memory>

namespace Ui {
class TFPrincipal;
}

namespace tarnvik {

// The countdown label while a database step waits: the count stands.
inline const QString kCountdownWaitingText = QStringLiteral("Aguardando banco");

class TFPrincipal : public QMainWindow {
    Q_OBJECT
  public:
    TFPrincipal(Engine& engine, UserDialogs& dialogs, const Secrets& secrets,
                QWidget* parent = nullptr);
    ~TFPrincipal() override;

    // The engine's start steps have run and their labels are shown.
    bool startStepsDone() const { return m_started; }

    // Who approves the re-sends: the real permission dialog, unless a test
    // answers in its place.
    void setSupervisorPermission(SupervisorPermission& permission) { m_permission = &permission; }

  public slots:
    void btnSincronizarClick();
    void btnEnviarVendasClick();
    void btnEnviaSangriasClick();
    void ManutencaoClick();
    void BitBtn1Click();
    void DateEdit1Exit();

  private:
    void wireButtons();
    void wireBoard();
    void wireEngine();
    void showStart(const StartView& view);
    void showBranch(const BranchView& branch);
    void showOperators(const QDate& date, const QList<OperatorEntry>& operators);
    void showMessage(UserDialogs::Icon icon, const QString& caption, const QString& text);
    void askPermission(int ticket);
    // The status line: the engine's last status, or how long it has been
    // waiting for the database when that is more than a few seconds.
    void showStatus();
    void lookAtDatabaseWait();
    void showCountdown();
    // The re-send panel as it stands: date field and chosen operator.
    ResendRequest resendRequest() const;
    // Runs a handler's work; an error is shown, never thrown out of the slot.
    template <typename Work> void handle(Work&& work);

    Engine& m_engine;
    UserDialogs& m_dialogs;
    Secrets m_secrets;
    // The console's export choices, kept for the whole run.
    maintenance::ExportRequest m_exportRequest;
    std::unique_ptr<SupervisorPermission> m_realPermission;
    SupervisorPermission* m_permission;
    // "Parar Servidor" and "Iniciar Servidor" as commands to the engine.
    std::unique_ptr<UploadSwitch> m_uploads;
    AttachmentParameters m_database;
    bool m_started = false;
    // Boxes the engine asked for, shown one at a time.
    struct PendingMessage {
        UserDialogs::Icon icon;
        QString caption;
        QString text;
    };
    std::deque<PendingMessage> m_messages;
    bool m_showingMessages = false;
    // The engine's last status line, and the database wait shown over it.
    QString m_statusText;
    bool m_statusRed = false;
    qint64 m_databaseWaitSeconds = 0;
    // The engine's last countdown text, shown unless a step waits.
    QString m_countdownText;
    QTimer* m_databaseWaitTimer = nullptr;
    // The date whose operators the list shows.
    QString m_listedDateText;

    std::unique_ptr<Ui::TFPrincipal> m_ui;
};

} // namespace tarnvik
