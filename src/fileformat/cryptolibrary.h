// InitializeCryptoLibrary: one-time start-up of libgcrypt for the SDK's users of it.
#pragma once

namespace zyn {

// Runs the library's version check and finishes its initialisation once per process; true when the library
// is usable. Safe to call from any number of places.
bool InitializeCryptoLibrary();

}  // namespace zyn
