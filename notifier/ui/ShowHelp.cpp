#include "ui/ShowHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/MessageBoxes.h"
#include "ui/HelpViewer.h"

namespace sorbel {

QString HelpFilePath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(QStringLiteral("help/sorbel.html"));
    const QString installed = programDir.filePath(QStringLiteral("../share/sorbel/help/sorbel.html"));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) {
        return QDir::cleanPath(installed);
    }
    return beside;
}

HelpCommand::HelpCommand(MessageBoxes& boxes, QString manual, QObject* parent)
    : QObject(parent), boxes_(boxes), manual_(std::move(manual))
{
}

HelpCommand::~HelpCommand() = default;

void HelpCommand::ShowHelp()
{
    if (!QFileInfo(manual_).isFile()) {
        boxes_.ShowWarning(QStringLiteral("Open help file error !"));
        return;
    }
    // xdg-open may run the viewer in the foreground until the user closes
    // it, so it is watched, not waited for. Its output (and the viewer's)
    // goes nowhere rather than into a buffer of ours.
    auto* opener = new QProcess(this);
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    connect(opener, &QProcess::errorOccurred, this, [this, opener](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // an end is also reported as finished
        opener->deleteLater();
        ShowInOwnViewer();
    });
    connect(opener, &QProcess::finished, this, [this, opener](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status != QProcess::NormalExit || code != 0) ShowInOwnViewer();
    });
    opener->start(QStringLiteral("xdg-open"), {manual_});
}

void HelpCommand::ShowInOwnViewer()
{
    if (!viewer_) viewer_ = std::make_unique<HelpViewer>();
    viewer_->ShowManual(manual_);
}

void HelpCommand::CloseViewer()
{
    if (viewer_) viewer_->close();
}

}  // namespace sorbel
