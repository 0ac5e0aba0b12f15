/*
 * Handles Return and keypad Enter before QLineEdit sees them, so returnPressed is not emitted for
 * them; other keys take the normal path.
 */
#include "app/widgets/entedit.h"

#include <QKeyEvent>

void TEnterEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An edit that is itself the window has no next control; Enter is still swallowed.
        if (window() != this)
            focusNextChild();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
