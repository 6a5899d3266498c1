#include "gui/main_window.h"
#include "data/regional_format.h"
#include "gui/date_edit.h"
#include "gui/permission_dialog.h"
#include "maintenance/gui/console_opening.h"
#include "metrics/status_report.h"
#include "shell/handler_errors.h"
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <utility>

// The pictures live in this static library's resources, which a static
// library must register itself (outside any namespace).
static void initPictureResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tarnvik {

namespace {

const QString kNavy = QStringLiteral("#0b1f4d");

// Every control is placed by hand at the position the store staff know, and
// named after its role so that tests find it.
template <typename W, typename... Args>
W* place(QWidget* parent, const char* name, const QRect& geometry, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    return place<QLabel>(parent, name, geometry, text);
}

QWidget* whitePanel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* p = place<QWidget>(parent, name, geometry);
    p->setAutoFillBackground(true);
    p->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(QLatin1String(name)));
    return p;
}

QGroupBox* group(QWidget* parent, const char* name, const QString& title, const QRect& geometry) {
    return place<QGroupBox>(parent, name, geometry, title);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    return place<QPushButton>(parent, name, geometry, text);
}

QLineEdit* readOnlyField(QWidget* parent, const char* name, const QRect& geometry) {
    auto* e = place<QLineEdit>(parent, name, geometry);
    e->setReadOnly(true);
    return e;
}

QLabel* picture(QWidget* parent, const char* name, const QString& resource, const QRect& geometry) {
    auto* l = place<QLabel>(parent, name, geometry);
    l->setPixmap(QPixmap(resource));
    l->setScaledContents(true);
    return l;
}

} // namespace

namespace {

class EngineUploadSwitch : public UploadSwitch {
  public:
    explicit EngineUploadSwitch(Engine& engine) : m_engine(engine) {}
    void stopUploads() override { m_engine.stopUploads(); }
    void startUploads() override { m_engine.startUploads(); }

  private:
    Engine& m_engine;
};

} // namespace

