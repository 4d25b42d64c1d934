// zavi_system_advanced.h: a system's advanced settings, which the host sets and reads as one
// record and the subsystems read a field each of.
#ifndef ZAVI_SYSTEM_ADVANCED_H
#define ZAVI_SYSTEM_ADVANCED_H

#include "zavi.h"

namespace ZAVI
{

class SystemAdvancedSettings
{
public:
    SystemAdvancedSettings();

    // Checks the record, completes its "keep" fields with the current values (in the host's
    // record too) and copies the first cbSize bytes; never reads or writes past cbSize.
    ZAVI_RESULT setAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings);
    ZAVI_RESULT getAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings);

    ZAVI_ADVANCEDSETTINGS mAdvancedSettings;
};

} // namespace ZAVI

#endif
