/*
 * Finds the kind of a failure by searching its text for known phrases; the first group that
 * matches wins, so the order of the tests is part of the result. One table then gives a kind its
 * label and Portuguese text, and leads from a label back to the kind.
 */
#include "metrics/failure_kind.h"
#include <QRegularExpression>
#include <array>

namespace tarnvik {

namespace {

bool mentionsAny(const QString& raw, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        if (raw.contains(QLatin1String(text), Qt::CaseInsensitive))
            return true;
    return false;
}

struct KindName {
    FailureKind kind;
    const char* label;
    const char* text;
};

// A kind without a row here would be labelled "none" and have an empty text. The labels are
// written to the metrics file and compared when it is read back, so both sides depend on their
// spelling.
constexpr std::array<KindName, 6> kKinds{{
    {FailureKind::None, "none", "nenhuma"},
    {FailureKind::NoInternet, "no_internet", "sem internet"},
    {FailureKind::ServiceDown, "service_down", "serviço não responde"},
    {FailureKind::Tls, "tls", "conexão segura (TLS) recusada"},
    {FailureKind::HttpStatus, "http_status", "status HTTP de erro"},
    {FailureKind::BadAnswer, "bad_answer", "resposta inválida"},
}};

} // namespace

FailureKind classifyServiceFailure(const QString& raw) {
    if (raw.trimmed().isEmpty())
        return FailureKind::None;
    // The transport's own words (libcurl) come first: a status line inside
    // them would be the proxy's, not the service's.
    if (mentionsAny(raw, {"SSL", "TLS", "certificate"}))
        return FailureKind::Tls;
    // Tested before the connection words: "Failed to connect: No route to host" also contains
    // "connect" and would otherwise end as ServiceDown.
    if (mentionsAny(raw, {"resolve host", "resolve proxy", "Network is unreachable",
                          "No route to host", "sem internet"}))
        return FailureKind::NoInternet;
    if (mentionsAny(raw,
                    {"connect", "refused", "timed out", "timeout", "Empty reply", "Recv failure",
                     "Send failure", "reset by peer", "sem resposta", "não responde"}))
        return FailureKind::ServiceDown;
    // Matches "HTTP 503" and "HTTP/1.1 404" but not "HTTP 5030", where no word ends after the
    // third digit.
    static const QRegularExpression status(QStringLiteral("\\bHTTP(/[0-9.]+)? [1-5][0-9][0-9]\\b"));
    if (status.match(raw).hasMatch())
        return FailureKind::HttpStatus;
    return FailureKind::BadAnswer;
}

QString failureKindLabel(FailureKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.label);
    return QStringLiteral("none");
}

// Exact and case-sensitive; an unknown or empty label gives None.
FailureKind failureKindFromLabel(const QString& label) {
    for (const KindName& k : kKinds)
        if (label == QLatin1String(k.label))
            return k.kind;
    return FailureKind::None;
}

QString failureKindText(FailureKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QString::fromUtf8(k.text);
    return {};
}

} // namespace tarnvik
