#include "MaskedEdit.h"

#include <QLineEdit>

void MaskedEdit::mask(QLineEdit& edit) {
    edit.setEchoMode(QLineEdit::Password);
    // The style's own mask character varies between desktops; '*' is what
    // the dialogs promise.
    edit.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}
