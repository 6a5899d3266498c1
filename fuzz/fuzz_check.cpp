/*
 * Compares a text with its own cp1252 round trip; any change fails it.
 */
#include "fuzz_check.h"

#include "data/cp1252.h"

namespace tarnvik::fuzz {

bool isCodePageText(const QString& text) {
    return cp1252::roundTrip(text) == text;
}

} // namespace tarnvik::fuzz
