#include "gui/main_window.h"
#include "agent/link_watchdog.h"
#include "data/regional_format.h"
#include "gui/date_edit.h"
#include "gui/permission_dialog.h"
#include "maintenance/gui/console_opening.h"
#include "metrics/status_report.h"
#include "ports/handler_errors.h"
#include "ui_main_window.h"
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>

// The pictures live in this static library's resources, which a static
// library must register itself (outside any namespace).
static void initPictureResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tarnvik {

namespace {

// Lets the maintenance console stop and start the uploads without knowing the engine. Both calls
// only queue a command, so a return from stopUploads() does not mean that the uploads have already
// stopped.
class EngineUploadSwitch : public UploadSwitch {
  public:
    explicit EngineUploadSwitch(Engine& engine) : m_engine(engine) {}
    void stopUploads() override { m_engine.stopUploads(); }
    void startUploads() override { m_engine.startUploads(); }

  private:
    Engine& m_engine;
};

// A window of `size` centred on the screen's free area (panels and docks
// left out). On a screen smaller than the window it starts at the area's
// corner instead of spilling over both edges.
QRect centredOn(const QRect& area, const QSize& size) {
    const int x = area.x() + std::max(0, (area.width() - size.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - size.height()) / 2);
    return {QPoint(x, y), size};
}

} // namespace

TFPrincipal::TFPrincipal(Engine& engine, UserDialogs& dialogs, const Secrets& secrets,
                         QWidget* parent)
    : QMainWindow(parent), m_engine(engine), m_dialogs(dialogs), m_secrets(secrets),
      m_realPermission(std::make_unique<ModalSupervisorPermission>(
          [this] { return m_database; }, engine.sharedLinkWatch(), dialogs, this)),
      m_permission(m_realPermission.get()), m_uploads(std::make_unique<EngineUploadSwitch>(engine)),
      m_ui(std::make_unique<Ui::TFPrincipal>()) {
    // The form's pictures come from the resources: registered first.
    initPictureResources();
    // No maximise box: Designer has no say on window flags.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_ui->setupUi(this);
    // The store has always seen it open in the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(centredOn(screen->availableGeometry(), size()));
    wireButtons();
    wireBoard();
    wireEngine();
}

// Defined here, where ui_main_window.h makes Ui::TFPrincipal a complete type: the unique_ptr needs
// that to delete it.
TFPrincipal::~TFPrincipal() = default;

void TFPrincipal::wireButtons() {
    connect(m_ui->btnSincronizar, &QPushButton::clicked, this, &TFPrincipal::btnSincronizarClick);
    connect(m_ui->Manutencao, &QPushButton::clicked, this, &TFPrincipal::ManutencaoClick);
    connect(m_ui->btnEnviarVendas, &QPushButton::clicked, this, &TFPrincipal::btnEnviarVendasClick);
    connect(m_ui->btnEnviaSangrias, &QPushButton::clicked, this,
            &TFPrincipal::btnEnviaSangriasClick);
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, &TFPrincipal::BitBtn1Click);
    connect(m_ui->DateEdit1, &DateEdit::exited, this, &TFPrincipal::DateEdit1Exit);
}

