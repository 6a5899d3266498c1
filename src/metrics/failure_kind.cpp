/*
 * Maps a failure kind to the fixed label written in the metrics file, back from that label, and to
 * the Portuguese text shown to a technician, all by searching one small table.
 */
#include "metrics/failure_kind.h"
#include <array>

namespace tarnvik {

namespace {

struct KindName {
    FailureKind kind;
    const char* label;
    const char* text;
};

// Labels must stay unique, as the first match wins on reading back: "tls" gives Tls.
constexpr std::array<KindName, 6> kKinds{{
    {FailureKind::None, "none", "nenhuma"},
    {FailureKind::NoInternet, "no_internet", "sem internet"},
    {FailureKind::ServiceDown, "service_down", "serviço não responde"},
    {FailureKind::Tls, "tls", "conexão segura (TLS) recusada"},
    {FailureKind::HttpStatus, "http_status", "status HTTP de erro"},
    {FailureKind::BadAnswer, "bad_answer", "resposta inválida"},
}};

} // namespace

QString failureKindLabel(FailureKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.label);
    return QStringLiteral("none");
}

FailureKind failureKindFromLabel(const QString& label) {
    for (const KindName& k : kKinds)
        if (label == QLatin1String(k.label))
            return k.kind;
    // A label missing from the table, or none at all, reads as no failure.
    return FailureKind::None;
}

QString failureKindText(FailureKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QString::fromUtf8(k.text);
    return {};
}

} // namespace tarnvik
