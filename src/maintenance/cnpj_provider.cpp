/*
 * Looks a company up by CNPJ at one of four public web services and brings their differing JSON
 * answers into one CompanyData. consulta() passes the typed number through validatedCnpj(),
 * appends it to the service's base address, turns failed requests and refusals into
 * CnpjLookupError, and then picks the reader that knows the service's field names. The base
 * addresses are settled in the constructor, from the environment or the built-in defaults, and
 * setBaseUrl() can replace them later.
 */
#include "maintenance/cnpj_provider.h"

#include "maintenance/cnpj_validation.h"
#include "web/json_value.h"
#include "web/web_channel.h"

namespace tarnvik::maintenance {

namespace {

// The enumerator's value is the place in m_bases. The constructor counts from 0 to
// kCnpjProviderCount - 1, so the enumerators have to stay consecutive from 0.
int indexOf(CnpjProvider provider) {
    return int(provider);
}

// consulta() joins address and number with nothing between them. An empty address stays empty
// instead of becoming "/".
QString withSlash(QString url) {
    if (!url.isEmpty() && !url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

// The value text of a member, where null, an object or an array, or a member
// the service left out, all read as empty.
QString textOf(const JsonValue* v) {
    if (!v || v->isNull() || v->isObject() || v->isArray())
        return QString();
    return v->valueText();
}

// Follows the keys inward one object at a time, {"estabelecimento", "cidade", "nome"} being three
// steps. A missing key or a value that is no object on the way gives empty text, so optional
// fields need no checks in the readers.
QString textAt(const JsonValue& object, std::initializer_list<const char*> path) {
    const JsonValue* v = &object;
    for (const char* key : path) {
        if (!v->isObject())
            return QString();
        v = v->find(QString::fromLatin1(key));
        if (!v)
            return QString();
    }
    return textOf(v);
}

// BrasilAPI and Minha Receita share their field names, and give the street's
// type ("RUA", "AVENIDA") apart from its name.
CompanyData fromBrasilApiFields(const JsonValue& o) {
    // The values fill CompanyData by position, here and in the other readers: company name, trade
    // name, street, number, district, city, state, postcode. Reordering its fields would mix them
    // up without a compile error.
    return {textAt(o, {"razao_social"}),
            textAt(o, {"nome_fantasia"}),
            streetWithType(textAt(o, {"descricao_tipo_de_logradouro"}), textAt(o, {"logradouro"})),
            textAt(o, {"numero"}),
            textAt(o, {"bairro"}),
            textAt(o, {"municipio"}),
            textAt(o, {"uf"}),
            textAt(o, {"cep"})};
}

// ReceitaWS writes the type inside "logradouro" ("AV PAULISTA").
CompanyData fromReceitaWs(const JsonValue& o) {
    return {textAt(o, {"nome"}),   textAt(o, {"fantasia"}), textAt(o, {"logradouro"}),
            textAt(o, {"numero"}), textAt(o, {"bairro"}),   textAt(o, {"municipio"}),
            textAt(o, {"uf"}),     textAt(o, {"cep"})};
}

// CNPJ.ws keeps only the company name at the top level; the rest belongs to "estabelecimento",
// where city and state are objects of their own.
CompanyData fromCnpjWs(const JsonValue& o) {
    return {textAt(o, {"razao_social"}),
            textAt(o, {"estabelecimento", "nome_fantasia"}),
            streetWithType(textAt(o, {"estabelecimento", "tipo_logradouro"}),
                           textAt(o, {"estabelecimento", "logradouro"})),
            textAt(o, {"estabelecimento", "numero"}),
            textAt(o, {"estabelecimento", "bairro"}),
            textAt(o, {"estabelecimento", "cidade", "nome"}),
            textAt(o, {"estabelecimento", "estado", "sigla"}),
            textAt(o, {"estabelecimento", "cep"})};
}

// Being noreturn, it can end a switch case in consulta() without a break.
[[noreturn]] void fail(const QString& message) {
    throw CnpjLookupError(message.toStdString());
}

} // namespace

// "RUA" and "DAS FLORES" give "RUA DAS FLORES", while "RUA" and "Rua das Flores" give the name
// unchanged. "RUA" and "RUANDA" give "RUA RUANDA", because the type counts as repeated only when
// it is the whole name or a blank follows it.
QString streetWithType(const QString& type, const QString& name) {
    const QString bareType = type.trimmed();
    if (bareType.isEmpty())
        return name;
    qsizetype start = 0;
    while (start < name.size() && name.at(start).isSpace())
        ++start;
    // Only leading blanks are dropped. The equality test below has to come before the prefix test:
    // it rules out a name as long as the type, for which at(bareType.size()) would read past the
    // end.
    const QString bareName = name.mid(start);
    if (bareName.isEmpty())
        return bareType;
    // Some answers repeat the type in the name; it is written once.
    if (bareName.compare(bareType, Qt::CaseInsensitive) == 0 ||
        (bareName.startsWith(bareType, Qt::CaseInsensitive) &&
         bareName.at(bareType.size()).isSpace()))
        return name;
    return bareType + QLatin1Char(' ') + bareName;
}

// The blank is written even when a part is empty: "RUA A" and "10" give "RUA A 10", and without a
// number "RUA A " remains.
QString streetLine(const CompanyData& company) {
    return company.endereco + QLatin1Char(' ') + company.numero;
}

QStringList cnpjProviderNames() {
    return {QStringLiteral("cwsNenhum"), QStringLiteral("cwsBrasilAPI"),
            QStringLiteral("cwsReceitaWS"), QStringLiteral("cwsCNPJWS"),
            QStringLiteral("cwsMinhaReceita")};
}

QString CnpjProviderClient::defaultBaseUrl(CnpjProvider provider) {
    switch (provider) {
    case CnpjProvider::Nenhum:
        return QString();
    case CnpjProvider::BrasilAPI:
        return QStringLiteral("https://brasilapi.com.br/api/cnpj/v1/");
    case CnpjProvider::ReceitaWS:
        return QStringLiteral("https://receitaws.com.br/v1/cnpj/");
    case CnpjProvider::CNPJWS:
        return QStringLiteral("https://publica.cnpj.ws/cnpj/");
    case CnpjProvider::MinhaReceita:
        return QStringLiteral("https://minhareceita.org/");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an int.
    return QString();
}

// The variable that can replace a service's default address. Nenhum has none, and the constructor
// then skips the environment.
QString CnpjProviderClient::environmentVariable(CnpjProvider provider) {
    switch (provider) {
    case CnpjProvider::Nenhum:
        return QString();
    case CnpjProvider::BrasilAPI:
        return QStringLiteral("TARNVIK_CNPJ_BRASILAPI_URL");
    case CnpjProvider::ReceitaWS:
        return QStringLiteral("TARNVIK_CNPJ_RECEITAWS_URL");
    case CnpjProvider::CNPJWS:
        return QStringLiteral("TARNVIK_CNPJ_CNPJWS_URL");
    case CnpjProvider::MinhaReceita:
        return QStringLiteral("TARNVIK_CNPJ_MINHARECEITA_URL");
    }
    return QString();
}

// The name put into the error messages of consulta(), so it is what the person reads.
QString CnpjProviderClient::displayName(CnpjProvider provider) {
    switch (provider) {
    case CnpjProvider::Nenhum:
        return QStringLiteral("nenhum provedor");
    case CnpjProvider::BrasilAPI:
        return QStringLiteral("BrasilAPI");
    case CnpjProvider::ReceitaWS:
        return QStringLiteral("ReceitaWS");
    case CnpjProvider::CNPJWS:
        return QStringLiteral("CNPJ.ws");
    case CnpjProvider::MinhaReceita:
        return QStringLiteral("Minha Receita");
    }
    return QString();
}

CnpjProviderClient::CnpjProviderClient() {
    for (int i = 0; i < kCnpjProviderCount; ++i) {
        const auto provider = CnpjProvider(i);
        const QString variable = environmentVariable(provider);
        // A variable that is unset or empty falls back to the default. The environment is read
        // only here, so a later change to it has no effect on an existing client.
        const QString fromEnvironment =
            variable.isEmpty() ? QString() : qEnvironmentVariable(variable.toLatin1().constData());
        m_bases[std::size_t(i)] =
            withSlash(fromEnvironment.isEmpty() ? defaultBaseUrl(provider) : fromEnvironment);
    }
}

QString CnpjProviderClient::baseUrl(CnpjProvider provider) const {
    return m_bases[std::size_t(indexOf(provider))];
}

// An empty address is kept as empty; the default does not come back.
void CnpjProviderClient::setBaseUrl(CnpjProvider provider, const QString& url) {
    m_bases[std::size_t(indexOf(provider))] = withSlash(url);
}

void CnpjProviderClient::setTimeoutsMs(int connectMs, int totalMs) {
    m_connectMs = connectMs;
    m_totalMs = totalMs;
}

// Returns nullopt only for Nenhum; with a service chosen it gives a company or throws. Errors from
// validatedCnpj() pass through as they are.
std::optional<CompanyData> CnpjProviderClient::consulta(CnpjProvider provider,
                                                        const QString& typedCnpj) const {
    // Done before the provider is looked at, so the number is checked even when no service is
    // chosen.
    const QString cnpj = validatedCnpj(typedCnpj);
    if (provider == CnpjProvider::Nenhum)
        return std::nullopt;

    const QString name = displayName(provider);
    HttpAnswer answer;
    try {
        answer = fetchGet(baseUrl(provider) + cnpj, m_connectMs, m_totalMs);
    } catch (const HttpError& e) {
        fail(QStringLiteral("Não foi possível consultar %1: %2")
                 .arg(name, QString::fromUtf8(e.what())));
    }

    // Only 200 goes on to the parser. Other successful codes, such as 204, end in the default
    // branch with the status line in the message.
    switch (answer.status) {
    case 200:
        break;
    case 400:
        fail(QStringLiteral("%1 recusou o CNPJ %2 como inválido.").arg(name, cnpj));
    case 404:
        fail(QStringLiteral("CNPJ %1 não encontrado em %2.").arg(cnpj, name));
    case 429:
        fail(QStringLiteral("%1 atingiu o limite de consultas. Aguarde um minuto e tente de novo.")
                 .arg(name));
    default:
        fail(QStringLiteral("%1 não atendeu a consulta (%2).").arg(name, answer.statusLine));
    }

    // Catches a body that is not JSON, such as an HTML page, and JSON that is not an object, such
    // as a list.
    const std::optional<JsonValue> parsed = JsonValue::parse(answer.body);
    if (!parsed || !parsed->isObject())
        fail(QStringLiteral("Resposta inesperada de %1 (%2): não é o cadastro de uma empresa.")
                 .arg(name, answer.statusLine));
    const JsonValue& o = *parsed;

    CompanyData company;
    // The first two services share one reader because their field names are the same.
    switch (provider) {
    case CnpjProvider::BrasilAPI:
    case CnpjProvider::MinhaReceita:
        company = fromBrasilApiFields(o);
        break;
    case CnpjProvider::ReceitaWS:
        // ReceitaWS answers its refusals with 200 and a status of its own.
        if (textAt(o, {"status"}).compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0) {
            // The service's own explanation is passed on to the person, with a fixed text when it
            // gives none.
            const QString message = textAt(o, {"message"});
            fail(
                QStringLiteral("%1 respondeu: %2")
                    .arg(name, message.isEmpty() ? QStringLiteral("erro sem descrição") : message));
        }
        company = fromReceitaWs(o);
        break;
    case CnpjProvider::CNPJWS:
        company = fromCnpjWs(o);
        break;
    // Nenhum has already returned above; the case is here so that the switch names every provider.
    case CnpjProvider::Nenhum:
        break;
    }
    // Every service names the company; an answer without a name is not one.
    if (company.razaoSocial.trimmed().isEmpty())
        fail(QStringLiteral("Resposta inesperada de %1 (%2): não é o cadastro de uma empresa.")
                 .arg(name, answer.statusLine));
    return company;
}

} // namespace tarnvik::maintenance
