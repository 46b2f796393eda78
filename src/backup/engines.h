// The backup engines by the type code of the list entries they take.
#pragma once

#include <map>
#include <string>

#include "backup/backup_outcome.h"

namespace vorlund {

// Every engine this build has, keyed by type ("PGSQL", ...). An entry of a type that is not
// here is reported as having no engine.
std::map<std::string, BackupEngine> BackupEngines();

}  // namespace vorlund
