#include "maintenance/gui/branch_dialog.h"

#include "maintenance/gui/form_building.h"
#include "maintenance/gui/maintenance_look.h"
#include "shell/handler_errors.h"
#include <QApplication>
#include <QComboBox>
#include <QPainter>

namespace tarnvik::maintenance {

namespace {

struct BoundField {
    const char* name;
    const char* column;
    const char* label;
    QRect geometry; // of the edit; its label sits above it
};

// Where each bound field sits; the group "Endereço" holds the address.
const BoundField kMainFields[] = {
    {"DBEdit4", "IE", "IE", QRect(16, 170, 180, 26)},
    {"DBEdit1", "RAZAO_SOCIAL", "RAZAO_SOCIAL", QRect(206, 170, 420, 26)},
    {"DBEdit2", "FANTASIA", "FANTASIA", QRect(636, 170, 300, 26)},
    {"DBEdit3", "FRANQUIA", "FRANQUIA", QRect(946, 170, 176, 26)},
};
const BoundField kAddressFields[] = {
    {"DBEdit6", "CEP", "CEP", QRect(12, 44, 130, 26)},
    {"DBEdit7", "UF", "UF", QRect(152, 44, 50, 26)},
    {"DBEdit5", "IBGE", "IBGE", QRect(212, 44, 110, 26)},
    {"DBEdit8", "XMUNICIPIO", "XMUNICIPIO", QRect(332, 44, 250, 26)},
    {"DBEdit9", "LOGRADOURO", "LOGRADOURO", QRect(592, 44, 300, 26)},
    {"DBEdit10", "BAIRRO", "BAIRRO", QRect(902, 44, 192, 26)},
};

} // namespace

TFFilial::TFFilial(QSqlDatabase store, UserDialogs& dialogs, const CnpjProviderClient& provider,
                   QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_provider(provider), m_editor(std::move(store)) {
    setObjectName(QStringLiteral("FFilial"));
    setWindowTitle(QStringLiteral("FFilial"));
    resize(1138, 343);

    // Below the background's top band, where the export dialog has its title.
    placeTitle(this, "Label17", QStringLiteral("Adicionar Filial"),
               QRect(kTitleLeft, kTitleTop, 600, 30));
    placeLabel(this, "LabelCNPJ", QStringLiteral("CNPJ"), QRect(16, 92, 200, 18));
    EditCNPJ = placeEdit(this, "EditCNPJ", QRect(16, 110, 240, 26));
    EditCNPJ->setText(QStringLiteral("EditCNPJ"));
    EditCNPJ->setStyleSheet(QStringLiteral("background: #faebd7;"));
    placeLabel(this, "LabelProvedor", QStringLiteral("Provedor"), QRect(266, 92, 200, 18));
    cbbProvedor = place<QComboBox>(this, "cbbProvedor", QRect(266, 110, 200, 26));
    cbbProvedor->setEditable(true);
    cbbProvedor->setInsertPolicy(QComboBox::NoInsert);
    QPushButton* Button1 =
        placeButton(this, "Button1", QStringLiteral("Buscar CNPJ"), QRect(476, 106, 150, 34));
    QPushButton* Button2 =
        placeButton(this, "Button2", QStringLiteral("Gravar Dados"), QRect(636, 106, 150, 34));

    auto bind = [this](QWidget* parent, const BoundField& f) {
        placeLabel(parent, (QByteArray("Label_") + f.name).constData(),
                   QString::fromLatin1(f.label),
                   f.geometry.translated(0, -20).adjusted(0, 0, 0, -8));
        QLineEdit* edit = placeEdit(parent, f.name, f.geometry);
        m_bound.insert(edit, QString::fromLatin1(f.column));
        // Only what the person types puts the row into editing, not the
        // form showing a row.
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
            reportHandlerErrors(m_dialogs, [&] { m_editor.setText(m_bound.value(edit), text); });
        });
    };
    for (const BoundField& f : kMainFields)
        bind(this, f);
    QGroupBox* endereco =
        placeGroup(this, "GroupBox1", QStringLiteral("Endereço"), QRect(16, 204, 1106, 84));
    for (const BoundField& f : kAddressFields)
        bind(endereco, f);

    connect(Button1, &QPushButton::clicked, this, &TFFilial::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFFilial::Button2Click);

    FormCreate();
    reportHandlerErrors(m_dialogs, [this] { m_editor.open(); });
    showRow();
}

void TFFilial::FormCreate() {
    cbbProvedor->clear();
    const QStringList names = cnpjProviderNames();
    for (int position = 0; position < names.size(); ++position)
        cbbProvedor->addItem(names.at(position), position);
    cbbProvedor->setCurrentIndex(0);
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
    const int index = cbbProvedor->currentIndex();
    // Text typed into the list that names no provider selects none.
    if (index < 0 || cbbProvedor->currentText() != cbbProvedor->itemText(index))
        throw std::runtime_error("Nenhum provedor selecionado na lista \"Provedor\".");
    const auto provider = CnpjProvider(cbbProvedor->itemData(index).toInt());
    const QString typed = EditCNPJ->text();

    std::optional<CompanyData> company;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        company = m_provider.consulta(provider, typed);
    }
    if (!company)
        return;
    m_editor.fill(*company, typed);
    showRow();
}

void TFFilial::Button2Click() {
    reportHandlerErrors(m_dialogs, [this] {
        const bool stored = m_editor.store(m_dialogs);
        showRow();
        if (stored)
            emit branchStored();
    });
}

void TFFilial::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintMaintenanceBackground(painter, rect());
    QDialog::paintEvent(event);
}

} // namespace tarnvik::maintenance
