/*
 * Shows a small fixed-size about window whose widgets are built once and whose text is filled in
 * late. The constructor leaves the text label empty; Load fills it and centres the window, and
 * ShowAbout calls Load only while the window is hidden. OK and Escape both end in close(), which
 * hides the window here, so ShowAbout can bring the same object back.
 */
#include "ui/AboutForm.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <qdrawutil.h>

#include "ui/Twips.h"
#include "ui/WindowPlacement.h"
#include "ui/UiArtwork.h"

namespace sorbel {

namespace {
const QColor kAboutBlue(0, 0, 192);
const QString kWebAddress = QStringLiteral("www.velko.example");
}  // namespace

AboutForm::AboutForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setFixedSize(Px(3390), Px(1530));
    setAutoFillBackground(true);
    // Child widgets inherit this palette, which is how the labels get their white text.
    QPalette blue = palette();
    blue.setColor(QPalette::Window, kAboutBlue);
    blue.setColor(QPalette::WindowText, Qt::white);
    setPalette(blue);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("LogoImage"));
    logo->setGeometry(TwipRect(240, 360, 540, 540));
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(UiArtwork("logo.png")));
    logo->setToolTip(QStringLiteral("Tarvin"));

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("AboutText"));
    text_->setGeometry(TwipRect(960, 90, 2340, 1050));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* web = new QLabel(kWebAddress, this);
    web->setObjectName(QStringLiteral("WebLabel"));
    web->setGeometry(TwipRect(120, 1200, 1935, 255));
    QFont webFont(QStringLiteral("MS Sans Serif"));
    webFont.setPointSizeF(8.25);
    webFont.setUnderline(true);
    web->setFont(webFont);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKCommand"));
    ok->setToolTip(QStringLiteral("Exit"));
    ok->setGeometry(TwipRect(2280, 1200, 855, 255));
    // Outside a QDialog a push button answers Return only when it is default or auto-default, so
    // this is needed even though ShowAbout gives OK the focus.
    ok->setDefault(true);
    // The button keeps the normal look on the blue window.
    ok->setPalette(QGuiApplication::palette());
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    ok_ = ok;
}

QString AboutForm::AboutText()
{
    return QStringList{QStringLiteral("Tarvin"),
                       QStringLiteral("Copyright (C) Velko"),
                       QString(),
                       QStringLiteral("User"),
                       QStringLiteral("Version : ") + kVersion}
        .join(QStringLiteral("\r\n"));
}

void AboutForm::Load()
{
    QString shown = AboutText();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setText(shown);
    CentreOnScreen(*this);
}

void AboutForm::ShowAbout()
{
    // A window already open keeps its place and text.
    if (!isVisible()) Load();
    ShowInFront(*this);
    // Return or Space on OK closes it as well.
    ok_->setFocus(Qt::ActiveWindowFocusReason);
}

void AboutForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The fixed dialog border a frameless window would otherwise lack.
    QPainter painter(this);
    // False draws the panel raised, and with no fill brush given the blue background stays.
    qDrawWinPanel(&painter, rect(), palette(), false);
}

}  // namespace sorbel
