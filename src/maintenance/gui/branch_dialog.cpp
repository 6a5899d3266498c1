#include "maintenance/gui/branch_dialog.h"

#include "maintenance/cnpj_validation.h"
#include "maintenance/gui/maintenance_look.h"
#include "ports/handler_errors.h"
#include "ui_branch_dialog.h"
#include <QPainter>

namespace tarnvik::maintenance {

TFFilial::TFFilial(QSqlDatabase store, UserDialogs& dialogs, const CnpjProviderClient& provider,
                   QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_provider(provider), m_editor(std::move(store)),
      m_ui(std::make_unique<Ui::TFFilial>()) {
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

    FormCreate();
    reportHandlerErrors(m_dialogs, [this] { m_editor.open(); });
    showRow();
}

TFFilial::~TFFilial() = default;

void TFFilial::FormCreate() {
    QComboBox* providers = m_ui->cbbProvedor;
    providers->clear();
    const QStringList names = cnpjProviderNames();
    for (int position = 0; position < names.size(); ++position)
        providers->addItem(names.at(position), position);
    providers->setCurrentIndex(0);
}

void TFFilial::showRow() {
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it)
        it.key()->setText(m_editor.text(it.value()));
}

void TFFilial::Button1Click() {
    reportHandlerErrors(m_dialogs, [this] {
        if (!m_editor.isOpen())
            m_editor.open();
        const bool settlesChangedRow =
            m_editor.state() != BranchEditor::State::Browse && m_editor.isModified();
        const bool appended = m_editor.append(m_dialogs);
        showRow();
        if (!appended)
            return;
        if (settlesChangedRow)
            emit branchStored();
        buscaFilial();
    });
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
    setLookingUp(true);
    m_lookup.start(
        QString(),
        [client = m_provider, provider, typed, company](const BackgroundJob::Progress&) {
            *company = client.consulta(provider, typed);
        },
        [this, company, typed](std::exception_ptr failure) {
            setLookingUp(false);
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

void TFFilial::setLookingUp(bool lookingUp) {
    m_ui->Button1->setEnabled(!lookingUp);
    m_ui->Button2->setEnabled(!lookingUp);
    if (lookingUp)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TFFilial::Button2Click() {
    reportHandlerErrors(m_dialogs, [this] {
        const bool stored = m_editor.store(m_dialogs);
        showRow();
        if (stored)
            emit branchStored();
    });
}

void TFFilial::reject() {
    if (m_lookup.busy()) {
        m_dialogs.warning(QStringLiteral("Atenção"),
                          QStringLiteral("Aguarde o término da consulta do CNPJ antes de fechar."));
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