void TFPrincipal::wireBoard() {
    // Emitted on the engine's thread: every connection below is queued, and
    // the window shows the changes in the order the engine made them.
    ProgressBoard& board = m_engine.board();
    m_statusText = m_ui->Label4->text();
    connect(&board, &ProgressBoard::logAppended, this,
            [this](const QString& line) { m_ui->memoReceber->appendPlainText(line); });
    connect(&board, &ProgressBoard::logReset, this, [this](const QStringList& lines) {
        m_ui->memoReceber->setPlainText(lines.join(QLatin1Char('\n')));
    });
    connect(&board, &ProgressBoard::statusChanged, this, [this](const QString& text, bool red) {
        m_statusText = text;
        m_statusRed = red;
        showStatus();
    });
    // The engine cannot say it is stuck while it is: the window looks at the
    // engine's step clock by its own timer, which never waits for it.
    m_databaseWaitTimer = new QTimer(this);
    m_databaseWaitTimer->setInterval(500);
    connect(m_databaseWaitTimer, &QTimer::timeout, this, &TFPrincipal::lookAtDatabaseWait);
    m_databaseWaitTimer->start();
    // A long reason shows from its start: what to fix comes first, the
    // library's own text after it.
    connect(&board, &ProgressBoard::errorChanged, this, [this](const QString& text) {
        m_ui->edtErro->setText(text);
        m_ui->edtErro->setCursorPosition(0);
    });
    m_countdownText = m_ui->lblSincronizando_em->text();
    connect(&board, &ProgressBoard::countdownChanged, this, [this](const QString& text) {
        m_countdownText = text;
        showCountdown();
    });
    connect(&board, &ProgressBoard::networkChanged, this,
            [this](const QString& ip, const QString& type) {
                m_ui->lblIP->setText(ip);
                m_ui->lblTypeLan->setText(type);
            });
    connect(&board, &ProgressBoard::internetChanged, this,
            [this](const QString& text, ProgressBoard::Tone tone, const QString& detail) {
                m_ui->lbl_internet->setText(text);
                m_ui->lbl_internet->setToolTip(detail);
                m_ui->lbl_internet->setStyleSheet(
                    tone == ProgressBoard::Tone::Green ? QStringLiteral("color: green;")
                    : tone == ProgressBoard::Tone::Red ? QStringLiteral("color: red;")
                                                       : QString());
            });
    connect(&board, &ProgressBoard::branchCaptionChanged, m_ui->Label3, &QLabel::setText);
    connect(&board, &ProgressBoard::backlogChanged, this, [this](const QString& text, bool stale) {
        m_ui->lblPendentes->setText(text);
        m_ui->lblPendentes->setStyleSheet(
            stale ? QStringLiteral("background: #ffe4e1; color: #b00000; font-weight: bold;")
                  : QString());
    });
    connect(&board, &ProgressBoard::clockOffsetChanged, this,
            [this](qint64 seconds) { m_ui->lblRelogio->setText(clockOffsetText(seconds)); });
    // No second run from a click while one runs: the button comes back
    // when the run has ended (the engine refuses a click that comes first).
    connect(&board, &ProgressBoard::receivingChanged, this,
            [this](bool receiving) { m_ui->btnSincronizar->setEnabled(!receiving); });
    connect(&board, &ProgressBoard::progressChanged, this,
            [this](const QString& text, int minimum, int maximum, int value) {
                m_ui->lblStatusProgresso->setText(text);
                m_ui->ProgressBar1->setRange(minimum, maximum);
                m_ui->ProgressBar1->setValue(value);
            });
}

void TFPrincipal::wireEngine() {
    connect(&m_engine, &Engine::started, this, &TFPrincipal::showStart);
    connect(&m_engine, &Engine::branchShown, this, &TFPrincipal::showBranch);
    connect(&m_engine, &Engine::operatorsListed, this, &TFPrincipal::showOperators);
    connect(&m_engine, &Engine::messageWanted, this, &TFPrincipal::showMessage);
    connect(&m_engine, &Engine::permissionWanted, this, &TFPrincipal::askPermission);
    // The hourglass over the window while the engine probes the service;
    // the window goes on answering meanwhile.
    connect(&m_engine, &Engine::busyCursorWanted, this, [this](bool busy) {
        if (busy)
            setCursor(Qt::WaitCursor);
        else
            unsetCursor();
    });
}

void TFPrincipal::lookAtDatabaseWait() {
    const qint64 waitedMs = m_engine.linkWatch().waitingMs();
    const qint64 seconds = waitedMs >= LinkWatchdog::kShowAfterMs ? waitedMs / 1000 : 0;
    if (seconds == m_databaseWaitSeconds)
        return;
    m_databaseWaitSeconds = seconds;
    showStatus();
    showCountdown();
}

// The engine counts down between its steps; while one waits for the
// database the count stands, and the label says why instead of a number
// that does not move.
void TFPrincipal::showCountdown() {
    m_ui->lblSincronizando_em->setText(m_databaseWaitSeconds > 0 ? kCountdownWaitingText
                                                                 : m_countdownText);
}

void TFPrincipal::showStatus() {
    const bool waiting = m_databaseWaitSeconds > 0;
    m_ui->Label4->setText(
        waiting ? QStringLiteral("Aguardando o banco de dados há %1 s").arg(m_databaseWaitSeconds)
                : m_statusText);
    m_ui->Label4->setStyleSheet(waiting || m_statusRed ? QStringLiteral("color: red;") : QString());
}

// Until this runs, m_database holds no parameters from the engine.
void TFPrincipal::showStart(const StartView& view) {
    m_database = view.database;
    m_ui->Label10->setText(view.roleLabel);
    m_ui->Label11->setText(view.pathLabel);
    m_started = true;
}

// A missing synchronisation date leaves its field empty instead of formatting an invalid date.
void TFPrincipal::showBranch(const BranchView& branch) {
    m_ui->DBEdit1->setText(branch.id);
    m_ui->DBEdit2->setText(branch.razaoSocial);
    m_ui->DBEdit3->setText(branch.sincronizadoEm.isValid()
                               ? RegionalFormat::current().formatDate(branch.sincronizadoEm)
                               : QString());
}

