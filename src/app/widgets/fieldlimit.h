#pragma once

// Edits whose text goes into a table field: they take at most the field's
// width, and they refuse, as it is typed or pasted, a character that the
// tables' code page (Windows-1252) cannot hold, with a hint that says so,
// instead of letting it be stored as "?".

#include <QString>
#include <QValidator>

class QLineEdit;

class TCp1252Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;

    // The hint of the last refusal ("" before the first).
    QString LastHint() const { return lastHint_; }

    // The hint's text for a refused character.
    static QString HintFor(const QString& character);

signals:
    void Refused(const QString& hint);

private:
    mutable QString lastHint_;
};

// Gives edit the maximum length width (the open table's field width) and the
// Windows-1252 validator; a refusal shows its hint beside the edit.
// Returns the validator (owned by the edit).
TCp1252Validator* LimitToField(QLineEdit* edit, int width);

// text cut to a field's width, as the edit would take it.
QString CutToField(const QString& text, int width);

// Puts text into an edit limited to a field; false when the field is
// narrower than the text and it was cut (the caller tells the user).
bool SetFieldText(QLineEdit* edit, const QString& text);
