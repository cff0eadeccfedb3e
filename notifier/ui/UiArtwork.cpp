/*
 * Builds resource paths, registering the artwork on the first call.
 */
#include "ui/UiArtwork.h"

#include <QtGlobal>

// Outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void RegisterUiArtwork() { Q_INIT_RESOURCE(ui); }

namespace sorbel {

QString UiArtwork(const char* file)
{
    static const bool registered = (RegisterUiArtwork(), true);
    (void)registered;
    return QStringLiteral(":/ui/") + QString::fromLatin1(file);
}

}  // namespace sorbel
