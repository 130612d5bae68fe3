// The current local date as a date record, and the date the runtime services
// took when they started (file adapters' stat records are prefilled with it).
#pragma once

#include "os/os_dates.h"

namespace ov {

// Fills the record with the local date and time of now; 1 on success.
int GetCurrentDate(DateRecord* date);

// Start-up: takes the current date once. Until then the start-up date is all
// zero.
void RecordStartupDate();
const DateRecord& GetStartupDate();

}  // namespace ov