// A box shown while another is open waits for it to close: boxes never stack.
// The engine does not wait for any of them.
void TFPrincipal::showMessage(UserDialogs::Icon icon, const QString& caption, const QString& text) {
    // If an open box's event loop delivers another message, this method is entered again: that
    // call only adds to the queue and returns, and the outermost call shows it. With A open and B
    // and C arriving, the loop goes on to B, then C, in the order they came.
    m_messages.push_back({icon, caption, text});
    if (m_showingMessages)
        return;
    m_showingMessages = true;
    while (!m_messages.empty()) {
        // Copied and removed before it is shown: a reference would dangle after pop_front(), and
        // the queue may grow while the box is open.
        const PendingMessage next = m_messages.front();
        m_messages.pop_front();
        handle([&] { m_dialogs.message(next.icon, next.caption, next.text); });
    }
    m_showingMessages = false;
}

// The ticket travels inside the callback, so the answer reaches the command that asked for it.
// Until the callback is called that command stays suspended, while the engine's loop can take
// other work.
void TFPrincipal::askPermission(int ticket) {
    m_permission->request(
        [this, ticket](bool granted) { m_engine.answerPermission(ticket, granted); });
}

// A click while a receive run runs or waits to run is ignored: runs never
// overlap, and never come twice from one wish.
void TFPrincipal::btnSincronizarClick() {
    m_engine.receive();
}

// Takes the fields as they stand at the click. Nothing is checked here: "31/02/2024" goes out as
// that text together with an invalid date. With no operator chosen (index -1), the operator's
// fields keep the defaults of ResendRequest.
ResendRequest TFPrincipal::resendRequest() const {
    ResendRequest request;
    request.dateText = m_ui->DateEdit1->text();
    request.date = m_ui->DateEdit1->date();
    if (m_ui->DBLookupComboBox1->currentIndex() >= 0) {
        request.operatorId = m_ui->DBLookupComboBox1->currentData().toInt();
        request.operatorName = m_ui->DBLookupComboBox1->currentText();
    }
    return request;
}

// A second re-send before the first has ended is refused at once, before
// any question or row: the supervisor is asked once per re-send.
void TFPrincipal::btnEnviarVendasClick() {
    if (!m_engine.resendSales(resendRequest()))
        handle([this] { m_dialogs.information(kAttentionCaption, kResendUnderWay); });
}

void TFPrincipal::btnEnviaSangriasClick() {
    if (!m_engine.resendWithdrawals(resendRequest()))
        handle([this] { m_dialogs.information(kAttentionCaption, kResendUnderWay); });
}

void TFPrincipal::ManutencaoClick() {
    handle([this] {
        // The last function in the braces closes a circle: when the console calls it, the engine
        // reads the Branch record again and its branchShown signal brings the new values to
        // showBranch().
        maintenance::openMaintenanceConsole(this,
                                            {m_database, *m_uploads, m_dialogs, m_exportRequest,
                                             [this] { m_engine.readBranchAgain(); }},
                                            m_secrets);
    });
}

void TFPrincipal::BitBtn1Click() {
    close();
}

// The list is read again at every exit, so an operator whose first sale of
// the day came after the field was left is listed at the next exit. A new
// date empties it at once (nobody chosen); the same date keeps the operator
// chosen while he is still listed (showOperators).
void TFPrincipal::DateEdit1Exit() {
    const QString dateText = m_ui->DateEdit1->text();
    if (dateText != m_listedDateText) {
        m_listedDateText = dateText;
        m_ui->DBLookupComboBox1->clear();
    }
    m_engine.listOperators(m_ui->DateEdit1->date());
}

void TFPrincipal::showOperators(const QDate& date, const QList<OperatorEntry>& operators) {
    // An answer for a date the field no longer shows is old news.
    if (date != m_ui->DateEdit1->date())
        return;
    QComboBox* combo = m_ui->DBLookupComboBox1;
    const QVariant chosen = combo->currentIndex() >= 0 ? combo->currentData() : QVariant();
    combo->clear();
    for (const OperatorEntry& op : operators)
        combo->addItem(op.operadorNome, op.operadorId);
    combo->setCurrentIndex(chosen.isValid() ? combo->findData(chosen) : -1);
}

// Gives showMessage() and ManutencaoClick() one way to report errors, through the window's own
// dialogs. As the template's body is in this source file, a call from another source file would
// not link.
template <typename Work> void TFPrincipal::handle(Work&& work) {
    reportHandlerErrors(m_dialogs, std::forward<Work>(work));
}

} // namespace tarnvik
