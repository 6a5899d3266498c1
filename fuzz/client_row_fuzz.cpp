// One element of "dados" as any JSON text: the reader either gives a row
// every column can take, with one value for each column it sets, or refuses
// the element with an AnswerError naming it; no other exception, no crash.
#include "download/client_row.h"
#include "download/value_conversions.h"
#include "fuzz_check.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <bit>
#include <cmath>
#include <cstdint>

using namespace tarnvik;
using tarnvik::fuzz::check;

namespace {

// Lengths of the clientes text columns the reader fills.
int textLength(const QString& column) {
    static const QHash<QString, int> lengths{
        {"NOME", 150},    {"CPF", 20},        {"RG", 30},  {"APELIDO", 50},
        {"TELEFONE", 15}, {"EMAIL", 200},     {"UF", 3},   {"IBGE", 10},
        {"BAIRRO", 50},   {"XMUNICIPIO", 50}, {"CEP", 15}, {"LOGRADOURO", 150}};
    // A result of -1 sends checkValue on to its number, integer and date branches. A text column
    // missing from this table would end in the last branch and be checked as a date and time.
    return lengths.value(column, -1);
}

void checkValue(const QString& column, const QVariant& value) {
    if (const int length = textLength(column); length >= 0) {
        check(value.typeId() == QMetaType::QString, column + " is not text");
        const QString text = value.toString();
        // size() counts UTF-16 units. A Windows-1252 character takes one unit and one byte, so for
        // text that also passes the next check this is its length in bytes too.
        check(text.size() <= length, column + " longer than its column: " + text);
        check(fuzz::isCodePageText(text), column + " holds text outside Windows-1252: " + text);
    } else if (column == "CREDITO") {
        check(std::isfinite(value.toDouble()), "CREDITO is not a finite number");
        // Compared as a double, before any narrowing: 1e39 is finite and passes the check above,
        // but exceeds the largest float, about 3.4e38.
        check(std::fabs(value.toDouble()) <= double(std::numeric_limits<float>::max()),
              "CREDITO does not fit its single-precision column");
    } else if (column == "SITUACAO") {
        check(value.typeId() == QMetaType::Int, "SITUACAO is not an integer");
    } else if (column == "DT_NASCIMENTO") {
        check(value.toDate().isValid(), "DT_NASCIMENTO is not a valid date");
    } else {
        check(value.toDateTime().isValid(), column + " is not a valid date and time");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::pinRegionalFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No row means the text was not JSON or the reader refused it with a message holding "cliente
    // 1"; any other exception escapes and ends the run.
    const auto row = fuzz::readListElement<download::AnswerError>(data, size, &download::readClient,
                                                                  QStringLiteral("cliente 1"));
    if (!row)
        return 0;
    const download::ClientRow& c = *row;
    checkValue(QStringLiteral("NOME"), c.nome);
    const QStringList& columns = download::clientOptionalColumns();
    // Values are packed without gaps: mask 0b101 needs exactly two, the first for columns[0] and
    // the second for columns[2].
    check(std::popcount(c.presentMask) == c.values.size(),
          "the set columns and their values differ in number");
    // With three columns the limit is 8, so 7, all three bits set, is the highest mask that
    // passes.
    check(c.presentMask < (1u << columns.size()), "a column beyond the list is marked set");
    // Moves on only at a set bit. The two checks above keep it inside the values: no bit lies
    // beyond the columns, and there is one value per bit.
    qsizetype next = 0;
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (c.presentMask & (1u << i))
            checkValue(columns[i], c.values[next++]);
    return 0;
}
