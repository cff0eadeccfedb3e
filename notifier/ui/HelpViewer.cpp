#include "ui/HelpViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "led/ProgramIcons.h"
#include "platform/MessageBoxes.h"
#include "ui/WindowPlacement.h"

namespace sorbel {

namespace {
constexpr qint64 kMaxSheetBytes = 64 * 1024;
// As large as the manual reads well, but never so large that the window
// with its frame, centred, runs off the screen (a 1280 x 800 screen at
// scale factor 2 holds 640 x 400).
constexpr QSize kManualSize(640, 560);
constexpr QSize kFrameRoom(16, 80);
}  // namespace

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(kMessageTitle + QStringLiteral(" Help"));
    setWindowIcon(ProgramIcon());
    QSize size = kManualSize;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - kFrameRoom);
    resize(size);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Links out of the manual go to the desktop's browser, if it has one.
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);

    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
}

void HelpViewer::ShowManual(const QString& path)
{
    const QUrl manual = QUrl::fromLocalFile(path);
    // The rich-text engine does not follow the manual's stylesheet link;
    // the sheet beside it is handed over directly.
    QFile sheet(QFileInfo(path).dir().filePath(QStringLiteral("sorbel.css")));
    if (sheet.size() < kMaxSheetBytes && sheet.open(QIODevice::ReadOnly)) {
        browser_->document()->setDefaultStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    if (browser_->source() != manual) {
        browser_->setSource(manual);
    } else {
        browser_->reload();
    }
    if (!isVisible()) CentreOnScreen(*this);
    ShowInFront(*this);
}

}  // namespace sorbel