TFPrincipal::TFPrincipal(Engine& engine, UserDialogs& dialogs, const Secrets& secrets,
                         QWidget* parent)
    : QMainWindow(parent), m_engine(engine), m_dialogs(dialogs), m_secrets(secrets),
      m_realPermission(std::make_unique<ModalSupervisorPermission>([this] { return m_database; },
                                                                   dialogs, this)),
      m_permission(m_realPermission.get()),
      m_uploads(std::make_unique<EngineUploadSwitch>(engine)) {
    initPictureResources();
    setObjectName(QStringLiteral("FPrincipal"));
    setWindowTitle(QStringLiteral("Tarnvik 1.0.0.1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(904, 548);
    buildPanels();
    wireBoard();
    wireEngine();
}

TFPrincipal::~TFPrincipal() = default;

void TFPrincipal::buildPanels() {
    auto* pnlTransmitindo = new QWidget(this);
    pnlTransmitindo->setObjectName(QStringLiteral("pnlTransmitindo"));
    pnlTransmitindo->setStyleSheet(
        QStringLiteral("#pnlTransmitindo { background: %1; }").arg(kNavy));
    setCentralWidget(pnlTransmitindo);

    // Top panel: branch, commands, re-send, Progress log.
    QWidget* Panel1 = whitePanel(pnlTransmitindo, "Panel1", QRect(17, 8, 869, 427));
    picture(Panel1, "Image5", QStringLiteral(":/pictures/banner.png"), QRect(0, 0, 869, 56));
    picture(Panel1, "Image4", QStringLiteral(":/pictures/decoration.png"), QRect(8, 64, 96, 150));
    label(Panel1, "Label5",
          QStringLiteral("Este Painel Sincroniza com o servidor a cada 3 minutos"),
          QRect(112, 62, 440, 18));
    label(Panel1, "Label7",
          QStringLiteral(
              "Caso queira sincronizar manualmente é so clicar no botão Receber Dados...!"),
          QRect(112, 80, 560, 18));
    label(Panel1, "Label2", QStringLiteral("ID"), QRect(112, 104, 60, 16));
    DBEdit1 = readOnlyField(Panel1, "DBEdit1", QRect(112, 120, 60, 24));
    Label3 = label(Panel1, "Label3", QStringLiteral("FILIAL"), QRect(180, 104, 330, 16));
    DBEdit2 = readOnlyField(Panel1, "DBEdit2", QRect(180, 120, 330, 24));
    label(Panel1, "Label1", QStringLiteral("Ult. Sincronização Completa"),
          QRect(518, 104, 190, 16));
    DBEdit3 = readOnlyField(Panel1, "DBEdit3", QRect(518, 120, 190, 24));

    auto* btnSincronizar =
        button(Panel1, "btnSincronizar", QStringLiteral("Receber Dados"), QRect(720, 62, 140, 36));
    auto* Manutencao =
        button(Panel1, "Manutencao", QStringLiteral("Manutenção"), QRect(720, 104, 140, 40));

    auto* Panel3 = new QWidget(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 222, 420, 44);
    Panel3->setStyleSheet(
        QStringLiteral("#Panel3 { background: black; } #Panel3 QLabel { color: white; }"));
    lblStatusProgresso =
        label(Panel3, "lblStatusProgresso", QStringLiteral("----------"), QRect(0, 2, 420, 18));
    lblStatusProgresso->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(Panel3);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(6, 22, 408, 16);
    ProgressBar1->setValue(0);

    QGroupBox* GroupBox2 =
        group(Panel1, "GroupBox2", QStringLiteral("Reenviar Vendas"), QRect(8, 272, 420, 108));
    DateEdit1 = new DateEdit(GroupBox2);
    DateEdit1->setObjectName(QStringLiteral("DateEdit1"));
    DateEdit1->setGeometry(10, 24, 130, 26);
    DBLookupComboBox1 = new QComboBox(GroupBox2);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setGeometry(148, 24, 262, 26);
    auto* btnEnviarVendas = button(GroupBox2, "btnEnviarVendas", QStringLiteral("Reenviar Vendas"),
                                   QRect(10, 62, 195, 34));
    auto* btnEnviaSangrias = button(GroupBox2, "btnEnviaSangrias",
                                    QStringLiteral("Reenviar Sangrias"), QRect(215, 62, 195, 34));
    auto* BitBtn1 = button(Panel1, "BitBtn1", QStringLiteral("Sair"), QRect(8, 388, 120, 32));
    // The backlog, in the free room beside "Sair", just above the status strip.
    lblPendentes = label(Panel1, "lblPendentes", QString(), QRect(136, 386, 296, 36));
    lblPendentes->setWordWrap(true);
    // This PC's clock against the franchise service's, in the free room
    // under the branch fields; empty while they agree.
    QLabel* lblRelogio = label(Panel1, "lblRelogio", QString(), QRect(112, 150, 320, 36));
    lblRelogio->setWordWrap(true);
    lblRelogio->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));

    memoReceber = new QPlainTextEdit(Panel1);
    memoReceber->setObjectName(QStringLiteral("memoReceber"));
    memoReceber->setGeometry(440, 152, 421, 234);
    memoReceber->setReadOnly(true);
    memoReceber->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoReceber->setStyleSheet(QStringLiteral("background: grey; color: white;"));
    edtErro = new QLineEdit(Panel1);
    edtErro->setObjectName(QStringLiteral("edtErro"));
    edtErro->setGeometry(440, 392, 421, 26);

    // Middle panel: network, countdown, status line.
    QWidget* Panel2 = whitePanel(pnlTransmitindo, "Panel2", QRect(17, 443, 869, 45));
    QGroupBox* rede =
        group(Panel2, "GroupBox1", QStringLiteral("Conexao Rede"), QRect(4, 0, 330, 43));
    lblTypeLan = label(rede, "lblTypeLan", QStringLiteral("-------"), QRect(8, 20, 90, 18));
    lblIP = label(rede, "lblIP", QStringLiteral("0.0.0.0"), QRect(104, 20, 110, 18));
    lbl_internet = label(rede, "lbl_internet", QStringLiteral("---- "), QRect(220, 20, 104, 18));
    QGroupBox* tempo =
        group(Panel2, "GroupBox3", QStringLiteral("Tempo estimado para próxima sincronização:"),
              QRect(340, 0, 300, 43));
    label(tempo, "Label9", QStringLiteral("Sincronizando em:"), QRect(8, 20, 120, 18));
    lblSincronizando_em =
        label(tempo, "lblSincronizando_em", QStringLiteral("00:00:00"), QRect(132, 20, 160, 18));
    Label4 = label(Panel2, "Label4", QStringLiteral("Sincronização"), QRect(648, 14, 216, 20));

    // Bottom panel: terminal role and database path.
    QWidget* Panel4 = whitePanel(pnlTransmitindo, "Panel4", QRect(17, 496, 869, 42));
    QGroupBox* tipo =
        group(Panel4, "GroupBox4", QStringLiteral("Tipo Terminal"), QRect(4, 0, 200, 40));
    Label10 = label(tipo, "Label10", QStringLiteral("-------"), QRect(8, 19, 184, 18));
    QGroupBox* patch =
        group(Panel4, "GroupBox5", QStringLiteral("Patch DB:"), QRect(210, 0, 654, 40));
    Label11 = label(patch, "Label11", QStringLiteral("-------"), QRect(8, 19, 638, 18));

    connect(btnSincronizar, &QPushButton::clicked, this, &TFPrincipal::btnSincronizarClick);
    connect(Manutencao, &QPushButton::clicked, this, &TFPrincipal::ManutencaoClick);
    connect(btnEnviarVendas, &QPushButton::clicked, this, &TFPrincipal::btnEnviarVendasClick);
    connect(btnEnviaSangrias, &QPushButton::clicked, this, &TFPrincipal::btnEnviaSangriasClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFPrincipal::BitBtn1Click);
    connect(DateEdit1, &DateEdit::exited, this, &TFPrincipal::DateEdit1Exit);
}

