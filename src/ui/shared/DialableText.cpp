#include "DialableText.h"

namespace kq {

QString dialableText(const QString& text)
{
    // NFKC turns "²" into "2", "½" into "1⁄2" and "①" into "1".
    const QString folded = text.normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(folded.size());
    for (const QChar c : folded) {
        if (c.isDigit()) {
            out.append(QChar(u'0' + c.digitValue()));
        } else if (c == u'*' || c == u'#') {
            out.append(c);
        } else if (c == u'+') {
            // Only a leading plus means "international"; one inside the number is dropped.
            if (out.isEmpty())
                out.append(c);
        } else if (c.isSpace() || c == u'-' || c == u'.' || c == u'/' || c == u'(' || c == u')' ||
                   c == QChar(0x2044) || c.category() == QChar::Punctuation_Dash) {
            continue;
        } else {
            return {};
        }
    }
    return out == QLatin1String("+") ? QString() : out;
}

QString pastedNumber(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // By code point: digits beyond the first plane (mathematical digits) are numbers too.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool number = category == QChar::Number_DecimalDigit ||
                            category == QChar::Number_Letter || category == QChar::Number_Other;
        if (number || c == U'+' || c == U'*' || c == U'#')
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

} // namespace kq
