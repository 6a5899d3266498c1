#include "maintenance/gui/branch_dialog.h"

#include "data/closing.h"
#include "maintenance/cnpj_validation.h"
#include "maintenance/gui/maintenance_look.h"
#include "ports/handler_errors.h"
#include "ui_branch_dialog.h"
#include <QPainter>

namespace tarnvik::maintenance {

TFFilial::TFFilial(const AttachmentParameters& where, UserDialogs& dialogs,
                   const CnpjProviderClient& provider, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_provider(provider),
      m_ui(std::make_unique<Ui::TFFilial>()), m_session(where) {
    m_ui->setupUi(this);

    // The column of filial each field shows and edits.
    const std::pair<QLineEdit*, const char*> bound[] = {
        {m_ui->DBEdit4, "IE"},       {m_ui->DBEdit1, "RAZAO_SOCIAL"}, {m_ui->DBEdit2, "FANTASIA"},
        {m_ui->DBEdit3, "FRANQUIA"}, {m_ui->DBEdit6, "CEP"},          {m_ui->DBEdit7, "UF"},
        {m_ui->DBEdit5, "IBGE"},     {m_ui->DBEdit8, "XMUNICIPIO"},   {m_ui->DBEdit9, "LOGRADOURO"},
        {m_ui->DBEdit10, "BAIRRO"},
    };
    for (const auto& [edit, column] : bound) {
        m_bound.insert(edit, QString::fromLatin1(column));
        // Only what the person types puts the row into editing, not the
        // form showing a row.
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
            reportHandlerErrors(m_dialogs, [&] { m_editor.setText(m_bound.value(edit), text); });
        });
    }

    connect(m_ui->Button1, &QPushButton::clicked, this, &TFFilial::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TFFilial::Button2Click);
    connect(&m_session, &DatabaseSession::busyChanged, this, [this] { showWaiting(); });
    connect(&m_lookup, &BackgroundJob::started, this, [this] { showWaiting(); });
    connect(&m_lookup, &BackgroundJob::finished, this, [this] { showWaiting(); });

    FormCreate();
    showRow();
    openThen({});
}

TFFilial::~TFFilial() = default;

void TFFilial::FormCreate() {
    QComboBox* providers = m_ui->cbbProvedor;
    providers->clear();
    const QStringList names = cnpjProviderNames();
    for (int position = 0; position < names.size(); ++position)
        providers->addItem(names.at(position), position);
    // Position 0 is CnpjProvider::Nenhum, so no service is asked until the person chooses one.
    providers->setCurrentIndex(0);
}

void TFFilial::showRow() {
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it)
        it.key()->setText(m_editor.text(it.value()));
}

void TFFilial::openThen(std::function<void()> then) {
    auto row = std::make_shared<BranchEditor::Row>();
    m_session.run([row](SessionLink& link) { *row = BranchEditor::readRow(link.db()); },
                  [this, row, then = std::move(then)](std::exception_ptr failure) {
                      reportHandlerErrors(m_dialogs, [&] {
                          if (failure)
                              std::rethrow_exception(failure);
                          m_editor.opened(*row);
                          showRow();
                          if (then)
                              then();
                      });
                  });
}

void TFFilial::storeThen(std::function<void()> then) {
    const BranchEditor::Pending what = m_editor.pending();
    if (what.state == BranchEditor::State::Browse)
        throw BranchEditError("Não há filial em edição ou inclusão para gravar.");
    auto check = std::make_shared<BranchEditor::StoreCheck>();
    m_session.run(
        [what, check](SessionLink& link) { *check = BranchEditor::checkStore(link.db(), what); },
        [this, what, check, then = std::move(then)](std::exception_ptr failure) {
            reportHandlerErrors(m_dialogs, [&] {
                if (failure)
                    std::rethrow_exception(failure);
                if (!m_editor.confirmStore(m_dialogs, *check))
                    return; // the row stays pending
                auto key = std::make_shared<QString>();
                m_storing = true;
                m_session.run(
                    [what, key](SessionLink& link) {
                        *key = BranchEditor::writePending(link.db(), what);
                    },
                    [this, what, key, then](std::exception_ptr failed) {
                        m_storing = false;
                        reportHandlerErrors(m_dialogs, [&] {
                            if (failed)
                                std::rethrow_exception(failed);
                            m_editor.stored(what, *key);
                            showRow();
                            emit branchStored();
                            if (then)
                                then();
                        });
                    });
            });
        });
}