void TFPrincipal::wireBoard() {
    // Emitted on the engine's thread: every connection below is queued, and
    // the window shows the changes in the order the engine made them.
    ProgressBoard& board = m_engine.board();
    connect(&board, &ProgressBoard::logAppended, this,
            [this](const QString& line) { memoReceber->appendPlainText(line); });
    connect(&board, &ProgressBoard::logReset, this, [this](const QStringList& lines) {
        memoReceber->setPlainText(lines.join(QLatin1Char('\n')));
    });
    connect(&board, &ProgressBoard::statusChanged, this, [this](const QString& text, bool red) {
        Label4->setText(text);
        Label4->setStyleSheet(red ? QStringLiteral("color: red;") : QString());
    });
    // A long reason shows from its start: what to fix comes first, the
    // library's own text after it.
    connect(&board, &ProgressBoard::errorChanged, this, [this](const QString& text) {
        edtErro->setText(text);
        edtErro->setCursorPosition(0);
    });
    connect(&board, &ProgressBoard::countdownChanged, lblSincronizando_em, &QLabel::setText);
    connect(&board, &ProgressBoard::networkChanged, this,
            [this](const QString& ip, const QString& type) {
                lblIP->setText(ip);
                lblTypeLan->setText(type);
            });
    connect(&board, &ProgressBoard::internetChanged, this,
            [this](const QString& text, ProgressBoard::Tone tone, const QString& detail) {
                lbl_internet->setText(text);
                lbl_internet->setToolTip(detail);
                lbl_internet->setStyleSheet(
                    tone == ProgressBoard::Tone::Green ? QStringLiteral("color: green;")
                    : tone == ProgressBoard::Tone::Red ? QStringLiteral("color: red;")
                                                       : QString());
            });
    connect(&board, &ProgressBoard::branchCaptionChanged, Label3, &QLabel::setText);
    connect(&board, &ProgressBoard::backlogChanged, this, [this](const QString& text, bool stale) {
        lblPendentes->setText(text);
        lblPendentes->setStyleSheet(
            stale ? QStringLiteral("background: #ffe4e1; color: #b00000; font-weight: bold;")
                  : QString());
    });
    connect(&board, &ProgressBoard::clockOffsetChanged,
            findChild<QLabel*>(QStringLiteral("lblRelogio")),
            [label = findChild<QLabel*>(QStringLiteral("lblRelogio"))](qint64 seconds) {
                label->setText(clockOffsetText(seconds));
            });
    connect(&board, &ProgressBoard::progressChanged, this,
            [this](const QString& text, int minimum, int maximum, int value) {
                lblStatusProgresso->setText(text);
                ProgressBar1->setRange(minimum, maximum);
                ProgressBar1->setValue(value);
            });
}

