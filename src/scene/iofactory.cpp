// The registered table of the file-format layer's create and delete functions.
#include "scene/iofactory.h"

namespace zyn {

namespace {
NZynIoFactory registeredFactory{};
bool factoryRegistered = false;
} // namespace

bool RegisterZynIoFactory(const NZynIoFactory* factory) {
    if (factory == nullptr) {
        factoryRegistered = false;
        // The table is emptied as well as the flag cleared, so no function of the former layer
        // stays stored.
        registeredFactory = NZynIoFactory{};
        return true;
    }
    if (factory->createExporter == nullptr || factory->deleteExporter == nullptr ||
        factory->createImporter == nullptr || factory->deleteImporter == nullptr ||
        factory->createMediaHandler == nullptr || factory->deleteMediaHandler == nullptr) {
        return false;
    }
    registeredFactory = *factory;
    factoryRegistered = true;
    return true;
}

const NZynIoFactory* GetZynIoFactory() {
    // The address is that of the one static table, so a pointer kept by a caller shows whatever is
    // registered later, and null functions after unregistering.
    return factoryRegistered ? &registeredFactory : nullptr;
}

}  // namespace zyn
