/*
 * Builds the login form and collects what was typed into it. OK and Cancel lead through accept()
 * and reject() to done(), which copies the fields into members on acceptance and empties the
 * password edit in either case. The caller runs the dialog first and then reads userName() and
 * takePassword().
 */
#include "LoginDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "MaskedEdit.h"

namespace {
constexpr int maximumNameLength = 31;
}

LoginDialog::LoginDialog(const QString& databaseName, const QString& userName, QWidget* parent)
    : QDialog(parent),
      userNameEdit_(new QLineEdit(userName, this)),
      passwordEdit_(new QLineEdit(this)),
      okButton_(new QPushButton(tr("&OK"), this)),
      cancelButton_(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Database Login"));
    setModal(true);

    auto* databaseLabel = new QLabel(tr("Database:"), this);
    auto* databaseValue = new QLabel(databaseName, this);
    databaseValue->setObjectName(QStringLiteral("databaseName"));
    // A database name with characters such as '<' must show as it is, not be read as markup.
    databaseValue->setTextFormat(Qt::PlainText);
    auto* userNameLabel = new QLabel(tr("&User Name:"), this);
    auto* passwordLabel = new QLabel(tr("&Password:"), this);
    userNameLabel->setBuddy(userNameEdit_);
    passwordLabel->setBuddy(passwordEdit_);

    userNameEdit_->setObjectName(QStringLiteral("userNameEdit"));
    // The limit also cuts the name filled in above: one of 40 characters keeps its first 31.
    userNameEdit_->setMaxLength(maximumNameLength);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit_->setMaxLength(maximumNameLength);
    MaskedEdit::mask(*passwordEdit_);

    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));

    auto* fields = new QGridLayout;
    fields->addWidget(databaseLabel, 0, 0);
    fields->addWidget(databaseValue, 0, 1);
    fields->addWidget(userNameLabel, 1, 0);
    fields->addWidget(userNameEdit_, 1, 1);
    fields->addWidget(passwordLabel, 2, 0);
    fields->addWidget(passwordEdit_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    // The user name usually comes from the alias; the password is what is asked.
    if (userName.isEmpty())
        userNameEdit_->setFocus();
    else
        passwordEdit_->setFocus();
}

// Accept and reject both end here, Escape included. The password has to be read before the edit is
// emptied, or password_ would be blank. After Cancel, userName_ and password_ stay as they were.
void LoginDialog::done(int result) {
    if (result == QDialog::Accepted) {
        userName_ = userNameEdit_->text();
        password_ = MaskedEdit::text(*passwordEdit_);
    }
    MaskedEdit::clear(*passwordEdit_);
    QDialog::done(result);
}