void TFPrincipal::wireEngine() {
    connect(&m_engine, &Engine::started, this, &TFPrincipal::showStart);
    connect(&m_engine, &Engine::branchShown, this, &TFPrincipal::showBranch);
    connect(&m_engine, &Engine::operatorsListed, this, &TFPrincipal::showOperators);
    connect(&m_engine, &Engine::messageWanted, this, &TFPrincipal::showMessage);
    connect(&m_engine, &Engine::permissionWanted, this, &TFPrincipal::askPermission);
}

void TFPrincipal::showStart(const StartView& view) {
    m_database = view.database;
    Label10->setText(view.roleLabel);
    Label11->setText(view.pathLabel);
    m_started = true;
}

void TFPrincipal::showBranch(const BranchView& branch) {
    DBEdit1->setText(branch.id);
    DBEdit2->setText(branch.razaoSocial);
    DBEdit3->setText(branch.sincronizadoEm.isValid()
                         ? RegionalFormat::current().formatDate(branch.sincronizadoEm)
                         : QString());
}

// A box shown while another is open waits for it to close: boxes never stack.
// The engine does not wait for any of them.
void TFPrincipal::showMessage(UserDialogs::Icon icon, const QString& caption, const QString& text) {
    m_messages.push_back({icon, caption, text});
    if (m_showingMessages)
        return;
    m_showingMessages = true;
    while (!m_messages.empty()) {
        const PendingMessage next = m_messages.front();
        m_messages.pop_front();
        handle([&] { m_dialogs.message(next.icon, next.caption, next.text); });
    }
    m_showingMessages = false;
}

void TFPrincipal::askPermission(int ticket) {
    m_permission->request(
        [this, ticket](bool granted) { m_engine.answerPermission(ticket, granted); });
}

void TFPrincipal::btnSincronizarClick() {
    m_engine.receive();
}

ResendRequest TFPrincipal::resendRequest() const {
    ResendRequest request;
    request.dateText = DateEdit1->text();
    request.date = DateEdit1->date();
    if (DBLookupComboBox1->currentIndex() >= 0) {
        request.operatorId = DBLookupComboBox1->currentData().toInt();
        request.operatorName = DBLookupComboBox1->currentText();
    }
    return request;
}

void TFPrincipal::btnEnviarVendasClick() {
    m_engine.resendSales(resendRequest());
}

void TFPrincipal::btnEnviaSangriasClick() {
    m_engine.resendWithdrawals(resendRequest());
}

void TFPrincipal::ManutencaoClick() {
    handle([this] {
        maintenance::openMaintenanceConsole(this,
                                            {m_database, *m_uploads, m_dialogs, m_exportRequest,
                                             [this] { m_engine.readBranchAgain(); }},
                                            m_secrets);
    });
}

void TFPrincipal::BitBtn1Click() {
    close();
}

// The list follows the date: refilled only when the date's text changed,
// with nobody chosen then, so the operator a supervisor picked stays picked
// however often the field gains and loses the focus.
void TFPrincipal::DateEdit1Exit() {
    const QString dateText = DateEdit1->text();
    if (dateText == m_listedDateText)
        return;
    m_listedDateText = dateText;
    DBLookupComboBox1->clear();
    m_engine.listOperators(DateEdit1->date());
}

void TFPrincipal::showOperators(const QDate& date, const QList<OperatorEntry>& operators) {
    // An answer for a date the field no longer shows is old news.
    if (date != DateEdit1->date())
        return;
    DBLookupComboBox1->clear();
    for (const OperatorEntry& op : operators)
        DBLookupComboBox1->addItem(op.operadorNome, op.operadorId);
    DBLookupComboBox1->setCurrentIndex(-1);
}

template <typename Work> void TFPrincipal::handle(Work&& work) {
    reportHandlerErrors(m_dialogs, std::forward<Work>(work));
}

} // namespace tarnvik
