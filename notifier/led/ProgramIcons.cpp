#include "led/ProgramIcons.h"

// The resources are compiled into a static library, whose registration
// object the linker would drop unless something refers to it.
static void RegisterLedArtwork()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(led);
        return true;
    }();
    (void)registered;
}

namespace sorbel {

namespace {

// Kept for the whole run; never destroyed, so no icon outlives the
// application's pixmap machinery in a static destructor.
const QIcon& Icon(const char* stem)
{
    RegisterLedArtwork();
    QIcon* icon = new QIcon;
    for (int size : {16, 32, 48, 64})
        icon->addFile(QStringLiteral(":/led/%1%2.png").arg(QLatin1String(stem)).arg(size), QSize(size, size));
    return *icon;
}

}  // namespace

QIcon ProgramIcon()
{
    static const QIcon& icon = Icon("Program");
    return icon;
}

QIcon LitProgramIcon()
{
    static const QIcon& icon = Icon("ProgramLit");
    return icon;
}

QString ArtworkPath(const char* file)
{
    RegisterLedArtwork();
    return QStringLiteral(":/led/") + QLatin1String(file);
}

}  // namespace sorbel
