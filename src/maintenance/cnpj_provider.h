#pragma once
// The public CNPJ services the branch registration can ask for a company's
// data. Each answer is read into the same few fields; a refusal, a CNPJ the
// service does not know, its rate limit or a dead network end in
// CnpjLookupError with a message in Portuguese, and nothing is copied.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <stdexcept>

namespace tarnvik::maintenance {

// In the order of the provider list; the position is the value.
enum class CnpjProvider { Nenhum = 0, BrasilAPI = 1, ReceitaWS = 2, CNPJWS = 3, MinhaReceita = 4 };

constexpr int kCnpjProviderCount = 5;

// "cwsNenhum", "cwsBrasilAPI", "cwsReceitaWS", "cwsCNPJWS", "cwsMinhaReceita".
QStringList cnpjProviderNames();

// The company as a service describes it, every field as text.
struct CompanyData {
    QString razaoSocial;
    QString fantasia;
    QString endereco; // street: its type and name, "RUA DAS FLORES"
    QString numero;   // house number
    QString bairro;
    QString cidade;
    QString uf;
    QString cep;
};

// "RUA" and "DAS FLORES" give "RUA DAS FLORES": the type, one space, the name;
// the name alone when the type is empty or the name already begins with it.
QString streetWithType(const QString& type, const QString& name);

// What the branch's LOGRADOURO receives: the street, one space, the number
// (a number left empty leaves the trailing space).
QString streetLine(const CompanyData& company);

class CnpjLookupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CnpjProviderClient {
  public:
    // Short: the administrator waits in front of a modal form.
    static constexpr int kConnectTimeoutMs = 4000;
    static constexpr int kTotalTimeoutMs = 8000;

    // Each service's address as published, unless the environment names
    // another one (a franchise's own mirror): see environmentVariable().
    CnpjProviderClient();

    // The address a lookup appends the CNPJ to, ending in "/".
    QString baseUrl(CnpjProvider provider) const;
    void setBaseUrl(CnpjProvider provider, const QString& url);
    void setTimeoutsMs(int connectMs, int totalMs);

    // TARNVIK_CNPJ_BRASILAPI_URL, TARNVIK_CNPJ_RECEITAWS_URL,
    // TARNVIK_CNPJ_CNPJWS_URL, TARNVIK_CNPJ_MINHARECEITA_URL; nothing for Nenhum.
    static QString environmentVariable(CnpjProvider provider);
    static QString defaultBaseUrl(CnpjProvider provider);
    // How the messages name the service: "BrasilAPI", "ReceitaWS", ...
    static QString displayName(CnpjProvider provider);

    // Validates `typedCnpj` first (CnpjError, see cnpj_validation.h). With
    // Nenhum no request is made and the answer is empty; otherwise the
    // company's data, or CnpjLookupError.
    std::optional<CompanyData> consulta(CnpjProvider provider, const QString& typedCnpj) const;

  private:
    std::array<QString, kCnpjProviderCount> m_bases;
    int m_connectMs = kConnectTimeoutMs;
    int m_totalMs = kTotalTimeoutMs;
};

} // namespace tarnvik::maintenance
