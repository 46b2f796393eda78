#include "backup/engines.h"

#include "shell/app.h"

namespace vorlund {

void RegisterBackupEngines(App& app) {
    // Engines join as they are built; an entry of a type without an engine is passed over.
    (void)app;
}

}  // namespace vorlund
