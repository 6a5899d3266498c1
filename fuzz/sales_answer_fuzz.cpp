// The web service's answer to a sales request as any bytes: the reader
// either lists acknowledged sales whose numbers an INTEGER column holds
// exactly, or says clearly why it cannot; it never throws and never lists a
// sale whose element it did not read whole. Of what it lists, only the sale
// the request carried is ever taken for marking.
#include "data/text_trim.h"
#include "data/whole_number.h"
#include "fuzz_check.h"
#include "upload/sales_answer.h"
#include "web/json_value.h"

#include <QByteArray>
#include <cstdint>

using namespace tarnvik;
using tarnvik::fuzz::check;

namespace {

void checkWholeNumber(const QString& text, const char* key) {
    const std::optional<qint32> n = parseInt32(text);
    check(n && QString::number(*n) == text,
          QString::fromLatin1(key) + " is not the plain text of a whole number: " + text);
}

// The sale carried under `numFat` is the one taken when listed (its first
// element), and every other listed element is among those only logged.
void checkOnlyOwnSale(const upload::SalesAnswer& read, const QString& numFat) {
    const upload::OwnAcknowledgement mine = upload::acknowledgementFor(read, numFat);
    std::size_t named = 0;
    const upload::AcknowledgedSale* first = nullptr;
    for (const upload::AcknowledgedSale& sale : read.sales) {
        if (sale.numFat == numFat) {
            ++named;
            if (!first)
                first = &sale;
        }
    }
    check(mine.own.has_value() == (first != nullptr),
          "the carried sale " + numFat + " taken or missed wrongly");
    if (mine.own)
        check(mine.own->numFat == numFat && mine.own->numFatWeb == first->numFatWeb,
              "another element taken for the carried sale " + numFat);
    check(mine.othersNamed.size() == read.sales.size() - named,
          "other sales not all logged, or the carried one logged as other");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString answer =
        QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const upload::SalesAnswer read = upload::readSalesAnswer(answer);

    for (const upload::AcknowledgedSale& sale : read.sales) {
        checkWholeNumber(sale.numFat, "num_fat");
        checkWholeNumber(sale.numFatWeb, "num_fat_web");
        check(parseTrimmedInt32(sale.numFatText) == parseInt32(sale.numFat),
              "the logged num_fat differs from the one marked: " + sale.numFatText);
    }
    if (read.error)
        check(!read.error->trimmed().isEmpty(), "an error without a message");
    checkOnlyOwnSale(read, QStringLiteral("1"));
    if (!read.sales.empty())
        checkOnlyOwnSale(read, read.sales.back().numFat);

    // What was listed is exactly the leading elements that carry both numbers.
    const auto parsed = JsonValue::parse(trimBlanksAndControls(answer).toUtf8());
    if (!parsed || !parsed->isObject()) {
        check(read.sales.empty(), "sales listed from an answer that is not a JSON object");
        return 0;
    }
    const JsonValue* recebidas = parsed->find(QStringLiteral("vendas_recebidas"));
    if (!recebidas || !recebidas->isArray()) {
        check(read.sales.empty() && read.error, "a missing or odd list read without an error");
        return 0;
    }
    check(read.sales.size() <= recebidas->size(), "more sales listed than elements");
    check(read.error || read.sales.size() == recebidas->size(),
          "elements left out without an error");
    for (std::size_t i = 0; i < read.sales.size(); ++i) {
        const JsonValue* numFat = recebidas->at(i).find(QStringLiteral("num_fat"));
        check(numFat && numFat->valueText() == read.sales[i].numFatText,
              "a listed sale is not the element at its place");
    }
    return 0;
}
