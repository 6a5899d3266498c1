#pragma once
// CNPJ (the Brazilian company number) checks as the lookup makes them before
// asking any provider: dots, slash and dash are ignored; 12 characters (digits
// or, in the numbers issued from 2026, capital letters) and two check digits.
#include <QString>
#include <stdexcept>

namespace tarnvik::maintenance {

// The refusal, with the message the administrator sees.
class CnpjError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The 14 characters of a valid CNPJ without punctuation, letters in capitals.
// Throws CnpjError: "CNPJ não pode ser vazio." for an empty entry,
// "CNPJ deve ter 14 dígitos. (Apenas números)" for a wrong length or a
// character that is neither digit nor letter, "CNPJ inválido." for wrong
// check digits or all zeros.
QString validatedCnpj(const QString& typed);

} // namespace tarnvik::maintenance
