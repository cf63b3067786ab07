// InitializeCryptoLibrary: libgcrypt's version check and initialisation, done once.
#include "fileformat/cryptolibrary.h"

#include <gcrypt.h>
#include <mutex>

namespace zyn {

// Runs libgcrypt's start-up under call_once and gives later callers the stored result, so a failed
// version check stays false for the whole process.
bool InitializeCryptoLibrary() {
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            return;
        }
        // When the application has already finished the initialisation, its settings are left
        // alone.
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) == 0) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        usable = true;
    });
    return usable;
}

}  // namespace zyn
