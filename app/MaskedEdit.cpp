#include "MaskedEdit.h"

#include <QLineEdit>
#include <cstring>
#include <string_view>

void MaskedEdit::mask(QLineEdit& edit) {
    edit.setEchoMode(QLineEdit::Password);
    // The style's own mask character varies between desktops; '*' is what
    // the dialogs promise.
    edit.setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

Secret MaskedEdit::text(const QLineEdit& edit) {
    QByteArray utf8 = edit.text().toUtf8();
    Secret secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // A fresh array is shared with no one: data() writes in place.
    explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

void MaskedEdit::clear(QLineEdit& edit) {
    // Once the edit lets go of its text, this copy is the last one holding
    // those characters and can overwrite them in place.
    QString held = edit.text();
    edit.setText(QString());
    wipe(held);
}

void MaskedEdit::wipe(QString& text) {
    // data() of a shared string would make a copy and wipe only that.
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
