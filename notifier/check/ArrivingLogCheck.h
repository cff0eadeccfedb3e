#pragma once

#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

#include "check/SeenMessageLog.h"

namespace sorbel {

class MessageBoxes;

// CheckLog spread over a session: the identifiers of the header slots are
// met in the seen-message log as the slots are filled, while the session
// still waits on the network, so that what is left once it ends is small.
// It comes to exactly what CheckLog does on the same slots: the same
// identifiers met in the same order, the same slots emptied and the same
// log written. Nothing is written and no slot emptied before Finish; a
// check that fails simply drops this object, and the log stays as it was.
class ArrivingLogCheck {
public:
    // Reads the log, before the session starts.
    void Start();

    // Meets the identifiers of the slots from the last one met up to (not
    // including) `upTo`: those slots hold what they will hold at the end.
    void MeetUpTo(std::int32_t upTo, const QVector<QString>& messageHeaders);
    // The same up to `filled`, where the identifier of the last of those
    // slots is known already.
    void MeetFiled(std::int32_t filled, const QVector<QString>& messageHeaders, const QString& identifier);

    // The end of a complete session: meets the rest of the first
    // `messageCount` slots, empties the slots of messages seen before,
    // rewrites the log ("Check Log file error." when it cannot) and returns
    // SeenCount, as CheckLog does.
    int Finish(std::int32_t messageCount, QVector<QString>& messageHeaders, MessageBoxes& boxes);

private:
    // Meets the next slot, by `identifier` when it is given.
    void MeetNext(const QVector<QString>& messageHeaders, const QString* identifier);

    SeenMessageLog log_;
    std::vector<bool> seen_;  // per slot met: needs no alert
    std::int32_t met_ = 0;    // slots met so far
};

}  // namespace sorbel
