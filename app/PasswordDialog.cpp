/*
 * Runs a modal prompt that edits the session's password list while it is open. Each text change
 * goes through updateButtons, which enables the buttons from two facts: whether text is typed and
 * whether added_ is set. Add and OK share addTyped, while the two remove buttons call the session
 * directly. OK and Cancel both end in done, which empties the edit either way.
 */
#include "PasswordDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "MaskedEdit.h"
#include "TSession.h"

namespace {
// Counted in UTF-16 units by the edit, so 31 typed "é" pass and become 62 bytes of UTF-8.
constexpr int maximumPasswordLength = 31;
}

PasswordDialog::PasswordDialog(TSession& session, const QString& table, QWidget* parent)
    : QDialog(parent),
      session_(session),
      passwordEdit_(new QLineEdit(this)),
      addButton_(new QPushButton(tr("&Add"), this)),
      removeButton_(new QPushButton(tr("&Remove"), this)),
      removeAllButton_(new QPushButton(tr("Re&move all"), this)),
      okButton_(new QPushButton(tr("&OK"), this)),
      cancelButton_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Enter password"));
    setModal(true);

    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setMaxLength(maximumPasswordLength);
    MaskedEdit::mask(*passwordEdit_);
    addButton_->setObjectName(QStringLiteral("addButton"));
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    removeAllButton_->setObjectName(QStringLiteral("removeAllButton"));
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Only OK may be the default button, so Enter in the edit never adds or
    // removes a password by accident.
    for (QPushButton* button : {addButton_, removeButton_, removeAllButton_, cancelButton_})
        button->setAutoDefault(false);

    auto* tableLabel = new QLabel(tr("Table: %1").arg(table), this);
    tableLabel->setObjectName(QStringLiteral("tableLabel"));
    // A table name holding markup characters must appear literally, not be rendered as rich text.
    tableLabel->setTextFormat(Qt::PlainText);
    auto* group = new QGroupBox(tr("Password"), this);
    auto* groupButtons = new QHBoxLayout;
    groupButtons->addWidget(addButton_);
    groupButtons->addWidget(removeButton_);
    groupButtons->addWidget(removeAllButton_);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(passwordEdit_);
    groupLayout->addLayout(groupButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tableLabel);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(passwordEdit_, &QLineEdit::textChanged, this, &PasswordDialog::updateButtons);
    connect(addButton_, &QPushButton::clicked, this, [this] {
        // The password must be read before the edit is cleared. Clearing fires textChanged, which
        // disables Add and Remove, while added_ keeps OK enabled.
        addTyped();
        MaskedEdit::clear(*passwordEdit_);
    });
    connect(removeButton_, &QPushButton::clicked, this,
            [this] { session_.RemovePassword(MaskedEdit::text(*passwordEdit_)); });
    connect(removeAllButton_, &QPushButton::clicked, this,
            [this] { session_.RemoveAllPasswords(); });
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    passwordEdit_->setFocus();
    // No textChanged has fired yet, so the empty edit's state is set here: Add, Remove and OK
    // start disabled.
    updateButtons();
}

void PasswordDialog::done(int result) {
    // Has to precede the clearing below, which would leave nothing to add. After Add the edit is
    // empty, so OK then adds nothing twice.
    if (result == QDialog::Accepted) addTyped();
    MaskedEdit::clear(*passwordEdit_);
    QDialog::done(result);
}

void PasswordDialog::addTyped() {
    if (passwordEdit_->text().isEmpty()) return;
    session_.AddPassword(MaskedEdit::text(*passwordEdit_));
    // Reached only when AddPassword returns; an exception leaves the flag as it was.
    added_ = true;
    updateButtons();
}

void PasswordDialog::updateButtons() {
    const bool typed = !passwordEdit_->text().isEmpty();
    addButton_->setEnabled(typed);
    removeButton_->setEnabled(typed);
    okButton_->setEnabled(typed || added_);
}
