#include "maintenance/cnpj_validation.h"

namespace tarnvik::maintenance {

namespace {

// Each character weighs its ASCII code minus 48: digits 0-9, A = 17 ... Z = 42.
int valueOf(QChar c) {
    return c.unicode() - '0';
}

// Mod-11 check digit over `chars` with weights 2, 3, ..., 9, 2, 3, ... from
// the right, as the Receita Federal defines it.
int checkDigit(const QString& chars) {
    int sum = 0;
    int weight = 2;
    for (qsizetype i = chars.size() - 1; i >= 0; --i) {
        sum += valueOf(chars.at(i)) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

} // namespace

QString validatedCnpj(const QString& typed) {
    QString cnpj;
    cnpj.reserve(typed.size());
    for (const QChar c : typed) {
        if (c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('-'))
            continue;
        cnpj.append(c);
    }
    if (cnpj.isEmpty())
        throw CnpjError("CNPJ não pode ser vazio.");
    if (cnpj.size() != 14)
        throw CnpjError("CNPJ deve ter 14 dígitos. (Apenas números)");
    for (const QChar c : cnpj)
        if (!isAsciiDigit(c) && !isAsciiLetter(c))
            throw CnpjError("CNPJ deve ter 14 dígitos. (Apenas números)");
    cnpj = cnpj.toUpper();

    // The two check digits are always digits; letters only in the first 12.
    if (!isAsciiDigit(cnpj.at(12)) || !isAsciiDigit(cnpj.at(13)) ||
        cnpj == QStringLiteral("00000000000000"))
        throw CnpjError("CNPJ inválido.");
    const QString base = cnpj.left(12);
    const int first = checkDigit(base);
    const int second = checkDigit(base + QChar(u'0' + first));
    if (valueOf(cnpj.at(12)) != first || valueOf(cnpj.at(13)) != second)
        throw CnpjError("CNPJ inválido.");
    return cnpj;
}

} // namespace tarnvik::maintenance
