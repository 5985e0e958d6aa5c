#pragma once

#include <QStringList>

// The names of the editor's choices, item by item as LineSettings numbers them. The editor's
// radio groups, the decoded table and the timeline all read them from here.
namespace script_captions {

inline const QStringList MotorItems{"OFF", "Forward", "Reverse"};
// LED 3 also offers "Pulse", the last item.
inline const QStringList LEDItems{"OFF", "ON", "Burst", "Cycle", "Pulse"};
inline const QStringList InstructionItems{"Motor/LED", "Wait Event", "Reset Script", "Stop Script"};
// In the order of WaitEventCodes.
inline const QStringList WaitEventItems{"Blue LED",  "Red LED",   "Green LED",
                                        "Sensor #1", "Sensor #2", "Sensor #3"};

} // namespace script_captions
