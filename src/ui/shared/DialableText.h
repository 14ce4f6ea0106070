#pragma once

#include <QString>

namespace kq {

// What a typed, pasted or picked number becomes before it is dialled, transferred to or
// forwarded to: ASCII digits with at most one leading "+", and "*" and "#". Compatibility forms
// (superscript, full-width, circled digits) and other scripts' digits become ASCII digits;
// spaces, dashes, dots, slashes and brackets are dropped. Letters, or anything else, make the
// whole text not dialable: the result is empty then, as it is for text without a digit or key.
QString dialableText(const QString& text);

// What a paste into the dial pad keeps of a text, in its order: every character that is a
// number in Unicode's sense (digits of any script, superscripts, fractions, Roman numerals) and
// "+", "*" and "#". Everything else (a label such as "Tel:" or "ext.", spaces, punctuation,
// letters) is dropped, so "Tel: +49 30 1234567" keeps "+49301234567".
QString pastedNumber(const QString& text);

} // namespace kq
