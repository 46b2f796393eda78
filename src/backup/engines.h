// Plugs the backup engines into the scheduler's dispatch by type code, and the folder logic
// into the daily run and the set-up.
#pragma once

namespace vorlund {

class App;

void RegisterBackupEngines(App& app);

}  // namespace vorlund
