#pragma once

#include <QDialog>

#include "platform/MessageBoxes.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace sorbel {

class OnlineAccountChoice;

// The first-run window: choose the local mail store or one POP3 account and
// write a complete first settings file. Shown modally when there is no
// usable settings file.
class SetupForm : public QDialog {
    Q_OBJECT
public:
    explicit SetupForm(MessageBoxes& boxes, QWidget* parent = nullptr);

    void FillMethodList(int selectIndex);
    // True when the POP3 input is incomplete (the user has been told).
    bool ValidateSetup();
    void SaveSetup();

    // The program is ending: close without the question and write nothing.
    void CloseForShutdown();

    bool SetupSaved() const { return setupSaved_; }

public slots:
    void reject() override;

private:
    void MethodChosen(int index);
    void Confirm();
    bool FieldsStorable();
    // The stored server text: the protocol and security choices as a
    // scheme in front of the typed server.
    QString ServerText() const;
    void TakeTypedScheme();

    WindowBoxes boxes_;
    bool setupSaved_ = false;
    bool shuttingDown_ = false;
    QComboBox* methodCombo_;
    QGroupBox* pop3Frame_;
    QLabel* serverLabel_;
    QLineEdit* serverText_;
    QComboBox* protocolCombo_;
    QComboBox* securityCombo_;
    QLineEdit* nameText_;
    QLineEdit* passwordText_;
    OnlineAccountChoice* onlineChoice_;
};

}  // namespace sorbel
