#pragma once

#include "services/json.h"

#include <QMetaType>
#include <QString>

#include <optional>

// An exam's detail object travels as it was decoded (8 and 8.0 stay apart)
// from the detail page to the exam page in the router's arguments.
Q_DECLARE_METATYPE(qorvan::JsonObject)

namespace qorvan::exam {

// "title" as the detail and exam pages show it: "Exam" when absent or null;
// another kind raises JsonTypeError.
QString titleOf(const JsonObject &exam);

// The exam's "id", which must be an integer: absent, null, another kind, or an
// element that is no object at all raise JsonTypeError.
qint64 idOf(const JsonValue &exam);

// The exam's time in whole seconds: "duration_minutes" (8 when absent or
// null) times 60. None when that is no whole, non-negative number of seconds;
// a value that is no number raises JsonTypeError.
std::optional<qint64> durationSecondsOf(const JsonObject &exam);

// The minutes as the detail page writes them: the value as it came (20, 7.5),
// the 8 the exam runs for when absent or null.
QString durationMinutesText(const JsonObject &exam);

} // namespace qorvan::exam
