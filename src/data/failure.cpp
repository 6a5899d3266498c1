/*
 * Classifies failures through one compile-time table indexed by the kind's numeric value: label,
 * display text, advice and the network verdict come from the same row. Exceptions enter through
 * failureOf, which yields the kind, code and message that the lookups can then be applied to.
 */
#include "data/failure.h"
#include "data/error_text.h"
#include <array>

namespace tarnvik {

namespace {

// How the network box reads a failed probe.
enum class Way {
    Open,        // nothing failed
    Line,        // this PC's way out
    Service,     // the service's side (or this side's settings): the line works
    LineIfNoWay, // nothing answered: the line when there is no default route
};

// Labels are read back as Latin-1, so they must stay ASCII; text and advice are UTF-8.
struct KindRow {
    FailureKind kind;
    const char* label;
    const char* text;
    Way way;
    const char* advice;
};

// One row per kind, in the enum's order.
constexpr std::array<KindRow, 17> kKinds{{
    {FailureKind::None, "none", "nenhuma", Way::Open, ""},
    {FailureKind::NoInternet, "no_internet", "sem internet", Way::Line, "Sem acesso à internet"},
    {FailureKind::Silent, "service_down", "serviço não responde", Way::LineIfNoWay,
     "Serviço da franquia não responde"},
    {FailureKind::ServiceDown, "service_down", "serviço não responde", Way::Service,
     "Serviço da franquia não responde"},
    {FailureKind::Tls, "tls", "conexão segura (TLS) recusada", Way::Service,
     "Conexão segura recusada (certificado ou versão de TLS) com o serviço da franquia"},
    {FailureKind::HttpStatus, "http_status", "status HTTP de erro", Way::Service, ""},
    {FailureKind::NoSuchRoute, "http_status", "status HTTP de erro", Way::Service,
     "Rota não encontrada no serviço da franquia: confira o endereço da linha 12 do "
     "configPDV.txt ({address})"},
    {FailureKind::BadAnswer, "bad_answer", "resposta inválida", Way::Service, ""},
    {FailureKind::BadAddress, "settings", "configuração inválida", Way::Service,
     "Endereço do serviço inválido na linha 12 do configPDV.txt: \"{address}\""},
    {FailureKind::Settings, "settings", "configuração inválida", Way::Service, ""},
    {FailureKind::Cancelled, "service_down", "serviço não responde", Way::LineIfNoWay, ""},
    {FailureKind::ClientFailure, "service_down", "serviço não responde", Way::Service, ""},
    {FailureKind::Database, "database", "banco de dados", Way::Service, "Erro no banco de dados"},
    {FailureKind::DatabaseLogin, "database", "banco de dados", Way::Service,
     "Senha do banco de dados recusada: confira a senha gravada com tarnvik-secrets ou "
     "TARNVIK_DB_PASSWORD"},
    {FailureKind::DatabaseFile, "database", "banco de dados", Way::Service,
     "Arquivo do banco de dados não encontrado: {file} ({where})"},
    {FailureKind::DatabaseLink, "database", "banco de dados", Way::Service,
     "Servidor do banco de dados {server} não responde"},
    // Its own text says the folder and why: nothing to add.
    {FailureKind::DatabaseLockFolder, "database", "banco de dados", Way::Service, ""},
}};

// rowOf indexes without comparing kinds, so a misplaced row would give one failure another's
// texts. Only existing rows are checked: a kind added at the enum's end needs its own row and a
// larger array size.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].kind != FailureKind(i))
            return false;
    return true;
}
static_assert(rowsInOrder(), "one row per failure kind, in the enum's order");

// A value past the table gets the None row, which reachOf reports as Ok.
const KindRow& rowOf(FailureKind kind) {
    const auto i = std::size_t(kind);
    return i < kKinds.size() ? kKinds[i] : kKinds[0];
}

} // namespace

QString failureKindLabel(FailureKind kind) {
    return QLatin1String(rowOf(kind).label);
}

// Several kinds share a label and the first row wins, so a round trip can change the kind:
// Cancelled is written "service_down" and comes back as Silent. Row order therefore matters here
// too. An unknown label gives None.
FailureKind failureKindFromLabel(const QString& label) {
    for (const KindRow& k : kKinds)
        if (label == QLatin1String(k.label))
            return k.kind;
    return FailureKind::None;
}

// 404 is set apart because its advice points at the configured address. Other values, successful
// ones included, become HttpStatus, so call this only for a status already judged a failure.
FailureKind statusFailureKind(long status) {
    return status == 404 ? FailureKind::NoSuchRoute : FailureKind::HttpStatus;
}

QString failureKindText(FailureKind kind) {
    return QString::fromUtf8(rowOf(kind).text);
}

// Silent, for example, gives ServiceDown with a default route and NoInternet without one; the
// route changes no other verdict than that of LineIfNoWay rows.
Reach reachOf(FailureKind kind, bool hasDefaultRoute) {
    switch (rowOf(kind).way) {
    case Way::Open:
        return Reach::Ok;
    case Way::Line:
        return Reach::NoInternet;
    case Way::LineIfNoWay:
        return hasDefaultRoute ? Reach::ServiceDown : Reach::NoInternet;
    case Way::Service:
        break;
    }
    return Reach::ServiceDown;
}

// Placeholders such as {address} or {file} are returned unfilled; an empty result means the kind
// has no advice of its own.
QString failureAdvice(FailureKind kind) {
    return QString::fromUtf8(rowOf(kind).advice);
}

Failure FailureError::failure() const {
    return {m_kind, m_code, errorText(*this)};
}

// The cast looks at the thrown object's real type, so a FailureError keeps its own kind and code;
// `otherwise` applies only to other exceptions, with code 0.
Failure failureOf(const std::exception& e, FailureKind otherwise) {
    if (const auto* carried = dynamic_cast<const FailureError*>(&e))
        return carried->failure();
    return {otherwise, 0, errorText(e)};
}

// Rethrowing is how the stored exception's type is recovered, and catching by reference keeps it
// for the overload above. `error` must not be null.
Failure failureOf(const std::exception_ptr& error, FailureKind otherwise) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureOf(e, otherwise);
    } catch (...) {
        return {otherwise, 0, errorText(error)};
    }
}

} // namespace tarnvik
