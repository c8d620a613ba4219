#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

namespace corvane::JsonText {

// Pieces of JSON syntax for the short readers of texts we usually wrote ourselves; each of them
// accepts only what the general readers accept and read the same way, and leaves the rest to
// them.

using Scratch = QVarLengthArray<char, 1024>;

bool isAscii(QByteArrayView bytes);

// JSON's four white-space characters.
bool isSpace(char c);

// A JSON string starting at the quote `p` points to, `p` moved past it; its text a view into the
// input, or into `scratch` once an escape needs it unescaped (unescaping never lengthens a string,
// so with room reserved for the input the views stay put). Well-formed UTF-8 only; false for
// anything else the general readers might read differently or refuse (lone surrogates, control
// characters, unknown escapes, a missing end).
bool readString(const char *&p, const char *end, Scratch &scratch, QByteArrayView &value);

// The same for JSON that is already UTF-16 (a QString), with the string's text in `value`:
// surrogates only in pairs, and no escaped surrogate, noncharacter or byte-order mark, which
// the readers of the UTF-8 form may each treat their own way.
bool readString(const char16_t *&p, const char16_t *end, QString &value);

} // namespace corvane::JsonText