void TFFilial::Button1Click() {
    reportHandlerErrors(m_dialogs, [this] {
        if (!m_editor.isOpen()) {
            openThen([this] { appendAndLookUp(); });
            return;
        }
        appendAndLookUp();
    });
}

void TFFilial::appendAndLookUp() {
    // A pending row that was changed is stored first; an untouched one is
    // dropped.
    if (m_editor.state() != BranchEditor::State::Browse && m_editor.isModified()) {
        storeThen([this] { reportHandlerErrors(m_dialogs, [this] { appendAndLookUp(); }); });
        return;
    }
    m_editor.append(m_dialogs); // nothing to store: never asks
    showRow();
    buscaFilial();
}

void TFFilial::buscaFilial() {
    const QComboBox* providers = m_ui->cbbProvedor;
    const int index = providers->currentIndex();
    // Text typed into the list that names no provider selects none.
    if (index < 0 || providers->currentText() != providers->itemText(index))
        throw std::runtime_error("Nenhum provedor selecionado na lista \"Provedor\".");
    const auto provider = CnpjProvider(providers->itemData(index).toInt());
    const QString typed = m_ui->EditCNPJ->text();
    // A CNPJ that cannot be one is refused at once; with no provider chosen
    // nothing is asked. Only the service's answer is waited for, away from
    // the window (up to the lookup's time-outs): the form says it is busy
    // and takes no click meanwhile.
    validatedCnpj(typed);
    if (provider == CnpjProvider::Nenhum)
        return;
    auto company = std::make_shared<std::optional<CompanyData>>();
    m_lookup.start(
        QStringLiteral("Consultando o CNPJ..."),
        [client = m_provider, provider, typed, company](const BackgroundJob::Progress&) {
            *company = client.consulta(provider, typed);
        },
        [this, company, typed](std::exception_ptr failure) {
            reportHandlerErrors(m_dialogs, [&] {
                if (failure)
                    std::rethrow_exception(failure);
                if (!*company)
                    return;
                m_editor.fill(**company, typed);
                showRow();
            });
        });
}

void TFFilial::showWaiting() {
    const bool lookingUp = m_lookup.busy();
    const bool reading = m_session.busy();
    m_ui->lblAndamento->setText(lookingUp ? QStringLiteral("Consultando o CNPJ...")
                                : reading ? QStringLiteral("Aguardando o banco de dados...")
                                          : QString());
    const bool idle = !lookingUp && !reading;
    m_ui->Button1->setEnabled(idle);
    m_ui->Button2->setEnabled(idle);
    // What is typed meanwhile would be lost to the row being stored.
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it)
        it.key()->setReadOnly(!idle);
    if (idle)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
}

void TFFilial::Button2Click() {
    reportHandlerErrors(m_dialogs, [this] { storeThen({}); });
}

void TFFilial::reject() {
    if (!closing() && m_lookup.busy()) {
        m_dialogs.warning(QStringLiteral("Atenção"),
                          QStringLiteral("Aguarde o término da consulta do CNPJ antes de fechar."));
        return;
    }
    if (!closing() && m_storing) {
        m_dialogs.warning(QStringLiteral("Atenção"),
                          QStringLiteral("Aguarde o término da gravação da filial antes de "
                                         "fechar."));
        return;
    }
    QDialog::reject();
}

void TFFilial::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

} // namespace tarnvik::maintenance
