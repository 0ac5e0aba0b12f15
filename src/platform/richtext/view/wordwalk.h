// The word-by-word walk of the spell check. A word is a run of letters with single hyphens and
// apostrophes inside it ("e-mail", "don't"); leading and trailing ones are not part of it.
// Tokens that hold a digit or a letter the checker does not know ("3rd", "MP3", "Привет")
// are passed over whole, and so are runs of two or more hyphens or apostrophes, which part
// the words on either side ("well--known" is two words).
#pragma once

#include <QString>
#include <QTextCursor>

#include <functional>

class QTextDocument;

namespace richtext {

class TWordWalk {
public:
    // Letters: the characters a word is made of (all letters unless set).
    using TLetters = std::function<bool(QChar)>;

    explicit TWordWalk(QTextDocument* doc);

    void SetLetters(TLetters letters);
    // Back to the start of the document.
    void Restart();
    // The next word after the walk's position, selected in the returned cursor (a null cursor at
    // the end of the document). The walk goes on after it; the position follows edits.
    QTextCursor Next();

    static bool IsApostrophe(QChar c) { return c == u'\'' || c == QChar(0x2019); }
    static bool IsHyphen(QChar c) { return c == u'-'; }

private:
    bool IsLetter(QChar c) const { return letters_ ? letters_(c) : c.isLetter(); }

    QTextDocument* doc_;
    TLetters letters_;
    QTextCursor position_;
};

} // namespace richtext
