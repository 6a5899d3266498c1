/*
 * Turns one JSON element of the client list into a ClientRow by walking a single table that pairs
 * each optional key with its column and conversion. The column names and the presence bits both
 * come from that table, so a bit, a column and a value line up by position. ID and name are read
 * first; after them, a null optional value is skipped, while a missing key or a value that does
 * not convert throws AnswerError with the client's place in the list.
 */
#include "download/client_row.h"

#include "download/download_support.h"
#include "download/value_conversions.h"

#include <array>

namespace tarnvik::download {

namespace {

enum class Conversion { Text, Decimal, Integer, RegionalDate, ServerDateTime };

struct OptionalKey {
    const char* key;
    const char* column;
    Conversion conversion;
    int length; // text columns only
};

// A position here is both the bit number in presentMask and the index in clientOptionalColumns(),
// so the two follow together when a row is added or moved. The mask has 32 bits, which caps the
// table at 32 entries. The size in the array type must match the rows, as a larger number would
// leave trailing entries with null keys.
constexpr std::array<OptionalKey, 16> kOptionalKeys{{
    {"cliente_cpf_cnpj", "CPF", Conversion::Text, 20},
    {"cliente_credito_liberado", "CREDITO", Conversion::Decimal, 0},
    {"cliente_ativo", "SITUACAO", Conversion::Integer, 0},
    {"rg", "RG", Conversion::Text, 30},
    {"apelido", "APELIDO", Conversion::Text, 50},
    {"dt_nascimento", "DT_NASCIMENTO", Conversion::RegionalDate, 0},
    {"telefone", "TELEFONE", Conversion::Text, 15},
    {"email", "EMAIL", Conversion::Text, 200},
    {"uf", "UF", Conversion::Text, 3},
    {"ibge", "IBGE", Conversion::Text, 10},
    {"bairro", "BAIRRO", Conversion::Text, 50},
    {"xmunicipio", "XMUNICIPIO", Conversion::Text, 50},
    {"cep", "CEP", Conversion::Text, 15},
    {"logradouro", "LOGRADOURO", Conversion::Text, 150},
    {"dt_cadastro", "DT_CADASTRO", Conversion::ServerDateTime, 0},
    {"dt_altera", "DT_ALTERA", Conversion::ServerDateTime, 0},
}};

constexpr int kNomeLength = 150;

// Being noreturn, a call can close a case in convert() without a break and without running into
// the next case.
[[noreturn]] void notConverted(const QString& key, const QString& what, const QString& where,
                               const QString& text) {
    // All four texts go in through one arg() call, so a "%1" inside the faulty value is printed as
    // it came instead of being filled in.
    throw AnswerError(QStringLiteral("\"%1\" não é %2 %3: '%4'").arg(key, what, where, text));
}

// The names of kOptionalKeys, made once.
const std::array<QString, kOptionalKeys.size()>& optionalKeyNames() {
    static const auto names = [] {
        std::array<QString, kOptionalKeys.size()> n;
        for (std::size_t i = 0; i < kOptionalKeys.size(); ++i)
            n[i] = QString::fromLatin1(kOptionalKeys[i].key);
        return n;
    }();
    return names;
}

// Where a faulty value lies, said only when one is found.
QString whereIs(std::size_t index) {
    return QStringLiteral("no cliente %1").arg(index + 1);
}

// Text is fitted to the column's length. The other conversions hand back an empty optional for
// text they cannot read, which ends in notConverted() with that text quoted.
QVariant convert(const OptionalKey& k, const QString& key, const QString& text, std::size_t index) {
    const auto where = [index] { return whereIs(index); };
    switch (k.conversion) {
    case Conversion::Text:
        return columnText(text, k.length);
    case Conversion::Decimal:
        if (const auto d = decimalValue(text))
            return double(*d);
        notConverted(key, QStringLiteral("um número decimal"), where(), text);
    case Conversion::Integer:
        if (const auto i = integerValue(text))
            return *i;
        notConverted(key, QStringLiteral("um número inteiro"), where(), text);
    case Conversion::RegionalDate:
        if (const auto d = regionalDate(text))
            return *d;
        notConverted(key, QStringLiteral("uma data dia/mês/ano"), where(), text);
    case Conversion::ServerDateTime:
        // Stored by its fields: a wall-clock time the server sent, which no
        // daylight-saving gap of this host may move.
        if (const auto dt = serverDateTime(text))
            return *dt;
        notConverted(key, QStringLiteral("uma data e hora"), where(), text);
    }
    // Not reached for the five listed conversions, each of which returns or throws above.
    return {};
}

// The member that must be there, the message naming the client made only
// when it is missing.
const JsonValue& memberOf(const JsonValue& element, const QString& key, std::size_t index) {
    if (const JsonValue* v = element.find(key))
        return *v;
    return requiredMember(element, key, whereIs(index)); // throws
}

} // namespace

const QStringList& clientOptionalColumns() {
    static const QStringList columns = [] {
        QStringList c;
        for (const auto& k : kOptionalKeys)
            c << QString::fromLatin1(k.column);
        return c;
    }();
    return columns;
}

// Throws at the first fault, so a partly filled row never reaches the caller. Messages count from
// 1: index 0 is reported as "cliente 1".
ClientRow readClient(const JsonValue& element, std::size_t index) {
    if (!element.isObject())
        throw AnswerError(
            QStringLiteral("o cliente %1 da lista não é um objeto JSON").arg(index + 1));

    ClientRow c;
    const QString idText = memberOf(element, QStringLiteral("cliente_id"), index).valueText();
    const auto id = integerValue(idText);
    if (!id)
        notConverted(QStringLiteral("cliente_id"), QStringLiteral("um número inteiro"),
                     whereIs(index), idText);
    c.id = *id;
    c.nome = columnText(memberOf(element, QStringLiteral("cliente_nome"), index).valueText(),
                        kNomeLength);

    const auto& names = optionalKeyNames();
    for (std::size_t i = 0; i < kOptionalKeys.size(); ++i) {
        const JsonValue& v = memberOf(element, names[i], index);
        if (v.isNull())
            continue;
        // The bit and the value must be added together. With only "rg" (position 3) and "uf"
        // (position 8) given, the mask is 8 + 256 = 264 and values holds two entries, RG's and
        // then UF's. ClientTable::store binds them after ID and NOME, in the order statementFor
        // picks the columns from the same bits.
        c.presentMask |= 1u << i;
        c.values.append(convert(kOptionalKeys[i], names[i], v.valueText(), index));
    }
    return c;
}

} // namespace tarnvik::download
