/*
 * Walks a text document block by block and hands out one word for each call, as a selected cursor.
 * Next() cuts the text into tokens, drops a token with an unusable character whole, and otherwise
 * takes one word from the token's front. The place reached is kept in position_, which is left
 * behind each word so that the next call goes on from there.
 */
#include "platform/richtext/view/wordwalk.h"

#include <QTextBlock>
#include <QTextDocument>

namespace richtext {

namespace {

bool IsJoiner(QChar c)
{
    return TWordWalk::IsApostrophe(c) || TWordWalk::IsHyphen(c);
}

// What a token is made of: anything that may touch a word without parting it.
bool InToken(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || IsJoiner(c);
}

} // namespace

TWordWalk::TWordWalk(QTextDocument* doc) : doc_(doc), position_(doc) {}

void TWordWalk::SetLetters(TLetters letters)
{
    letters_ = std::move(letters);
}

void TWordWalk::Restart()
{
    position_ = QTextCursor(doc_);
}

QTextCursor TWordWalk::Next()
{
    if (position_.isNull())
        Restart();
    for (QTextBlock block = doc_->findBlock(position_.position()); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const int base = block.position();
        // The first block is entered part-way: position 12 in a block that begins at 10 gives i =
        // 2. Later blocks start at 0.
        int i = std::max(0, position_.position() - base);
        const int n = static_cast<int>(text.size());
        while (i < n) {
            if (!InToken(text[i])) {
                ++i;
                continue;
            }
            int end = i;
            bool usable = true;
            while (end < n && InToken(text[end])) {
                const QChar c = text[end];
                // One bad character spoils the token, yet the scan runs on to its end, so that
                // "3rd" is not cut down to "rd".
                if (c.isDigit() || (!IsJoiner(c) && !c.isMark() && !IsLetter(c)))
                    usable = false;
                ++end;
            }
            if (!usable) {
                i = end;
                continue;
            }
            // The first word of the token: from its first letter, taking joiners only one at a
            // time between letters.
            int s = i;
            while (s < end && !IsLetter(text[s]))
                ++s;
            if (s == end) {
                i = end;
                continue;
            }
            int e = s + 1;
            // A joiner is taken only with the letter behind it: "well--known" stops at e = 4 and
            // leaves "--known" to the next call.
            while (e < end) {
                if (IsLetter(text[e]) || text[e].isMark())
                    ++e;
                else if (e + 1 < end && IsLetter(text[e + 1]))
                    e += 2;
                else
                    break;
            }
            QTextCursor word(doc_);
            word.setPosition(base + s);
            word.setPosition(base + e, QTextCursor::KeepAnchor);
            position_.setPosition(base + e);
            return word;
        }
        if (!block.next().isValid())
            break;
        position_.setPosition(block.next().position());
    }
    // Parked at the end, so that a further call finds no word either.
    position_.movePosition(QTextCursor::End);
    return QTextCursor();
}

} // namespace richtext
