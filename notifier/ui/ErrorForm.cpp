/*
 * Shows a two-way choice and reports the answer through choiceConfirmed when the user presses OK,
 * Return or Enter. ShowPrompt resets the text, choice and position through Load only if the window
 * is not visible, then brings it forward. Confirm sends the answer and closes the window. The
 * object is kept and can be shown again, and closing it by the title bar sends no answer.
 */
#include "ui/ErrorForm.h"

#include <QButtonGroup>
#include <QKeySequence>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>

#include "platform/MessageBoxes.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

ErrorForm::ErrorForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ErrorForm"));
    setFixedSize(Px(4920), Px(2370));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(TwipRect(120, 0, 4695, 1935));

    auto* image = new QLabel(frame);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(TwipRect(120, 360, 480, 480));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(Px(480), Px(480)));

    label1_ = new QLabel(frame);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(TwipRect(720, 240, 3855, 735));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSize(12);
    bold.setBold(true);
    label1_->setFont(bold);

    option1_ = new QRadioButton(QStringLiteral("Yes, I want to stop."), frame);
    option1_->setObjectName(QStringLiteral("Option1"));
    option1_->setGeometry(TwipRect(1440, 1080, 2775, 255));
    option2_ = new QRadioButton(QStringLiteral("No, I want to connect."), frame);
    option2_->setObjectName(QStringLiteral("Option2"));
    option2_->setGeometry(TwipRect(1440, 1440, 2895, 255));
    // The group is exclusive by default, so checking one option clears the other and Confirm needs
    // to read just the first.
    auto* group = new QButtonGroup(this);
    group->addButton(option1_);
    group->addButton(option2_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setGeometry(TwipRect(1800, 2040, 1095, 255));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ErrorForm::Confirm);
    // A plain window has no default button of its own: Return (and Enter)
    // mean OK from whichever control has the focus.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, &ErrorForm::Confirm);
    }
}

// Runs again for each fresh showing, so an answer picked last time does not carry over: "stop" is
// selected anew and the window returns to the centre.
void ErrorForm::Load()
{
    setWindowTitle(kMessageTitle);
    label1_->setText(QStringLiteral("Connecting error !\nDo you want to stop connecting ?"));
    option1_->setChecked(true);
    CentreOnScreen(*this);
}

void ErrorForm::ShowPrompt()
{
    // A minimised window still counts as visible in Qt, so it too keeps its current choice and is
    // not centred again.
    if (!isVisible()) Load();
    ShowInFront(*this);
}

void ErrorForm::Confirm()
{
    // Read before the signal goes out, so nothing a receiver does to the window can alter the
    // answer being sent.
    const bool stop = option1_->isChecked();
    // The choice is applied before the window goes, as the program expects
    // the started or stopped state to be in place once the prompt is gone.
    emit choiceConfirmed(stop);
    close();
}

}  // namespace sorbel
