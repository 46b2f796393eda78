// The program's title and the process-wide values InitGlobal sets at start-up (they live in
// util/library_globals.h with the rest of the base library's values).
#pragma once

#include "util/library_globals.h"

namespace vorlund {

// The program's title: caption of warning boxes and tooltip of the tray icon.
inline constexpr const char* kProgramTitle = "資料庫自動備份作業";

}  // namespace vorlund
