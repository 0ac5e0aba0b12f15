/*
 * Keeps text in an edit within what a table field can store. LimitToField sets the length and
 * attaches the validator, which reports a refused character through a signal that the edit shows
 * as a tooltip. SetFieldText and CutToField apply the same width to text set by the program.
 */
#include "app/widgets/fieldlimit.h"

#include <QLineEdit>
#include <QToolTip>

#include "platform/text/cp1252.h"

namespace {

constexpr char kRefusedHint[] = "The character \"%1\" cannot be stored in Morvane's tables; it was not typed.";

// A surrogate pair is one character to the user; the code page holds none.
QString CharacterAt(const QString& text, int i)
{
    // The bounds check comes before the look at the next unit; a lone surrogate is returned as it
    // is.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return text.mid(i, 2);
    return QString(text[i]);
}

} // namespace

QString TCp1252Validator::HintFor(const QString& character)
{
    return QString::fromLatin1(kRefusedHint).arg(character);
}

// Stops at the first character without a Windows-1252 code and never answers Intermediate, so an
// edit rejects the change at once. Because validate is const, the hint is mutable and the signal
// needs the cast.
QValidator::State TCp1252Validator::validate(QString& input, int&) const
{
    for (int i = 0; i < input.size(); ++i) {
        if (UnicodeToCp1252(input[i].unicode()) < 0) {
            lastHint_ = HintFor(CharacterAt(input, i));
            emit const_cast<TCp1252Validator*>(this)->Refused(lastHint_);
            return Invalid;
        }
    }
    return Acceptable;
}

TCp1252Validator* LimitToField(QLineEdit* edit, int width)
{
    // A width of zero or less still leaves room for one character.
    edit->setMaxLength(width > 0 ? width : 1);
    auto* validator = new TCp1252Validator(edit);
    edit->setValidator(validator);
    QObject::connect(validator, &TCp1252Validator::Refused, edit, [edit](const QString& hint) {
        // Only what the user types is answered with a hint.
        if (edit->hasFocus())
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), hint, edit);
    });
    return validator;
}

QString CutToField(const QString& text, int width)
{
    // QString::left returns the whole text for a negative count, so such widths are raised to 0
    // and give an empty string.
    return text.left(width > 0 ? width : 0);
}

bool SetFieldText(QLineEdit* edit, const QString& text)
{
    edit->setText(CutToField(text, edit->maxLength()));
    // With a maximum length of 5, "Morvane" is shown as "Morva" and the answer is false.
    return edit->text() == text;
}
