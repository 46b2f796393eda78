#include "util/path_lock.h"

#include <map>

namespace vorlund {

std::unique_lock<std::mutex> LockPath(const std::string& path) {
    // A run touches a handful of paths: their mutexes live as long as the program, so a lock
    // handed out never points to a mutex that has gone.
    static std::mutex* const registryMutex = new std::mutex;
    static std::map<std::string, std::mutex>* const registry =
        new std::map<std::string, std::mutex>;
    std::mutex* lock = nullptr;
    {
        std::lock_guard<std::mutex> guard(*registryMutex);
        lock = &(*registry)[path];
    }
    return std::unique_lock<std::mutex>(*lock);
}

}  // namespace vorlund
