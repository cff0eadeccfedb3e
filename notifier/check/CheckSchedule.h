#pragma once

#include <QTime>
#include <cstdint>

namespace sorbel {

// Whether a periodic check is due: the whole clock minutes since `last`
// (seconds ignored, going on across midnight) have reached `interTime`.
bool IsCheckDue(const QTime& last, const QTime& now, std::int16_t interTime);

}  // namespace sorbel
