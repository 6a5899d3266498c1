/*
 * Turns the text the service sends back into a list of acknowledged sales and picks from it the
 * one the request carried. The text is trimmed and parsed, its elements are checked and added in
 * order, and a last step splits the list by sale number. An element that fails its check ends up
 * in the result's error, not in an exception.
 */
#include "upload/sales_answer.h"
#include "data/text_trim.h"
#include "data/whole_number.h"
#include "web/json_value.h"

namespace tarnvik::upload {

namespace {

// A member that must be a whole number. The driver would make 0 of text the
// INTEGER column cannot hold, and mark a sale nobody named.
QString wholeNumberMember(const JsonValue& element, const QString& key) {
    const JsonValue& value = element.member(key);
    const std::optional<int> n = parseTrimmedInt32(value.valueText());
    if (!n)
        throw JsonError(QStringLiteral("\"%1\" da resposta do servidor não é um número inteiro: %2")
                            .arg(key, QString::fromLatin1(value.serialize()))
                            .toStdString());
    // Written anew from the parsed number, so equal numbers have equal text; acknowledgementFor
    // relies on this when it compares sale numbers as strings.
    return QString::number(*n);
}

} // namespace

std::optional<JsonValue> parseSalesAnswer(const QString& answer) {
    const QString text = trimBlanksAndControls(answer);
    if (text.isEmpty())
        return std::nullopt;
    return JsonValue::parse(text.toUtf8());
}

SalesAnswer readSalesAnswer(const QString& answer) {
    const std::optional<JsonValue> parsed = parseSalesAnswer(answer);
    if (!parsed)
        return {}; // blank or not JSON: ignored, the sale stays pending
    return readSalesAnswer(*parsed);
}

SalesAnswer readSalesAnswer(const JsonValue& parsed) {
    SalesAnswer read;
    try {
        if (!parsed.isObject())
            throw JsonError("A resposta do servidor não é um objeto JSON");
        const JsonValue& recebidas = parsed.member(QStringLiteral("vendas_recebidas"));
        if (!recebidas.isArray())
            throw JsonError("\"vendas_recebidas\" da resposta do servidor não é uma lista");
        for (const JsonValue& element : recebidas.elements()) {
            if (!element.isObject())
                throw JsonError("Elemento de \"vendas_recebidas\" não é um objeto JSON");
            AcknowledgedSale sale;
            sale.numFatWeb = wholeNumberMember(element, QStringLiteral("num_fat_web"));
            sale.numFat = wholeNumberMember(element, QStringLiteral("num_fat"));
            sale.numFatText = element.member(QStringLiteral("num_fat")).valueText();
            read.sales.push_back(std::move(sale));
        }
    } catch (const JsonError& e) {
        // What was pushed before the throw stays: with a bad num_fat in the second of three
        // elements, sales holds the first and the third is not looked at.
        read.error = QString::fromUtf8(e.what());
    }
    return read;
}

OwnAcknowledgement acknowledgementFor(const SalesAnswer& answer, const QString& numFat) {
    OwnAcknowledgement result;
    for (const AcknowledgedSale& ack : answer.sales) {
        // For sale "7" and an answer naming 7, 9 and 7, own is the first 7 and othersNamed holds
        // 9; the repeated 7 goes to neither.
        if (ack.numFat != numFat)
            result.othersNamed.push_back(ack.numFatText);
        else if (!result.own)
            result.own = ack;
    }
    return result;
}

} // namespace tarnvik::upload
